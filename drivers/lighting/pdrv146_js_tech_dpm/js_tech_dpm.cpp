// JS Tech DPM numeric display boards. The driver keeps eight values per port; each write changes
// one of them and sends the whole set, either as one BCD frame with the panel's month, day and hour
// or (extra1 starting with "DISP") as seven short text frames. Nothing is read from the board. The
// values survive restarts in the port's SAVE_OLD file.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/lighting/common/kept_file.h"
#include "platform/clock.h"

namespace {

constexpr int kValueCount = 8;
constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;

struct PortState {
    uint16_t displayValues[kValueCount] = {};
};

std::string ValueFilePath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(kFolder, "SCAN\\SAVE_OLD%03d.txt", port->portNumber % 256);
}

void LoadValues(const LOCAL_PORT_STRUCT* port, PortState& st) {
    std::FILE* f = std::fopen(ValueFilePath(port).c_str(), "rb");
    if (!f) return;
    char line[260] = {};
    const int got = ReadTextLine(f, line, sizeof line);
    std::fclose(f);
    if (got != 1) return;
    CommaBlockString fields(line);
    for (int i = 0; i < kValueCount && !fields.IsEnd(); ++i) {
        int16_t v = 0;
        fields.GetShort(v);
        st.displayValues[i] = static_cast<uint16_t>(v);
    }
}

void SaveValues(const LOCAL_PORT_STRUCT* port, const PortState& st) {
    char line[128];
    const uint16_t* v = st.displayValues;
    std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d,%d,\r\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    lighting::WriteFileWhole(ValueFilePath(port), line);
}

uint8_t ToBcdByte(uint32_t n) { return drv::ByteToBcd(n % 100); }

// 256 minus the low byte plus the high byte of the 16-bit sum, modulo 256.
uint8_t DpmCheckByte(const uint8_t* data, int length) {
    const uint16_t s = ByteSum16(data, length);
    return static_cast<uint8_t>(256 - ((s % 256) + (s / 256)));
}

int32_t SendDpmValueFrame(LOCAL_PORT_STRUCT* port, const PortState& st) {
    uint8_t* f = port->requestFrame;
    const plat::LocalTime t = plat::GetLocalTime();
    f[0] = 0xAB;
    for (int i = 0; i < 3; ++i) f[1 + i] = ToBcdByte((st.displayValues[i] & 0xFF) % 100);
    f[4] = ToBcdByte(static_cast<uint32_t>(t.month));
    f[5] = ToBcdByte(static_cast<uint32_t>(t.day));
    f[6] = ToBcdByte(static_cast<uint32_t>(t.hour));
    for (int i = 3; i < kValueCount; ++i) {
        const uint32_t v = st.displayValues[i];
        f[7 + 2 * (i - 3)] = ToBcdByte((v / 100) % 100);
        f[8 + 2 * (i - 3)] = ToBcdByte(v % 100);
    }
    f[17] = DpmCheckByte(f + 1, 16);
    return 18;
}

// Values 0 to 6 in frames of nine bytes; value 7 is not shown in this form.
int32_t SendDpmTextFrames(LOCAL_PORT_STRUCT* port, const PortState& st) {
    uint8_t* f = port->requestFrame;
    for (int j = 0; j < 7; ++j) {
        uint8_t* p = f + 9 * j;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(st.displayValues[j] % 1000));
        p[0] = 0x02;
        p[1] = static_cast<uint8_t>(0x20 + j);
        std::memcpy(p + 2, digits, 3);
        p[5] = 0x03;
        p[6] = p[7] = p[8] = 0x00;
    }
    return 63;
}

int32_t WriteValue(LOCAL_PORT_STRUCT* port, int32_t address, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // Only the eight values exist: a negative address changes nothing either. A kept value is a
    // number of the board: NaN or an infinity has none, and is refused before anything changes.
    if (address >= 0 && address < kValueCount) {
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        st->displayValues[address] = drv::WrapToU16(value);
    }
    const bool text = extra1 && strncasecmp(extra1, "DISP", 4) == 0;
    const int32_t length = text ? SendDpmTextFrames(port, *st) : SendDpmValueFrame(port, *st);
    drv::SendFrame(port, port->requestFrame, length, true);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "JS Tech DPM"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(kFolder);
    LoadValues(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (const auto* st = DriverStateOf<PortState>(port)) SaveValues(port, *st);
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_OK; }

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteValue(port, address, value, extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteValue(port, address, value, extra1);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(JS Tech DPM)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}
