// SAM-O FCU-2000 fan-coil controller and SKY-Control SIDC-100M, one binary protocol: reads of
// analog and binary points, change-of-state lists, schedules and the clock; writes of point
// values, overrides, schedule entries, the clock and a 128-byte configuration block from a side
// file.
//
// Frame: AAh, station, command, sub command, a flag or length, data, the 8-bit sum of bytes 1 to
// the last data byte, FFh. A reply is 7 + L bytes, L its length byte; only its length and check
// byte are examined.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStart = 0xAA, kEnd = 0xFF;
constexpr int32_t kShortest = 7;
constexpr int kConfigBytes = 128;
constexpr int kPoints = 40, kSchedulePoints = 20, kScheduleEntries = 40;

struct PortState {
    uint8_t config[200] = {};
};

// Point kinds: sub commands 1-6; 1-3 analog, 4-6 binary.
constexpr drv::Keyword kKinds[] = {{"AI", 1}, {"AO", 2}, {"AD", 3}, {"BI", 4}, {"BO", 5}, {"BD", 6}};
constexpr drv::KeywordTable kKindTable(kKinds, drv::KeywordCase::IgnoreCase);

// Read types: the command byte in the high byte, the sub byte in the low one; the clock is 100h.
enum ReadType { kClock = 0x100, kCos = 0x301, kAcos = 0x302, kSchedule = 0x900 };
constexpr drv::Keyword kReadTypes[] = {{"AI", 0x201}, {"AO", 0x202},  {"AD", 0x203},     {"BI", 0x204},
                                       {"BO", 0x205}, {"BD", 0x206},  {"COS", kCos},     {"ACOS", kAcos},
                                       {"SCH", kSchedule}};
constexpr drv::KeywordTable kReadTable(kReadTypes, drv::KeywordCase::IgnoreCase);

enum WriteKind { kTime, kPoint, kOverride, kScheduleWrite, kConfig };
constexpr drv::Keyword kWriteCommands[] = {{"TIME", kTime}, {"AI", kPoint},  {"AO", kPoint},
                                           {"AD", kPoint},  {"BI", kPoint},  {"BO", kPoint},
                                           {"BD", kPoint},  {"OVR", kOverride}, {"SCH", kScheduleWrite},
                                           {"CFG", kConfig}};
constexpr drv::KeywordTable kWriteTable(kWriteCommands, drv::KeywordCase::IgnoreCase);

// The number after a keyword ("SCH3", "CFG12"); none gives 0.
int32_t NumberAfter(const char* text, size_t keywordLength) {
    if (std::strlen(text) <= keywordLength) return 0;
    return static_cast<int32_t>(std::strtol(text + keywordLength, nullptr, 10));
}
uint8_t ScheduleNumber(const char* text) {
    const int32_t n = NumberAfter(text, 3);
    return static_cast<uint8_t>(n >= 1 && n <= 7 ? n : 1);
}

uint8_t Sum(const uint8_t* f, int32_t from, int32_t end) { return drv::Checksum8Range(f, from, end); }

// The check and FFh after bytes 0 to length - 1; answers the frame's length.
int32_t Close(uint8_t* f, int32_t length) {
    f[length] = Sum(f, 1, length);
    f[length + 1] = kEnd;
    return length + 2;
}

constexpr drv::FrameRule kReadRule{.end = drv::EndRule::LengthField(5, 4, 1, true, 7)};
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::LengthField(5, 4, 1, true, 7), .limitBeforeTimeout = true};

// The reply's check; 1000 without a text when it is wrong.
bool CheckSumRight(const uint8_t* rx) {
    const int32_t length = rx[4];
    return Sum(rx, 1, 5 + length) == rx[5 + length];
}

// Stores take a 16-bit cell number here: a cell past 65535 is not stored rather than wrapped.
void Put(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT& m, int32_t cell, uint32_t value) {
    if (cell <= 0xFFFF) PokeValueFromInt64(port, &m, cell, value);
}

int32_t StoreReply(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT& m, int32_t type, const uint8_t* rx) {
    const int32_t command = type >> 8;
    const int32_t length = rx[4];
    const int32_t b = m.bufferAddress;
    const uint8_t* d = rx + 5;
    if (command == 0x1) {
        if (length != 8) return PROTOCOL_CODE_BAD;
        Put(port, m, b, d[0] * 100u + d[1]);
        for (int i = 0; i < 6; ++i) Put(port, m, b + 1 + i, d[2 + i]);
        return PROTOCOL_OK;
    }
    if (command == 0x2) {
        const bool analog = (type & 0xFF) <= 3;
        const int32_t size = analog ? 4 : 3;
        const bool status = m.extraParam[0] == 1;
        for (int32_t i = 0; i < length / size; ++i) {
            const uint8_t* p = d + i * size;
            const uint32_t value = analog ? static_cast<uint32_t>(p[2] | p[3] << 8) : p[2];
            if (status) {
                Put(port, m, b + 3 * i, p[0]);
                Put(port, m, b + 3 * i + 1, p[1]);
                Put(port, m, b + 3 * i + 2, value);
            } else {
                Put(port, m, b + i, value);
            }
        }
        return PROTOCOL_OK;
    }
    for (int32_t i = 0; i < length; ++i) Put(port, m, b + i, d[i]);
    return PROTOCOL_OK;
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text, int32_t result = PROTOCOL_DRIVER_ERROR) {
    SetProtocolErrorMessage(port, text);
    return result;
}

int32_t RefusePoint(LOCAL_PORT_STRUCT* port, const char* what, int32_t value, int32_t limit) {
    SetProtocolErrorText(port, "SIDC/FCU Write %s Error. %s = %d, Need 1 ~ %d", what, what, value, limit);
    return PROTOCOL_BAD_ADDRESS;
}

// The 128 numbers of "cfg<station>_<number>.<port>", each into one byte. A line of 128 numbers of
// three digits needs more than 500 characters: the whole line is read, not its first 259.
bool LoadConfig(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t number) {
    const std::string path = drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\cfg%02d_%02d.%03d",
                                                     station, number, port->portNumber);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char line[2048] = {};
    const bool read = ReadTextLine(f, line, sizeof line) == 1;
    std::fclose(f);
    if (!read || line[0] == '\0') return false;
    // Numbers the file does not give are 0, never what an earlier download left.
    std::memset(st.config, 0, kConfigBytes);
    CommaBlockString fields(line);
    for (int i = 0; i < kConfigBytes && !fields.IsEnd(); ++i) fields.GetByte(st.config[i]);
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double v, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t kind = kWriteTable.Lookup(extra1, -1);
    if (kind < 0) {
        return Refuse(port,
                      "SIDC/FCU Write Command Error. Write Command = TIME, AI, AO, AD, BI, BO, BD, OVR??, SCH, CFG.");
    }
    int32_t sub = 0;
    if (kind == kPoint) sub = kKindTable.Lookup(extra1);
    if (kind == kOverride) {
        sub = kKindTable.Lookup(extra1 + 3, -1);
        if (sub < 0) {
            return Refuse(port, "SIDC/FCU Override Point Write Command Error. Command = OVRAI, OVRAO, OVRAD, OVRBI, "
                                "OVRBO, OVRBD.");
        }
    }
    if (kind == kScheduleWrite) sub = ScheduleNumber(extra1);
    if (kind == kConfig) {
        const int32_t n = NumberAfter(extra1, 3);
        sub = n > 90 ? 0 : n;
    }
    // The clock and configuration writes carry no point: their address plays no part.
    int32_t point = 0;
    if (kind != kTime && kind != kConfig && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), point)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (station < 0 || station > 0xFF) return drv::RefuseStationNumber(port, station, 0xFF);
    // A point outside the device's range (0 too) would reach point 1; it is refused instead.
    if ((kind == kPoint || kind == kOverride) && (point < 1 || point > kPoints)) {
        return RefusePoint(port, "Point No", point, kPoints);
    }
    if (kind == kScheduleWrite) {
        if (point >= 200 || point % 100 < 1 || point % 100 > kSchedulePoints) {
            return RefusePoint(port, "Schedule Point No", point, kSchedulePoints);
        }
        if (extra2 > kScheduleEntries) return RefusePoint(port, "Schedule Index(Extra2)", extra2, kScheduleEntries);
    }
    if (kind == kConfig && !LoadConfig(port, *st, station, sub)) {
        return Refuse(port, "Configuration Download Data Error. Input Download Data(128 Byte) in CFG??_??.???.");
    }
    // Analog values (a point's, an override's in mode 2) and schedule entries go as integers: a
    // value that is no finite number has none to send. Binary points take it as on or off.
    const bool analog = sub <= 3;
    const bool sendsNumber = kind == kScheduleWrite || (analog && (kind == kPoint || (kind == kOverride && extra2 == 2)));
    if (sendsNumber && !std::isfinite(v)) return drv::RefuseNonFiniteValue(port, v);

    static constexpr uint8_t kCommands[] = {0x81, 0x82, 0x83, 0x89, 0xF0};
    uint8_t* f = port->requestFrame;
    f[0] = kStart;
    f[1] = static_cast<uint8_t>(station);
    f[2] = kCommands[kind];
    f[3] = static_cast<uint8_t>(sub);
    const int64_t value = drv::TruncToInt64(v);
    const auto pointByte = static_cast<uint8_t>(point);
    uint8_t data[kConfigBytes];
    int32_t n = 0;
    auto put = [&](int64_t b) { data[n++] = static_cast<uint8_t>(b); };
    switch (kind) {
        case kTime: {
            const plat::LocalTime t = plat::GetLocalTime();
            for (int b : {t.year / 100, t.year % 100, t.month, t.day, t.dayOfWeek + 1, t.hour, t.minute, t.second}) {
                put(b);
            }
            break;
        }
        case kPoint:
            put(pointByte);
            if (analog) {
                put(value & 0xFF);
                put(value >> 8 & 0xFF);
            } else {
                put(value != 0);
            }
            break;
        case kOverride: {
            const uint16_t mode = extra2 > 2 ? 0 : extra2;
            put(pointByte);
            put(mode);
            if (mode == 2 && analog) {
                put(value >> 8 & 0xFF);
                put(value & 0xFF);
            } else if (mode == 2) {
                put(value != 0);
            }
            break;
        }
        case kScheduleWrite: {
            put(point % 100);
            put(point >= 100);
            put(extra2 >= 1 ? extra2 : 1);
            // Eight digits: the first four as hundreds and units, then the last four the same way.
            const int64_t high = value / 10000, low = value % 10000;
            put(high / 100);
            put(high % 100);
            put(low / 100);
            put(low % 100);
            break;
        }
        default:
            std::memcpy(data, st->config, kConfigBytes);
            n = kConfigBytes;
            break;
    }
    f[4] = static_cast<uint8_t>(n);
    std::memcpy(f + 5, data, n);
    const int32_t length = Close(f, 5 + n);
    // A write's frame ends no line of the code view.
    CallPlcDeviceClear(&port->device);
    CallPlcDeviceWriteContinue(&port->device, f, length);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::AwaitReply(port, kWriteRule, reply, {.minLength = kShortest});
    if (r != drv::kFrameComplete) return r;
    return CheckSumRight(reply.area) ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SAM-O FCU-2000"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const int32_t type = kReadTable.Lookup(drv::TypeText(m).c_str(), kClock);
    const int32_t command = type >> 8;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        if (m->station > 0xFF) return drv::RefuseStationNumber(port, m->station, 0xFF);
        uint8_t* f = port->requestFrame;
        f[0] = kStart;
        f[1] = static_cast<uint8_t>(m->station);
        f[2] = static_cast<uint8_t>(command);
        f[3] = static_cast<uint8_t>(command == 9 ? ScheduleNumber(drv::TypeText(m).c_str()) : type & 0xFF);
        int32_t n = 4;
        if (command == 2 || command == 9) {
            // A point out of range reads point 1, and the method shows it.
            const int32_t limit = command == 2 ? kPoints : kSchedulePoints;
            if (m->startAddress == 0 || m->startAddress > limit) {
                drv::StoreMethodField(port->readMethods[index].startAddress, 1);
            }
            f[n++] = 1;
            f[n++] = m->readSize == 1 ? static_cast<uint8_t>(m->startAddress) : 0xFF;
        } else {
            f[n++] = 0;
        }
        return drv::StartRead(port, f, Close(f, n), reply, kShortest, true);
    }
    const int32_t r = drv::CollectReply(port, kReadRule, reply);
    if (r != drv::kFrameComplete) return r;
    if (!CheckSumRight(reply.area)) return PROTOCOL_CODE_BAD;
    return StoreReply(port, *m, type, reply.area);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value ? 1.0 : 0.0, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::TextOutString(dc, x, y,
                       "station, command(main, sub), Point No, buf address, Read Size,  Status Read(1 : Read, 0 : not "
                       "Read) (SKY-Control SIDC-100M)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    static constexpr int kColumns[] = {0, 12, 32, 40, 51, 61};
    char cells[6][48];
    std::snprintf(cells[0], sizeof cells[0], "%3d", m->station);
    std::snprintf(cells[1], sizeof cells[1], "%s", drv::TypeText(m).c_str());
    drv::FormatStartAddress(m, cells[2], sizeof cells[2], drv::StartAddressForm::Decimal);
    std::snprintf(cells[3], sizeof cells[3], "%3d", m->bufferAddress);
    std::snprintf(cells[4], sizeof cells[4], "%3d", m->readSize);
    std::snprintf(cells[5], sizeof cells[5], "%3d", static_cast<int>(m->extraParam[0]));
    const int32_t unit = drv::CharacterUnit(dc);
    for (int i = 0; i < 6; ++i) drv::TextOutString(dc, x + kColumns[i] * unit, y, cells[i]);
}
