// HJ RCU room control units of hotel rooms: stations 0-9 on one line, 16 rooms each. The driver
// keeps a set room status (0-9) and set temperature (0-99) per station and room; every request
// carries them for the rooms it asks about, and the answer gives four values per room. A write
// changes one room's settings, sends them at once and waits for the answer. The settings are
// kept in the port's side file SCAN\savedTemp<port>.ini across restarts.
//
// Request: STX, station digit, 'R', per room status digit, "00", temperature "%02d", then "99",
// ETX. Answer: STX, station digit, 7-character room records, three closing characters (ETX last).
#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/whole_file.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int kStations = 10;
constexpr int kRooms = 16;
constexpr int32_t kShortest = 12;
constexpr int32_t kRecord = 7;
constexpr uint32_t kWriteSettleMs = 200;
constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;

struct PortState {
    int32_t roomStatus[kStations][kRooms];
    int32_t roomTemperature[kStations][kRooms];
    PortState() {
        for (auto& s : roomStatus) for (auto& v : s) v = 9;
        for (auto& s : roomTemperature) for (auto& v : s) v = 27;
    }
};

constexpr drv::FrameRule kReadReply{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};
// A write takes its answer at its first twelve bytes.
constexpr drv::FrameRule kWriteReply{
    .start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Fixed(), .limitBeforeTimeout = true};

int32_t BuildRequest(const PortState& st, int32_t station, int32_t rooms, uint8_t* out) {
    char* p = reinterpret_cast<char*>(out);
    int32_t n = 0;
    p[n++] = static_cast<char>(kStx);
    p[n++] = static_cast<char>('0' + station);
    p[n++] = 'R';
    for (int32_t j = 0; j < rooms; ++j) {
        n += std::snprintf(p + n, 8, "%01d00%02d", st.roomStatus[station][j] % 10,
                           st.roomTemperature[station][j] % 100);
    }
    p[n++] = '9';
    p[n++] = '9';
    p[n++] = static_cast<char>(kEtx);
    return n;  // at most 3 + 16 * 5 + 3 bytes
}

int32_t CheckStation(LOCAL_PORT_STRUCT* port, const uint8_t* rx) {
    const uint8_t need = port->requestFrame[1];
    if (rx[1] == need) return PROTOCOL_OK;
    SetProtocolErrorText(port, "Received RCU Station Error. Need Station = %01d, Received station = %01d", need - '0',
                         rx[1] - '0');
    return PROTOCOL_REPLY_REJECTED;
}

uint32_t HexPair(const uint8_t* p) {
    const auto digit = [](uint8_t c) {
        const int d = drv::HexDigitUpper(static_cast<char>(c));
        return d < 0 ? 0u : static_cast<uint32_t>(d);  // any other character counts 0
    };
    return digit(p[0]) << 4 | digit(p[1]);
}

uint32_t DecimalField(const uint8_t* p, int length) {
    const int64_t v = drv::ParseLongField(reinterpret_cast<const char*>(p), length);
    return static_cast<uint32_t>(v < 0 ? 0 : v);
}

void StoreRecords(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* rx, int32_t n) {
    const int32_t records = (n - 5) / kRecord;
    for (int32_t k = 0; k < records; ++k) {
        const uint8_t* r = rx + 2 + kRecord * k;
        PokeWordDwordFloatFromDword(port, cell + 4 * k, DecimalField(r, 1));
        PokeWordDwordFloatFromDword(port, cell + 4 * k + 1, HexPair(r + 1));
        PokeWordDwordFloatFromDword(port, cell + 4 * k + 2, HexPair(r + 3));
        PokeWordDwordFloatFromDword(port, cell + 4 * k + 3, DecimalField(r + 5, 2));
    }
}

std::string SettingsFilePath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(kFolder, "SCAN\\savedTemp%03d.ini", port->portNumber);
}

// One line of up to 16 values, each taken only within 0..limit; false when the line is missing.
bool LoadLine(std::FILE* f, int32_t* values, int32_t limit) {
    char line[260] = {};
    if (ReadTextLine(f, line, sizeof line) != 1) return false;
    CommaBlockString fields(line);
    for (int i = 0; i < kRooms && !fields.IsEnd(); ++i) {
        int32_t v = 0;
        fields.GetInt(v);
        if (v >= 0 && v <= limit) values[i] = v;
    }
    return true;
}

void LoadSettings(const LOCAL_PORT_STRUCT* port, PortState& st) {
    std::FILE* f = std::fopen(SettingsFilePath(port).c_str(), "rb");
    if (!f) return;
    for (int s = 0; s < kStations; ++s) {
        if (!LoadLine(f, st.roomStatus[s], 9) || !LoadLine(f, st.roomTemperature[s], 99)) break;
    }
    std::fclose(f);
}

void SaveSettings(const LOCAL_PORT_STRUCT* port, const PortState& st) {
    std::string text;
    char value[16];
    for (int s = 0; s < kStations; ++s) {
        for (const auto* line : {st.roomStatus[s], st.roomTemperature[s]}) {
            for (int i = 0; i < kRooms; ++i) {
                std::snprintf(value, sizeof value, "%d,", line[i]);
                text += value;
            }
            text += "\r\n";
        }
    }
    drv::WriteFileWhole(SettingsFilePath(port), text);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, double v,
                         const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!extra1 || strcasecmp(extra1, "SET") != 0) {
        SetProtocolErrorText(port, "Setting Command Input Error. Setting Command = SET");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (station < 0 || station > 9) {
        SetProtocolErrorText(port, "Setting Station Input Range Error. Available Station = 0 ~ %1d, Setting station = %01d",
                             9, station);
        return PROTOCOL_REPLY_REJECTED;
    }
    int32_t room = 0;
    if (!drv::HexDigitsAsDecimal(address, room)) return drv::RefuseNotDecimalAddress(port, address);
    if (room < 0 || room > 15) {
        SetProtocolErrorText(port, "Setting Room No Input Error. Available Room No = 0 ~ %d, Setting Room No = %01d",
                             15, room);
        return PROTOCOL_REPLY_REJECTED;
    }
    // A value that is no finite number is no temperature: it is printed as itself (nan, inf).
    if (!std::isfinite(v)) {
        SetProtocolErrorText(port, "Setting Temperature Input Range Error. Available Temp = 0 ~ 99, Setting Temp = %g", v);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int64_t value = drv::TruncToInt64(v);
    if (value < 0 || value > 99) {
        SetProtocolErrorText(port,
                             "Setting Temperature Input Range Error. Available Temp = 0 ~ 99, Setting Temp = %01lld",
                             static_cast<long long>(value));
        return PROTOCOL_REPLY_REJECTED;
    }
    if (extra2 > 9) {
        SetProtocolErrorText(port, "Setting Room Status Input Error. Available Status = 0 ~ 9, Setting Status = %01d",
                             extra2);
        return PROTOCOL_REPLY_REJECTED;
    }
    st->roomStatus[station][room] = extra2;
    st->roomTemperature[station][room] = static_cast<int32_t>(value);
    const int32_t length = BuildRequest(*st, station, room + 1, port->requestFrame);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteReply, reply,
                              {.clearInputFirst = true, .minLength = kShortest, .pollMs = 0});
    if (r != drv::kFrameComplete) return r;
    const auto* rx = static_cast<const uint8_t*>(reply.area);
    r = CheckStation(port, rx);
    if (r != PROTOCOL_OK) return r;
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (m && m->enabled && m->station == station) StoreRecords(port, m->bufferAddress, rx, *reply.count);
    }
    plat::SleepMs(kWriteSettleMs);
    return PROTOCOL_OK;
}

drv::ColumnLayout Columns() { return drv::ColumnLayout::Widths(15, 15, 12, 14, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HJ RCU"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    LoadSettings(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    if (const auto* st = DriverStateOf<PortState>(port)) SaveSettings(port, *st);
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kReadReply, reply,
                                    {.frame = port->requestFrame, .minLength = kShortest, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t) {
                                        const int32_t station = m->station > 9 ? 1 : m->station;
                                        const int32_t rooms = m->readSize < 1 ? 1 : m->readSize > kRooms ? kRooms
                                                                                                   : m->readSize;
                                        return BuildRequest(*st, station, rooms, f);
                                    });
    if (r != drv::kFrameComplete) return r;
    const auto* rx = static_cast<const uint8_t*>(reply.area);
    const int32_t checked = CheckStation(port, rx);
    if (checked != PROTOCOL_OK) return checked;
    StoreRecords(port, m->bufferAddress, rx, *reply.count);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    // The temperature is range-checked as written: as a 16-bit integer 65559 would pass as 23.
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

// The room is read from the whole address: cut to 16 bits first, 10005h would set room 5.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(HJ RCU)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, Columns().LastCellInColumn());
}
