// CHINO KP1000 program controller over the CHINO link (drivers/process/common/chino_link.h):
// reads of its data blocks (operation data, pattern and step data, parameter blocks) into scan
// memory, and the values kept for its setting writes in a side file per port.
//
//   read method station 1-99   ENQ st CR LF -> ACK st CR LF, then the request within the read
//   read method station 0      (low 8 bits) the request at once
//   request                    STX " 1, k," [fields] ETX sum CR LF -> STX ... ETX sum CR LF
#include <algorithm>
#include <iterator>
#include <string>

#include "drivers/process/pdrv011_chino_kp1000/kp1000.h"

namespace {

using kp1000::PortState;

constexpr char kSideFileHeader[] = "KP1000 Write Old Value Data.";
constexpr size_t kSideFileHeaderLength = sizeof kSideFileHeader - 1;

std::string SideFilePath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\KP1000%03d.old", port->portNumber);
}

// The kept values as the side file holds them: floats little-endian, then their 16-bit sum.
void EncodeKept(const kp1000::KeptValues& kept, uint8_t* out) {
    uint8_t* at = out;
    for (float v : kept.autoManValues) {
        drv::PutFloat(at, v, drv::ByteOrder::LittleEndian);
        at += 4;
    }
    at = std::copy(std::begin(kept.patternParameters), std::end(kept.patternParameters), at);
    for (float v : kept.alarmCopyValues) {
        drv::PutFloat(at, v, drv::ByteOrder::LittleEndian);
        at += 4;
    }
    drv::PutLittleEndianWord(out + kp1000::kKeptBytes, Checksum16(out, kp1000::kKeptBytes));
}

void DecodeKept(const uint8_t* in, kp1000::KeptValues& kept) {
    const uint8_t* at = in;
    for (float& v : kept.autoManValues) {
        v = drv::GetFloat(at, drv::ByteOrder::LittleEndian);
        at += 4;
    }
    std::copy_n(at, sizeof kept.patternParameters, kept.patternParameters);
    at += sizeof kept.patternParameters;
    for (float& v : kept.alarmCopyValues) {
        v = drv::GetFloat(at, drv::ByteOrder::LittleEndian);
        at += 4;
    }
}

// A file with another header, fewer bytes than its layout or a sum that does not match leaves
// every kept value 0.
void LoadOldValueFile(LOCAL_PORT_STRUCT* port, PortState& st) {
    uint8_t body[kp1000::kKeptBytes + 2];
    if (!proc::LoadSideFile(SideFilePath(port), kSideFileHeader, kSideFileHeaderLength, body, sizeof body)) return;
    if (drv::GetLittleEndianWord(body + kp1000::kKeptBytes) != Checksum16(body, kp1000::kKeptBytes)) return;
    DecodeKept(body, st.kept);
}

void SaveDriverState(LOCAL_PORT_STRUCT* port, const PortState& st) {
    uint8_t body[kp1000::kKeptBytes + 2];
    EncodeKept(st.kept, body);
    proc::SaveSideFile(SideFilePath(port), kSideFileHeader, kSideFileHeaderLength, body, sizeof body);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CHINO KP1000"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    LoadOldValueFile(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) { return proc::SaveAndFreeDriverState<PortState>(port, SaveDriverState); }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    return chino::ReadMethod(port, kp1000::kLink, m, st->numbers, st->dataRequestSent);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return kp1000::WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return kp1000::WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

// One line: the caption, and each method's cells at 0, 10, 20, 35 and 45 character units.
void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,     Command,Pattern/Type No,   buf address, Step/Para No (CHINO KP1000)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 10, 20, 35, 45}});
}
