// Mitsubishi MR-J4 servo amplifiers on their serial link (stations 0 to 31 on one line): the data
// of the read commands (alarms, parameters, monitors, input/output, test operation) are read, and
// status and alarm clears, parameter writes, input/output control, the operation mode and test
// operation are written.
//
//   request  SOH station command(2) STX data-number(2) [data] ETX sum(2)
//   reply    STX station error-code data ETX sum(2)
// The station is one character, "0"-"9" then "A"-"V"; the sum is the 8-bit sum of the characters
// from the station through ETX, two upper-case hexadecimal digits.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr int32_t kMinReply = 4;
constexpr int32_t kLastStation = 31;

struct PortState {
    int32_t commandCode = 0;
    uint8_t dataNumber = 0;
    char station = '0';
    int32_t replyLength = 10;  // the length a read's reply must have
    int form = 0;              // how a read's reply is stored (Form)
};

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::TerminatorPlusCheck(kEtx, 2),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER};

// ---- Read commands -----------------------------------------------------------------------------

enum Form { kWord16, kTwoWords, kDword32, kSigned32, kAlarmTexts, kScaled, kMonitor, kText9, kText15 };

struct ReadCommand {
    const char* text;
    uint8_t command;
    int fixedDataNumber;  // -1: the start address
};
constexpr ReadCommand kReadCommands[] = {
    {"ALARM", 0x01, -1}, {"G_PARA", 0x04, 0x01}, {"CURR", 0x15, -1}, {"HIGH", 0x16, -1},
    {"LOW", 0x17, -1},   {"ABB", 0x08, -1},      {"WRITE", 0x09, -1}, {"IO", 0x12, -1},
    {"H_ALM", 0x33, -1}, {"S_ALM", 0x35, -1},    {"TEST", 0x00, 0x12},
};

// The reply's length and form by command and data number.
void ReplyShape(uint8_t command, uint8_t dataNumber, int32_t& length, int& form) {
    switch (command) {
        case 0x01: case 0x35:
            if (dataNumber < 0x80) { length = 22; form = kAlarmTexts; } else { length = 18; form = kScaled; }
            return;
        case 0x15: length = 18; form = kMonitor; return;
        case 0x16: case 0x17: length = 14; form = kSigned32; return;
        case 0x08: length = 18; form = kText9; return;
        case 0x12: length = 14; form = kTwoWords; return;
        case 0x33:
            if (dataNumber >= 0x20 && dataNumber <= 0x2F) { length = 14; form = kDword32; } else { length = 10; form = kWord16; }
            return;
        case 0x02:
            if (dataNumber == 0x90 || dataNumber == 0x91) { length = 14; form = kDword32; }
            else if (dataNumber == 0x70) { length = 22; form = kText15; }
            else { length = 10; form = kWord16; }
            return;
        default: length = 10; form = kWord16; return;
    }
}

// Command and data number from the type text: a keyword, else the text's two hexadecimal digits.
void ChooseReadCommand(const char* type, uint8_t startLow, uint8_t& command, uint8_t& dataNumber) {
    dataNumber = startLow;
    for (const ReadCommand& c : kReadCommands) {
        if (strncasecmp(type, c.text, std::strlen(c.text)) == 0) {
            command = c.command;
            if (c.fixedDataNumber >= 0) dataNumber = static_cast<uint8_t>(c.fixedDataNumber);
            return;
        }
    }
    if (type[0] == '\0') {
        command = 0x00;
    } else if (type[1] == '\0') {
        const char digits[3] = {'0', type[0], '\0'};
        command = HexToByte(digits);
    } else {
        command = HexToByte(type);
    }
}

// ---- Frames ------------------------------------------------------------------------------------

// The station's character; a station the link cannot address has none.
bool StationCharacter(LOCAL_PORT_STRUCT* port, int32_t station, char& out, int32_t& refusal) {
    if (station < 0 || station > kLastStation) {
        refusal = drv::RefuseStationNumber(port, station, kLastStation);
        return false;
    }
    out = static_cast<char>(station < 10 ? '0' + station : 'A' + station - 10);
    return true;
}

int32_t BuildRequest(LOCAL_PORT_STRUCT* port, char station, uint8_t command, uint8_t dataNumber, const char* data) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kSoh).RawByte(static_cast<uint8_t>(station)).Hex(command, 2).RawByte(kStx).Hex(dataNumber, 2);
    f.Text(data).RawByte(kEtx).Sum8Hex(1);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t ReportErrorCode(LOCAL_PORT_STRUCT* port, char code) {
    static const char* const kNormal[] = {"Parity Error", "CheckSum Error", "Character Error", "Command Error",
                                          "Data Number Error"};
    if (code >= 'B' && code <= 'F') {
        SetProtocolErrorText(port, "%s and Servo Normal Status. Received code = %c", kNormal[code - 'B'], code);
    } else if (code >= 'b' && code <= 'f') {
        SetProtocolErrorText(port, "%s and Servo Alarm Status. Received code = %c", kNormal[code - 'b'], code);
    } else {
        SetProtocolErrorText(port, "Unknown error code Received. Received code = %c", code);
    }
    return PROTOCOL_REPLY_REJECTED;
}

// The error code and, for a good one, the sum of the characters from the station to ETX.
int32_t CheckReply(LOCAL_PORT_STRUCT* port) {
    const char* r = port->replyBuffer;
    const int32_t n = port->receivedCount;
    if (r[2] != 'A' && r[2] != 'a') return ReportErrorCode(port, r[2]);
    const uint8_t need = static_cast<uint8_t>(Checksum8(reinterpret_cast<const uint8_t*>(r) + 1, n - 3));
    const uint8_t got = HexToByte(r + n - 2);
    if (need != got) {
        SetProtocolErrorText(port, "Received CheckSum Data Error. Needed CheckSum = %02X, Received CheckSum = %02X",
                             need, got);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// A reply of another station is passed over and the wait goes on.
struct SameStation {
    char station;
    int32_t operator()(const uint8_t* frame, int32_t) const {
        return frame[1] == static_cast<uint8_t>(station) ? drv::kFrameComplete : drv::kDropFrame;
    }
};

// ---- Stores ------------------------------------------------------------------------------------

uint32_t Hex8(const char* p) { return static_cast<uint32_t>(HexToWord(p)) << 16 | HexToWord(p + 4); }
int Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

void StoreUnsigned(LOCAL_PORT_STRUCT* port, int32_t cell, uint32_t v) { PokeWordDwordFloatDoubleFromDword(port, cell, v); }
void StoreSigned(LOCAL_PORT_STRUCT* port, int32_t cell, int32_t v) {
    drv::StoreSignedTo(port, cell, v, drv::kStoreWordDwordFloatDouble);
}

void StoreText(LOCAL_PORT_STRUCT* port, int32_t cell, const char* from, int count) {
    char text[32] = {};
    std::memcpy(text, from, count);
    PokeString(port, cell, text);
}

void StoreReply(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    // The reply with its ETX made the end of the text, so no text runs into the sum.
    char r[32] = {};
    std::memcpy(r, port->replyBuffer, static_cast<size_t>(st->replyLength));
    r[st->replyLength - 3] = '\0';
    const int32_t b = m->bufferAddress;
    switch (st->form) {
        case kWord16: StoreUnsigned(port, b, HexToWord(r + 3)); break;
        case kTwoWords:
            StoreUnsigned(port, b, HexToWord(r + 3));
            StoreUnsigned(port, b + 1, HexToWord(r + 7));
            break;
        case kDword32: StoreUnsigned(port, b, Hex8(r + 3)); break;
        case kSigned32: StoreSigned(port, b, static_cast<int32_t>(Hex8(r + 3))); break;
        case kAlarmTexts:
            StoreText(port, b, r + 5, 5);
            StoreText(port, b + 1, r + 10, 9);
            break;
        case kText9: StoreText(port, b, r + 3, 9); break;
        case kText15: StoreText(port, b, r + 4, 15); break;
        case kScaled: {
            const int p = Digit(r[5]);
            const uint32_t v = Hex8(r + 7);
            if (p >= 2 && p <= 6) {
                PokeWordDwordFloatDoubleFromDouble(port, b, v / std::pow(10.0, p - 1));
            } else {
                StoreUnsigned(port, b, v);
            }
            break;
        }
        case kMonitor: {
            const int s = Digit(r[4]);
            const int f = Digit(r[5]);
            const int p = Digit(r[6]);
            if (f % 2 == 1 && p != 0) {
                // Decimal digits padded with F on the left.
                const char* d = r + 7;
                int skip = 0;
                while (skip < 8 && (d[skip] == 'F' || d[skip] == 'f')) ++skip;
                const int64_t v = drv::ParseLongField(d + skip, 8 - skip);
                if (s % 2 == 1) StoreUnsigned(port, b, static_cast<uint32_t>(v));
                else StoreSigned(port, b, static_cast<int32_t>(v));
            } else {
                const uint32_t v = Hex8(r + 7);
                const bool scaled = p >= 2 && p <= 5;
                if (s % 2 == 1) {
                    if (scaled) PokeWordDwordFloatDoubleFromDouble(port, b, v / std::pow(10.0, p - 1));
                    else StoreUnsigned(port, b, v);
                } else {
                    const auto sv = static_cast<int32_t>(v);
                    if (scaled) PokeWordDwordFloatDoubleFromDouble(port, b, sv / std::pow(10.0, p - 1));
                    else StoreSigned(port, b, sv);
                }
            }
            break;
        }
        default: break;
    }
}

// ---- Write commands ----------------------------------------------------------------------------

enum WriteCode {
    kCsts, kPara, kGpara, kIoI, kIoT, kIoS, kHalm, kCalm, kIoff, kDoBan, kIrel, kDoRel, kMode,
    kTvel, kTcon, kTmov, kTdir, kTrun, kTsto,
};
constexpr drv::Keyword kWriteKeywords[] = {
    {"C_STS", kCsts, 5},   {"PARA", kPara, 4},     {"G_PARA", kGpara, 5},  {"IO_I", kIoI, 4},
    {"IO_T", kIoT, 4},     {"IO_S", kIoS, 4},      {"H_ALM", kHalm, 5},    {"C_ALM", kCalm, 5},
    {"I_OFF", kIoff, 5},   {"DO_BAN", kDoBan, 6},  {"I_REL", kIrel, 5},    {"DO_REL", kDoRel, 6},
    {"MODE", kMode, 4},    {"T_VEL", kTvel, 0, true}, {"T_CON", kTcon, 0, true}, {"T_MOV", kTmov, 0, true},
    {"T_DIR", kTdir, 0, true}, {"T_RUN", kTrun, 0, true}, {"T_STO", kTsto, 0, true},
};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);

struct WriteForm {
    uint8_t command;
    int dataNumber;  // -1: the write address
};
constexpr WriteForm kWriteForms[] = {
    {0x81, 0x00}, {0x94, -1},   {0x85, 0x00}, {0x92, 0x60}, {0x92, 0x00}, {0x92, 0xA0}, {0x82, 0x20},
    {0x82, 0x00}, {0x90, 0x00}, {0x90, 0x03}, {0x90, 0x10}, {0x90, 0x13}, {0x8B, 0x00}, {0xA0, 0x10},
    {0xA0, 0x11}, {0xA0, 0x20}, {0xA0, 0x21}, {0xA0, 0x40}, {0xA0, 0x41},
};

int32_t RangeError(LOCAL_PORT_STRUCT* port, const char* range) {
    SetProtocolErrorText(port, "Write setting range Error. Range : %s", range);
    return PROTOCOL_REPLY_REJECTED;
}

// The write data of a command, or a refusal (nothing is sent) of a value out of its range. The
// ranges hold for the value as given, its fraction dropped: the low 16 or 32 bits the data column
// keeps would pass G_PARA 65547 as 11 or T_STO 4294967298 as 2 and set another setting. A value
// that is no finite number has no integer: it lies in no range (TruncToInt64 would make a NaN 0,
// which every range holds).
int32_t WriteData(LOCAL_PORT_STRUCT* port, int32_t code, double value, uint16_t extra2, char* data, size_t size) {
    const uint32_t unsigned16 = drv::WrapToU32(value) & 0xFFFF;
    const bool finite = std::isfinite(value);
    const int64_t whole = drv::TruncToInt64(value);
    switch (code) {
        case kCsts: case kHalm: case kCalm: case kIoff: case kDoBan: case kIrel: case kDoRel: case kTrun:
            std::snprintf(data, size, "%04X", 0x1EA5);
            return 0;
        case kPara: {
            int d = extra2 % 10;
            if (d > 4) d = 0;
            const double scaled = std::trunc(value * std::pow(10.0, d));
            // Eight hexadecimal digits: a signed 32-bit value below 0, an unsigned one above.
            if (!finite) return drv::RefuseNonFiniteValue(port, value);
            if (!(scaled >= -2147483648.0 && scaled <= 4294967295.0)) {
                return drv::RefuseTooLong(port, "PARA Value", drv::TruncToInt64(scaled), 4294967295LL);
            }
            std::snprintf(data, size, "00%c%c%08X", extra2 < 10 ? '3' : '0', d == 0 ? '0' : static_cast<char>('0' + d + 1),
                          static_cast<uint32_t>(static_cast<int64_t>(scaled)));
            return 0;
        }
        case kGpara:
            if (!finite || ((whole < 0 || whole > 5) && whole != 11)) return RangeError(port, "0 ~ 5 or 0Bh(11)");
            std::snprintf(data, size, "%04X", unsigned16);
            return 0;
        case kMode:
            if (!finite || ((whole < 0 || whole > 2) && whole != 4)) return RangeError(port, "0 ~ 2 or 4");
            std::snprintf(data, size, "%04X", unsigned16);
            return 0;
        case kIoI: case kIoT: case kIoS:
            if (!finite) return drv::RefuseNonFiniteValue(port, value);
            std::snprintf(data, size, "%08X", static_cast<uint32_t>(whole));
            return 0;
        case kTvel:
            if (!finite || whole < 0 || whole > 0x7FFF) return RangeError(port, "0 ~ 7FFFh(32767)");
            std::snprintf(data, size, "%04X", static_cast<unsigned>(whole));
            return 0;
        case kTcon: case kTmov:
            if (!finite || whole < 0 || whole > 0x7FFFFFFF) return RangeError(port, "0 ~ 7FFFFFFFh");
            std::snprintf(data, size, "%08X", static_cast<uint32_t>(whole));
            return 0;
        case kTdir:
            if (!finite || (whole != 0 && whole != 1 && whole != 0x100 && whole != 0x101)) {
                return RangeError(port, "0 ~ 1, 100h or 101h");
            }
            std::snprintf(data, size, "%04X", static_cast<unsigned>(whole));
            return 0;
        case kTsto:
            if (!finite || whole < 0 || whole > 2) return RangeError(port, "0 = stop, 1 = go, 2 = clear");
            std::snprintf(data, size, "%s", whole == 1 ? "GO  " : whole == 2 ? "CLR " : "STOP");
            return 0;
        default: return PROTOCOL_BAD_COMMAND;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MelSer I/O J4 Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        int32_t refusal = 0;
        if (!StationCharacter(port, m->station, st->station, refusal)) return refusal;
        uint8_t command = 0;
        ChooseReadCommand(drv::TypeText(m).c_str(), static_cast<uint8_t>(m->startAddress & 0xFF), command,
                          st->dataNumber);
        st->commandCode = command;
        ReplyShape(command, st->dataNumber, st->replyLength, st->form);
        const int32_t length = BuildRequest(port, st->station, command, st->dataNumber, "");
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, drv::PortReply(port), kMinReply, true);
    }
    // Another station's reply is dropped and the response timer starts again.
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, drv::PortReply(port), kMinReply,
                                             drv::AfterDroppedFrame::RestartTimer, SameStation{st->station});
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port);
    if (checked != PROTOCOL_OK) return checked;
    if (port->receivedCount != st->replyLength) {
        SetProtocolErrorText(port, "Received Data Size Too Mismatched. Needed Size = %d, Received Size = %d",
                             st->replyLength, port->receivedCount);
        return PROTOCOL_REPLY_REJECTED;
    }
    StoreReply(port, st, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = kWriteTable.Lookup(extra1 ? extra1 : "", -1);
    if (code < 0) {
        SetProtocolErrorText(port, "Write Command Error. Command = C_STS, PARA, G_PARA, IO_I, IO_I, IO_S, H_ALM, "
                                   "C_ALM,\nI_OFF, DO_BAN, I_REL, DO_REL, MODE, T_VEL, T_CON, T_MOV, T_DIR, T_RUN, "
                                   "T_STO.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // Only a parameter write takes its data number from the address; the other commands have
    // their own and do not read the address.
    int32_t number = 0;
    if (kWriteForms[code].dataNumber < 0) {
        if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
            return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        }
        // The data number is two hexadecimal digits: a larger one would name another parameter.
        if (number > 0xFF) return drv::RefuseTooLong(port, "Data Number", number, 0xFF, PROTOCOL_BAD_ADDRESS);
    }
    char data[16];
    const int32_t refused = WriteData(port, code, value, extra2, data, sizeof data);
    if (refused != 0) return refused;
    int32_t refusal = 0;
    char s = '0';
    if (!StationCharacter(port, station, s, refusal)) return refusal;
    const WriteForm& form = kWriteForms[code];
    st->commandCode = form.command;
    st->dataNumber = static_cast<uint8_t>(form.dataNumber < 0 ? number : form.dataNumber);
    st->station = s;
    const int32_t length = BuildRequest(port, s, form.command, st->dataNumber, data);
    if (length < 0) return -length;
    // Another station's reply is dropped; the write's own timer runs on.
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                                         {.clearInputFirst = true, .minLength = kMinReply},
                                         drv::AfterDroppedFrame::KeepDeadline, SameStation{s});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressHex) {
    return DriverWriteWord(port, station, address, static_cast<double>(value), extra1, extra2, addressHex);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Start Address,", "Buf address,",
                                            "Read Size(MelSer I/O J4 Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

// The rows share the caption columns: the read size under its caption, not indented.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawMethodRow(dc, x, y, m, drv::ColumnLayout::Standard().LastCellInColumn());
}
