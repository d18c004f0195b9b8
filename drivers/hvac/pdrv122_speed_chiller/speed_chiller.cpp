// Speed Chiller Controller units: up to 256 controllers (station 0-255) of ten chillers each
// (0-9). The driver keeps a set value (in tenths) and a run flag per chiller; every request carries
// the chiller's kept pair and asks for its state, so a write changes the pair and sends it at once
// without waiting for the answer. The pairs survive restarts in "SCAN\Setting_<port>.ini".
//
// Request (8 bytes): AAh, station, chiller, set value (high byte first), run flag, XOR of bytes
// 0-5, EDh. Answer: AAh, two bytes not compared, two 16-bit values (high byte first), two bytes,
// the XOR of everything before it, EDh.
#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/whole_file.h"

namespace {

constexpr int kStations = 256, kChillers = 10;
constexpr uint8_t kStart = 0xAA, kEnd = 0xED;
constexpr int32_t kRequestLength = 8;
// Bytes 3 to 8 are stored, so an answer holds at least those, its check byte and its end byte.
// An EDh before that is a data byte (a value of 237, 23.7 degrees, has one): taking it for the end
// refused good answers and read the cells from bytes that had not come.
constexpr int32_t kAnswerLength = 11;
constexpr int16_t kDefaultSetValue = 252;

enum WriteCommand : int32_t { kRun = 0, kSet = 1, kNone = 2 };

struct PortState {
    int32_t writeCommand = kRun;
    int16_t setValue[kStations][kChillers];
    uint8_t runFlag[kStations][kChillers] = {};
    PortState() {
        for (auto& station : setValue)
            for (int16_t& v : station) v = kDefaultSetValue;
    }
};

constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte(kStart), .end = drv::EndRule::Terminator(kEnd)};

std::string SettingPath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\Setting_%03d.ini", port->portNumber);
}

// One line per station, ten "set value,flag" pairs per line; what the file leaves out keeps its
// default.
void LoadSettings(const LOCAL_PORT_STRUCT* port, PortState& st) {
    std::FILE* f = std::fopen(SettingPath(port).c_str(), "rb");
    if (!f) return;
    char line[260];
    for (int station = 0; station < kStations && ReadTextLine(f, line, sizeof line) == 1; ++station) {
        CommaBlockString fields(line);
        for (int chiller = 0; chiller < kChillers && !fields.IsEnd(); ++chiller) {
            int16_t value = 0, flag = 0;
            fields.GetShort(value);
            fields.GetShort(flag);
            st.setValue[station][chiller] = value;
            st.runFlag[station][chiller] = flag == 1 ? 1 : 0;
        }
    }
    std::fclose(f);
}

// The file is replaced whole (drv::WriteFileWhole), so a failed write never leaves half a file
// for the next start.
void SaveSettings(const LOCAL_PORT_STRUCT* port, const PortState& st) {
    std::string text;
    char field[32];
    for (int station = 0; station < kStations; ++station) {
        for (int chiller = 0; chiller < kChillers; ++chiller) {
            std::snprintf(field, sizeof field, chiller < kChillers - 1 ? "%d,%d," : "%d,%d\r\n",
                          static_cast<uint16_t>(st.setValue[station][chiller]), st.runFlag[station][chiller]);
            text += field;
        }
    }
    drv::WriteFileWhole(SettingPath(port), text);
}

int32_t BuildRequest(const PortState& st, uint8_t* f, uint8_t station, uint8_t chiller) {
    const auto value = static_cast<uint16_t>(st.setValue[station][chiller]);
    f[0] = kStart;
    f[1] = station;
    f[2] = chiller;
    f[3] = static_cast<uint8_t>(value >> 8);
    f[4] = static_cast<uint8_t>(value);
    f[5] = st.runFlag[station][chiller];
    f[6] = drv::XorBytes(f, 6);
    f[7] = kEnd;
    return kRequestLength;
}

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count) {
    const uint8_t bcc = drv::XorBytes(rx, count - 2);
    if (rx[count - 2] != bcc) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02Xh, Recevice BCC = %02Xh", bcc,
                             rx[count - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

void Store(LOCAL_PORT_STRUCT* port, int32_t cell, uint32_t value, float floatValue) {
    if (cell > 0xFFFF) return;  // a 16-bit cell number would wrap onto cell 0
    PokeWord(port, cell, static_cast<uint16_t>(value));
    PokeDword(port, cell, value);
    PokeFloat(port, cell, floatValue);
}

void StoreAnswer(LOCAL_PORT_STRUCT* port, int32_t b, const uint8_t* rx) {
    const uint32_t first = rx[3] << 8 | rx[4], second = rx[5] << 8 | rx[6];
    Store(port, b, first, static_cast<float>(first / 10.0));
    Store(port, b + 1, second, static_cast<float>(second / 10.0));
    Store(port, b + 2, rx[7], rx[7]);
    Store(port, b + 3, rx[8], rx[8]);
}

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                           const char* command) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t kind = kNone;
    if (command && strncasecmp(command, "RUN", 3) == 0) kind = kRun;
    if (command && strncasecmp(command, "SET", 3) == 0) kind = kSet;
    if (kind == kNone) {
        SetProtocolErrorMessage(port, "Write Command Input Error. Command = ON, OFF, SET.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The whole address names the chiller: cut to 16 bits first, 10005h would set chiller 5.
    const uint32_t chiller = static_cast<uint32_t>(address);
    if (chiller > kChillers - 1) {
        SetProtocolErrorMessage(port, "Write Chiller Number Input Error. Address(Chiller No) = 0 ~ 9.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The kept pairs are per station 0-255: station 300 would change another controller's pair.
    if (station < 0 || station >= kStations) return drv::RefuseStationNumber(port, station, kStations - 1);
    // A set value is a number in tenths: NaN or an infinity has none, and the kept pair stays.
    if (kind == kSet && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->writeCommand = kind;
    if (kind == kRun) {
        st->runFlag[station][chiller] = drv::WrapToU16(value) == 1 ? 1 : 0;
    } else {
        st->setValue[station][chiller] = static_cast<int16_t>(drv::WrapToU16(value * 10));
    }
    uint8_t frame[kRequestLength];
    BuildRequest(*st, frame, static_cast<uint8_t>(station), static_cast<uint8_t>(chiller));
    drv::SendFrame(port, frame, kRequestLength, true);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Speed Chiller Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    LoadSettings(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (const auto* st = DriverStateOf<PortState>(port)) SaveSettings(port, *st);
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (m->station >= kStations) return drv::RefuseStationNumber(port, m->station, kStations - 1);
    const auto station = static_cast<uint8_t>(m->station);
    const auto chiller = static_cast<uint8_t>((m->startAddress & 0xFF) % kChillers);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswerRule, reply,
                                    {.frame = port->requestFrame, .minLength = kAnswerLength, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t) { return BuildRequest(*st, f, station, chiller); });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckAnswer(port, reply.area, *reply.count);
    if (checked != PROTOCOL_OK) return checked;
    StoreAnswer(port, m->bufferAddress, reply.area);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return HandleWriteCommand(port, station, address, value, extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return HandleWriteCommand(port, station, address, value ? 1.0 : 0.0, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Speed Chiller Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::OldFrameworkRow());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns and unit: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::OldFrameworkRow().LastCellInColumn());
}
