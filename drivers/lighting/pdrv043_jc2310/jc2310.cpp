// JC-2310 light controller. Every exchange starts with a two-byte station header, which the
// controller acknowledges (7Fh) before the coded command or data frame follows. Reads take
// on/off states, command results and uploaded tables; writes switch outputs, groups and
// patterns, set the clock, and download schedule, pattern and group tables taken from the
// station's schedule files in the project's SCAN folder.
//
// The command byte of command c holds c modulo 8 in bits 0-2, 7 minus that in bits 3-5 and c / 8
// in bits 6-7. A check byte is the XOR of its frame's bytes (of one byte: that byte shifted
// right by one).
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/alarming_tokenizer.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kAcknowledge = 0x7F;
constexpr int kTableValues = 2048;
constexpr int32_t kMaxStation = 31;  // the header's low five bits

enum HeaderKind : uint8_t { kOnOffHeader = 0xA0, kCommandHeader = 0xC0, kWriteHeader = 0xE0, kUploadHeader = 0x80 };
enum ReadKind { kOnOff, kCommandRead, kUpload };

enum Keyword : int32_t {
    kSet = 4, kGroup = 5, kPattern = 6, kPatternOff = 7, kPatternOn = 8, kOneOutput = 9, kGroupSchedule = 10,
    kScheduleDownload = 11, kGroupDownload = 12, kPatternDownload = 13, kSchedule = 14, kScheduleControl = 15,
    kDate = 16,
};

// In this order, each keyword compared over its own length. Any other text, an empty one too,
// is the controller's one-output switch.
constexpr drv::Keyword kWriteKeywords[] = {
    {"SET", kSet},   {"GRP", kGroup},          {"PTN", kPattern},           {"PON", kPatternOn},
    {"POFF", kPatternOff}, {"SCHG", kGroupSchedule}, {"SDN", kScheduleDownload}, {"GDN", kGroupDownload},
    {"PDN", kPatternDownload}, {"SCH", kSchedule}, {"DAT", kDate},          {"SCTL", kScheduleControl},
};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);

struct PortState {
    int32_t phase = 0;
    ReadKind readKind = kOnOff;
    int32_t command = 0;
    int32_t subRequest = 0;
    int32_t storedCount = 0;
    uint8_t uploadIndex = 0;
    uint8_t blockNumber = 0;
    int32_t blockCount = 0;
    bool lengthKnown = false;
    uint16_t tableValues[kTableValues] = {};
};

uint8_t CommandByte(int32_t c) {
    const int32_t low = c % 8;
    return static_cast<uint8_t>((c / 8) << 6 | (7 - low) << 3 | low);
}

uint8_t BlockCheck(const uint8_t* frame, int32_t first, int32_t end) {
    if (end - first == 1) return static_cast<uint8_t>(frame[first] >> 1);
    return drv::XorRange(frame, first, end);
}

// The number n and the value v in one byte: the number in bits 0-5, the value in bits 6-7.
uint8_t SwitchByte(int32_t number, uint16_t value) { return static_cast<uint8_t>(value * 64 + number % 64); }

// The number of upload sub-requests: 0 or above 64 counts as 1, whether or not a row was drawn.
// The user-interface thread writes such a read size back as 1 while the port's thread and the
// host read it, so it is loaded atomically.
int32_t ReadSizeOf(const SCAN_METHOD_STRUCT& m) {
    const uint16_t n = drv::LoadMethodField(m.readSize);
    return (n == 0 || n > 64) ? 1 : n;
}
int32_t BitsPerValue(const SCAN_METHOD_STRUCT& m) {
    return (m.extraParam[1] >= 1 && m.extraParam[1] <= 16) ? static_cast<int32_t>(m.extraParam[1]) : 10;
}

int32_t SendHeader(LOCAL_PORT_STRUCT* port, uint8_t kind, int32_t station, int32_t expected) {
    port->requestFrame[0] = port->requestFrame[1] = static_cast<uint8_t>(kind + station % 32);
    return drv::StartRead(port, port->requestFrame, 2, drv::PortReply(port), expected);
}

// A command read of command 1 answers a length first: byte 0 times two plus two bytes in all. A
// reply of four bytes or fewer is complete once its length byte has told so, not a byte later.
int32_t LengthPrefixed(const uint8_t* a, int32_t, void*) { return a[0] * 2 + 2; }

constexpr drv::FrameRule kFixedRule{.end = drv::EndRule::Fixed()};
constexpr drv::FrameRule kLengthPrefixedRule{.end = drv::EndRule::LengthFrom(4, LengthPrefixed)};

void SendCommandFrame(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT& m) {
    uint8_t* f = port->requestFrame;
    int32_t n = 0;
    int32_t expected = 1;
    f[n++] = CommandByte(st.command);
    if (st.readKind == kUpload) {
        if (st.command == 7) f[n++] = static_cast<uint8_t>(m.extraParam[1]);
        f[n++] = st.uploadIndex;
        switch (st.command) {
            case 1: case 4: expected = 7; break;
            case 3: expected = 13; break;
            case 5: expected = 17; break;
            case 7: expected = 33; break;
            default: expected = 11; break;
        }
    } else {
        if (st.command == 7) f[n++] = m.extraParam[0] != 0 ? 0x0F : 0x70;
        switch (st.command) {
            case 1: expected = 4; break;
            case 2: expected = 11; break;
            case 3: expected = 7; break;
            case 4: case 5: expected = 2; break;
            case 7: expected = 3; break;
            case 9: expected = 5; break;
            default: expected = 1; break;
        }
    }
    drv::StartRead(port, f, n, drv::PortReply(port), expected);
}

void StoreValue(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT& m, int64_t value) {
    PokeValueFromInt64(port, &m, static_cast<uint16_t>(m.bufferAddress + st.storedCount++), value);
}

// Data bytes of seven bits each (bits 0-6, least significant first) gathered into values of w
// bits; at most 64 bits are taken and a last partial value is stored too.
void StoreBitPacked(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT& m, const uint8_t* data,
                    int32_t count) {
    const int w = BitsPerValue(m);
    uint32_t value = 0;
    int bits = 0, taken = 0;
    for (int32_t i = 0; i < count && taken < 64; ++i) {
        for (int b = 0; b < 7 && taken < 64; ++b, ++taken) {
            value |= uint32_t{(data[i] >> b) & 1u} << bits;
            if (++bits == w) {
                StoreValue(port, st, m, value);
                value = 0;
                bits = 0;
            }
        }
    }
    if (bits > 0) StoreValue(port, st, m, value);
}

// Judges a complete reply of the command or data phase; 2 when another upload sub-request went.
int32_t JudgeReply(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT& m, const uint8_t* rx, int32_t n) {
    const bool command = st.readKind == kCommandRead;
    if (command && st.command == 6) return rx[0] == kAcknowledge ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
    if (rx[n - 1] != BlockCheck(rx, 0, n - 1)) return PROTOCOL_CODE_BAD;
    const int32_t count = n - 1;
    const bool bitPacked = command ? (st.command != 1 && st.command != 6 && st.command != 7 && st.command != 9)
                                   : (st.command == 2 || st.command == 6);
    if (bitPacked) {
        StoreBitPacked(port, st, m, rx, count);
    } else if (!command && st.command == 3) {
        for (int32_t i = 0; i + 2 < count; i += 3) {
            StoreValue(port, st, m, (rx[i] >> 6) & 1);
            StoreValue(port, st, m, rx[i] & 0x1F);
            StoreValue(port, st, m, rx[i + 1]);
            StoreValue(port, st, m, rx[i + 2]);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) StoreValue(port, st, m, rx[i]);
    }
    if (command || st.subRequest >= ReadSizeOf(m) || st.command == 4 || st.command == 5) return PROTOCOL_OK;
    ++st.subRequest;
    st.uploadIndex = static_cast<uint8_t>(st.uploadIndex + (st.command == 3 ? 4 : 1));
    st.phase = 0;
    return SendHeader(port, kUploadHeader, m.station, 1);
}

// ---- Writes ----------------------------------------------------------------------------------

struct ScheduleFile {
    const char* name;   // keyword part of the file name
    int valuesPerLine;
    int linesWhole;     // lines read for a whole-table write (extra2 = 0)
    bool ownNameForOne; // a single block (extra2 not 0) has its own file, "1" before the station
};

const ScheduleFile* ScheduleFileOf(int32_t keyword) {
    static const ScheduleFile kFiles[] = {
        {"SCHG", 4, 1, false}, {"SDN", 6, 16, true}, {"GDN", 4, 32, true},
        {"PDN", 4, 16, true},  {"SCH", 16, 16, true}, {"SCTL", 16, 1, false},
    };
    return keyword >= kGroupSchedule && keyword <= kScheduleControl ? &kFiles[keyword - kGroupSchedule] : nullptr;
}

int32_t LoadScheduleFile(LOCAL_PORT_STRUCT* port, PortState& st, const ScheduleFile& file, int32_t station,
                         uint16_t extra2) {
    const bool one = extra2 != 0;
    const char* format = (one && file.ownNameForOne) ? "SCAN\\%s_1%02d.%03d" : "SCAN\\%s_%02d.%03d";
    const std::string panel =
        drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, format, file.name, station, port->portNumber);
    std::FILE* f = std::fopen(drv::HostFilePath(panel).c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "Group Schedule Config File Not Exist. File Read Error.\n(%s)", panel.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    std::memset(st.tableValues, 0, sizeof st.tableValues);
    const int lines = one ? 1 : file.linesWhole;
    char line[100];
    for (int i = 0; i < lines && ReadTextLine(f, line, sizeof line) == 1; ++i) {
        AlarmingCommaBlockString fields(line);
        for (int k = 0; k < file.valuesPerLine; ++k) {
            int16_t v = 0;
            fields.GetShort(v);
            st.tableValues[i * file.valuesPerLine + k] = static_cast<uint16_t>(v);
        }
    }
    std::fclose(f);
    return PROTOCOL_OK;
}

// Four table values in three bytes: (40h when a is not 0) + b modulo 32, c, d.
void PutScheduleBytes(drv::FrameWriter& f, const uint16_t* t) {
    f.RawByte(static_cast<uint8_t>((t[0] ? 0x40 : 0) + t[1] % 32)).RawByte(static_cast<uint8_t>(t[2]));
    f.RawByte(static_cast<uint8_t>(t[3]));
}

// The 64 bits of four table values, seven to a byte: nine full bytes and a tenth with the last.
void PutBitPacked(drv::FrameWriter& f, const uint16_t* t) {
    for (int byte = 0; byte < 10; ++byte) {
        uint8_t b = 0;
        for (int k = 0; k < 7; ++k) {
            const int bit = byte * 7 + k;
            if (bit < 64 && ((t[bit / 16] >> (bit % 16)) & 1)) b |= static_cast<uint8_t>(1u << k);
        }
        f.RawByte(b);
    }
}

// The data frame of a write into port->requestFrame; answers its length.
int32_t BuildDataFrame(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t keyword, int32_t station, int32_t number,
                       uint16_t value, uint16_t extra2) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    auto switchPair = [&](int32_t n) {
        const uint8_t x = SwitchByte(n, value);
        f.RawByte(x).RawByte(static_cast<uint8_t>(x >> 1));
    };
    const bool whole = extra2 == 0;
    const int32_t bn = st.blockNumber;
    switch (keyword) {
        case kSet: {
            const auto header = static_cast<uint8_t>(kCommandHeader + station % 32);
            f.RawByte(header).RawByte(header);
            switchPair(number);
            return f.Length();
        }
        case kGroup: f.RawByte(0x47); switchPair(number); return f.Length();
        case kPattern: f.RawByte(0x47); switchPair(number + 32); return f.Length();
        case kPatternOff: f.RawByte(0x47); switchPair(61); return f.Length();
        case kPatternOn: f.RawByte(0x47); switchPair(62); return f.Length();
        case kOneOutput: f.RawByte(0x4E).RawByte(SwitchByte(number, value)); switchPair(number); return f.Length();
        case kGroupSchedule: f.RawByte(0x78); PutScheduleBytes(f, st.tableValues); break;
        case kScheduleDownload: {
            const uint16_t* t = st.tableValues + (whole ? 6 * bn : 0);
            f.RawByte(0x71).RawByte(st.blockNumber);
            for (int k = 0; k < 6; ++k) f.RawByte(static_cast<uint8_t>(t[k]));
            break;
        }
        case kGroupDownload:
            f.RawByte(0x6A).RawByte(bn == 0 ? 1 : st.blockNumber);
            PutBitPacked(f, st.tableValues + (whole ? 4 * bn - 4 : 0));
            break;
        case kPatternDownload:
            f.RawByte(0x6A).RawByte(bn <= 32 ? 33 : st.blockNumber);
            PutBitPacked(f, st.tableValues + (whole ? 4 * bn - 132 : 0));
            break;
        case kSchedule: {
            f.RawByte(0x63).RawByte(static_cast<uint8_t>(4 * (bn < 2 ? 1 : bn) - 3));
            const uint16_t* t = st.tableValues + (whole ? 16 * bn - 16 : 0);
            for (int k = 0; k < 16; k += 4) PutScheduleBytes(f, t + k);
            break;
        }
        case kScheduleControl:
            f.RawByte(0x55);
            for (int k = 0; k < 16; ++k) f.RawByte(static_cast<uint8_t>(st.tableValues[k]));
            break;
        default: {  // DAT
            const plat::LocalTime t = plat::GetLocalTime();
            f.RawByte(0x5C).RawByte(static_cast<uint8_t>(t.year % 100)).RawByte(static_cast<uint8_t>(t.month));
            f.RawByte(static_cast<uint8_t>(t.day)).RawByte(static_cast<uint8_t>(t.hour));
            f.RawByte(static_cast<uint8_t>(t.minute)).RawByte(static_cast<uint8_t>(t.second));
            break;
        }
    }
    return f.RawByte(BlockCheck(port->requestFrame, 1, f.Length())).Length();
}

// The first block of a whole-table write and the number of blocks.
void NumberBlocks(PortState& st, int32_t keyword, int32_t number, uint16_t extra2) {
    st.blockNumber = static_cast<uint8_t>(number % 64);
    st.blockCount = 1;
    if (extra2 != 0) return;
    switch (keyword) {
        case kScheduleDownload: st.blockNumber = 0; st.blockCount = 16; break;
        case kGroupDownload: st.blockNumber = 1; st.blockCount = 32; break;
        case kPatternDownload: st.blockNumber = 33; st.blockCount = 16; break;
        case kSchedule: st.blockNumber = 1; st.blockCount = 16; break;
        default: break;
    }
}

// The highest number a write may name, or -1 when it names none. Numbers travel in six bits
// (a switch byte, a block number): a larger one would name another output or block.
int32_t HighestNumber(int32_t keyword, uint16_t extra2) {
    switch (keyword) {
        case kSet: case kGroup: case kOneOutput: return 63;
        case kPattern: return 31;  // sent as number + 32
        case kScheduleDownload: case kGroupDownload: case kPatternDownload: case kSchedule:
            return extra2 != 0 ? 63 : -1;
        default: return -1;
    }
}

// One frame of a write and its one-byte answer, against a timer started with the frame.
int32_t Step(LOCAL_PORT_STRUCT* port, int32_t length, uint8_t& answer) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kFixedRule, reply, {.minLength = 1});
    if (r != drv::kFrameComplete) return r;
    answer = reply.area[0];
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double v, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    const int32_t keyword = kWriteTable.Lookup(extra1 ? extra1 : "", kOneOutput);
    // The typed digits of the whole address, read as a decimal number: a cut to 16 bits would
    // make 10012 output 12.
    int32_t number = 0;
    if (const int32_t highest = HighestNumber(keyword, extra2); highest >= 0) {
        if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
            return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        }
        if (number > highest) {
            SetProtocolErrorText(port, "Write Address Range Error. Address = %d, Need 0 ~ %d", number, highest);
            return PROTOCOL_BAD_ADDRESS;
        }
    }
    // The header holds the station in five bits and the answer is checked against them: station
    // 35 would write to station 3.
    if (station < 0 || station > kMaxStation) return drv::RefuseStationNumber(port, station, kMaxStation);
    // The switch writes put the value in bits 6-7 of their switch byte: NaN or an infinity has no
    // bits to put there. The table writes send their file and not the value.
    if (keyword <= kOneOutput && !std::isfinite(v)) return drv::RefuseNonFiniteValue(port, v);
    const uint16_t value = drv::WrapToU16(v);
    NumberBlocks(*st, keyword, number, extra2);
    if (const ScheduleFile* file = ScheduleFileOf(keyword)) {
        if (int32_t r = LoadScheduleFile(port, *st, *file, station, extra2); r != PROTOCOL_OK) return r;
    }
    const auto header = static_cast<uint8_t>((keyword == kSet ? kCommandHeader : kWriteHeader) + station % 32);
    for (int32_t done = 0;;) {
        uint8_t answer = 0;
        port->requestFrame[0] = port->requestFrame[1] = header;
        if (int32_t r = Step(port, 2, answer); r != PROTOCOL_OK) return r;
        if (answer != kAcknowledge) return PROTOCOL_CODE_BAD;
        const int32_t n = BuildDataFrame(port, *st, keyword, station, number, value, extra2);
        if (int32_t r = Step(port, n, answer); r != PROTOCOL_OK) return r;
        if (keyword == kSet) return answer == kAcknowledge ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
        if (answer != station % 32) return PROTOCOL_CODE_BAD;
        if (extra2 != 0 || keyword < kGroupSchedule) return PROTOCOL_OK;
        st->blockNumber = static_cast<uint8_t>(st->blockNumber + 1);
        if (++done >= st->blockCount) return PROTOCOL_OK;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "JC-2310"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        if (m->station > kMaxStation) return drv::RefuseStationNumber(port, m->station, kMaxStation);
        CallPlcDeviceClear(&port->device);
        const auto type = drv::TypeText(m);
        st->readKind = strncasecmp(type.c_str(), "ON", 2) == 0   ? kOnOff
                       : strncasecmp(type.c_str(), "UP", 2) == 0 ? kUpload
                                                                 : kCommandRead;
        st->command = m->startAddress % 32;
        st->phase = 0;
        st->lengthKnown = false;
        st->uploadIndex = static_cast<uint8_t>(m->extraParam[0]);
        st->subRequest = 1;
        st->storedCount = 0;
        const uint8_t kind = st->readKind == kOnOff ? kOnOffHeader : st->readKind == kUpload ? kUploadHeader
                                                                                             : kCommandHeader;
        return SendHeader(port, kind, m->station, st->readKind == kOnOff ? 3 : 1);
    }
    const bool prefixed = st->phase == 1 && st->readKind == kCommandRead && st->command == 1;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::CollectReply(port, prefixed ? kLengthPrefixedRule : kFixedRule, reply);
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    const int32_t n = *reply.count;
    if (st->phase == 0 && st->readKind == kOnOff) {
        if (rx[0] != m->station || rx[2] != BlockCheck(rx, 0, 2)) return PROTOCOL_CODE_BAD;
        PokeValueFromInt64(port, m, m->bufferAddress, rx[1]);
        return PROTOCOL_OK;
    }
    if (st->phase == 0) {
        if (rx[0] != kAcknowledge) return PROTOCOL_CODE_BAD;
        st->phase = 1;
        SendCommandFrame(port, *st, *m);
        return PROTOCOL_PENDING;
    }
    return JudgeReply(port, *st, *m, rx, n);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::TextOutString(dc, x, y,
                       "station, type, command, buf address, read size, address, digit (JC-2310 Light Controller)");
}

// One row, or for an upload one row per sub-request, each of seven cells. A read size of 0 or
// above 64 is first set to 1 in the host's read method, so the fill after a failed read and the
// re-read after a write see the one cell the read takes.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    // The host's own record, handed over read-only.
    const uint16_t shown = drv::LoadMethodField(m->readSize);
    if (shown == 0 || shown > 64) drv::StoreMethodField(const_cast<uint16_t&>(m->readSize), 1);
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t line = drv::FontHeight(dc);
    const int32_t c = m->startAddress % 32;
    const bool upload = strncasecmp(drv::TypeText(m).c_str(), "UP", 2) == 0;
    const int32_t rows = (upload && c != 4 && c != 5) ? ReadSizeOf(*m) : 1;
    const int32_t spacing = (c == 1 || c == 4) ? 6 : (c == 3 || c == 5) ? 16 : c == 7 ? 32 : 4;
    static constexpr int kColumns[] = {0, 8, 15, 23, 33, 43, 53};
    for (int32_t i = 0; i < rows; ++i) {
        char cells[7][48];
        std::snprintf(cells[0], sizeof cells[0], "%3d", m->station);
        std::snprintf(cells[1], sizeof cells[1], "%s", drv::TypeText(m).c_str());
        std::snprintf(cells[2], sizeof cells[2], "%3d", m->startAddress);
        std::snprintf(cells[3], sizeof cells[3], "%3d", m->bufferAddress);
        std::snprintf(cells[4], sizeof cells[4], "%3d", ReadSizeOf(*m));
        std::snprintf(cells[5], sizeof cells[5], "%3u", m->extraParam[0] + static_cast<uint32_t>(c == 3 ? 4 * i : i));
        std::snprintf(cells[6], sizeof cells[6], "%3u", m->extraParam[1]);
        const int32_t rowY = y + i * spacing * line;
        for (int k = 0; k < 7; ++k) drv::TextOutString(dc, x + kColumns[k] * unit, rowY, cells[k]);
    }
}
