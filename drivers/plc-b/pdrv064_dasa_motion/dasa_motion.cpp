// DASA motion controller: every read method and every write is one two-letter command with its
// parameters, some taken from the project's command files "SCAN\CMD_nnnn.TXT".
//
//   request  ENQ, the two letters, the parameters, ETX, BCC
//   reply    ENQ, status ("0" or "4" good), data characters, ETX, BCC
// The BCC is the XOR of everything after the ENQ up to and including the ETX, 03h in place of 0.
// Every complete reply is acknowledged with ACK before it is checked. Bytes before the reply's
// ENQ are dropped when it comes; inside a reply an ENQ is data and the first ETX ends the data.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kEnq = 0x05, kEtx = 0x03, kAckByte = 0x06;
// The end is decided by the per-byte rule below, never by a length.
constexpr int32_t kNoLength = LOCAL_PORT_REPLY_BUFFER + 1;

// Parameters of a command after its two letters.
enum class Params : uint8_t {
    None,
    AxisDigitMod3,        // AC
    NameAxisData,         // BB: name, axis mod 4, 3 or 6 data characters
    AxisData,             // BC, BD: axis mod 4, k x m + 1 data characters
    AxisSecondValue,      // BE: axis mod 10, second mod 2, value mod 3
    ValueMod101,          // CB: "%03d"
    ValueFlag,            // DA, DB, EA: "1" or "0"
    Name,                 // DC
    ValueThreeDigits,     // EB, EC, EG: "%03d"
    AxisDigitName,        // FC: axis mod 10, name
    AxisTwoDigits,        // GA, GB, GE: "%02d"
    AxisSecondFlag,       // GC, GF: "%02d", "%02d", "1" or "0"
};

// Whether a command's parameters are digits of the value's integer (its low 16 bits) or hang on
// its lowest bit; the flags of DA, DB, EA, GC and GF only compare it with 0.
constexpr bool UsesValue(Params p) {
    return p == Params::AxisData || p == Params::AxisSecondValue || p == Params::ValueMod101 ||
           p == Params::ValueThreeDigits;
}

// How a reply's data characters are stored.
enum class Data : uint8_t { Hex, Reals, Number3, Number2, TwoNumbers2, Number2ThenHex, Raw };

struct Command {
    char letters[3];
    Params params;
    Data data;
};

constexpr Command kCommands[] = {
    {"AA", Params::None, Data::Hex},          {"AB", Params::None, Data::Hex},
    {"AC", Params::AxisDigitMod3, Data::Reals}, {"BA", Params::None, Data::Hex},
    {"BB", Params::NameAxisData, Data::Hex},  {"BC", Params::AxisData, Data::Hex},
    {"BD", Params::AxisData, Data::Hex},      {"BE", Params::AxisSecondValue, Data::Hex},
    {"BF", Params::None, Data::Hex},          {"BG", Params::None, Data::Hex},
    {"CA", Params::None, Data::Number3},      {"CB", Params::ValueMod101, Data::Hex},
    {"CC", Params::None, Data::Hex},          {"CD", Params::None, Data::Hex},
    {"CE", Params::None, Data::Number2},      {"CF", Params::None, Data::Hex},
    {"CG", Params::None, Data::Hex},          {"CH", Params::None, Data::Hex},
    {"CI", Params::None, Data::Hex},          {"CJ", Params::None, Data::Hex},
    {"DA", Params::ValueFlag, Data::Number2}, {"DB", Params::ValueFlag, Data::Number2},
    {"DC", Params::Name, Data::Number2},      {"EA", Params::ValueFlag, Data::Hex},
    {"EB", Params::ValueThreeDigits, Data::Hex}, {"EC", Params::ValueThreeDigits, Data::Hex},
    {"ED", Params::None, Data::Number3},      {"EE", Params::None, Data::Hex},
    {"EF", Params::None, Data::Raw},          {"EG", Params::ValueThreeDigits, Data::Hex},
    {"FC", Params::AxisDigitName, Data::Hex}, {"GA", Params::AxisTwoDigits, Data::Number2ThenHex},
    {"GB", Params::AxisTwoDigits, Data::Number2ThenHex}, {"GC", Params::AxisSecondFlag, Data::Hex},
    {"GD", Params::None, Data::TwoNumbers2},  {"GE", Params::AxisTwoDigits, Data::Number2ThenHex},
    {"GF", Params::AxisSecondFlag, Data::Hex},
};

// Texts not in the table behave as AA (their own letters are sent).
const Command& DasaCommandIndex(const char* letters) {
    for (const Command& c : kCommands) {
        if (letters[0] == c.letters[0] && letters[1] == c.letters[1]) return c;
    }
    return kCommands[0];
}

struct PortState {};

// One command as a read method or a write gives it.
struct Request {
    char letters[2];
    int32_t axis;
    uint32_t second;  // the command file number, BE's digit, GC's and GF's second number
    int64_t value;    // as a write gave it, its fraction dropped (a read's 16-bit field as it is)
};

uint8_t DasaBcc(const uint8_t* frame, int32_t from, int32_t upTo) {
    uint8_t x = 0;
    for (int32_t i = from; i <= upTo; ++i) x ^= frame[i];
    return x == 0 ? kEtx : x;
}

char Digit(uint32_t number) { return static_cast<char>('0' + number); }
uint32_t AxisByte(int32_t axis) { return static_cast<uint32_t>(axis) & 0xFF; }

// The data character of one command-file field.
char DataCharacter(const std::string& field) {
    if (field.empty() || field[0] == ' ') return ' ';
    if (field[0] == '+' || field[0] == '-' || field[0] == '.') return field[0];
    const long n = std::strtol(field.c_str(), nullptr, 10);
    return n >= 0 && n <= 9 ? Digit(static_cast<uint32_t>(n)) : ' ';
}

// The first line of a command file, split at its commas (blanks kept: a field starting with one
// means a blank). Fields past the line's end are empty.
class CommandFile {
public:
    // 1, or 2006 with the file's text.
    int32_t Open(LOCAL_PORT_STRUCT* port, uint32_t number) {
        const std::string panel =
            drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, "SCAN\\CMD_%04u.TXT", number);
        std::FILE* f = std::fopen(drv::HostFilePath(panel).c_str(), "rb");
        if (!f) {
            SetProtocolErrorText(port, "Data File Not Exist. Path = %s.", panel.c_str());
            return PROTOCOL_DRIVER_ERROR;
        }
        char line[300];
        const int got = ReadTextLine(f, line, sizeof line);
        std::fclose(f);
        if (got != 1) {
            SetProtocolErrorText(port, "Data Does Not Exist. Path = %s.", panel.c_str());
            return PROTOCOL_DRIVER_ERROR;
        }
        line_ = line;
        return PROTOCOL_OK;
    }
    std::string Next() {
        if (at_ > line_.size()) return {};
        const size_t comma = line_.find(',', at_);
        std::string field = line_.substr(at_, comma == std::string::npos ? std::string::npos : comma - at_);
        at_ = comma == std::string::npos ? line_.size() + 1 : comma + 1;
        return field;
    }
    // The name: exactly 12 characters, cut or filled with blanks.
    void PutName(drv::FrameWriter& f) {
        std::string name = Next();
        name.resize(12, ' ');
        f.Bytes(name.data(), 12);
    }
    // count data characters; the first "." is given on top of them.
    void PutData(drv::FrameWriter& f, int count) {
        bool pointSeen = false;
        for (int i = 0; i < count;) {
            const char c = DataCharacter(Next());
            f.RawByte(static_cast<uint8_t>(c));
            if (c == '.' && !pointSeen) {
                pointSeen = true;
                continue;
            }
            ++i;
        }
    }

private:
    std::string line_;
    size_t at_ = 0;
};

int32_t RefuseField(LOCAL_PORT_STRUCT* port, const char* field, int64_t value, int64_t limit) {
    return drv::RefuseTooLong(port, field, value, limit);
}

// Builds the command in `frame`; answers its length, or -result when it is refused (a command
// file missing or empty, a number its field cannot carry): nothing is then sent.
int32_t BuildDasaCommand(LOCAL_PORT_STRUCT* port, uint8_t* frame, int32_t room, const Request& r) {
    const Command& c = DasaCommandIndex(r.letters);
    drv::FrameWriter f(frame, room);
    f.RawByte(kEnq).RawByte(static_cast<uint8_t>(r.letters[0])).RawByte(static_cast<uint8_t>(r.letters[1]));
    const uint32_t axis = AxisByte(r.axis);
    const auto value = static_cast<uint16_t>(r.value);  // the frame takes the value's low 16 bits
    CommandFile file;
    switch (c.params) {
        case Params::None: break;
        case Params::AxisDigitMod3: f.RawByte(Digit(axis % 3)); break;
        case Params::NameAxisData:
            if (int32_t e = file.Open(port, r.second); e != PROTOCOL_OK) return -e;
            file.PutName(f);
            f.RawByte(Digit(axis % 4));
            file.PutData(f, axis % 4 <= 1 ? 3 : 6);
            break;
        case Params::AxisData: {
            if (int32_t e = file.Open(port, r.second); e != PROTOCOL_OK) return -e;
            f.RawByte(Digit(axis % 4));
            const int k = axis % 4 <= 1 ? 1 : 2, m = (value & 1) ? 60 : 10;
            file.PutData(f, k * m + 1);
            break;
        }
        case Params::AxisSecondValue:
            f.RawByte(Digit(axis % 10)).RawByte(Digit(r.second % 2)).RawByte(Digit(value % 3u));
            break;
        case Params::ValueMod101: f.Decimal(value % 101, 3); break;
        case Params::ValueFlag: f.RawByte(value != 0 ? '1' : '0'); break;
        case Params::Name:
            if (int32_t e = file.Open(port, r.second); e != PROTOCOL_OK) return -e;
            file.PutName(f);
            break;
        case Params::ValueThreeDigits:
            // Three digits carry 0 to 999; a larger value would shift the frame by a character.
            // The limit holds for the value as written: its low 16 bits would pass 65537 as 001.
            if (r.value < 0 || r.value > 999) return -RefuseField(port, "Value", r.value, 999);
            f.Decimal(value, 3);
            break;
        case Params::AxisDigitName:
            if (int32_t e = file.Open(port, r.second); e != PROTOCOL_OK) return -e;
            f.RawByte(Digit(axis % 10));
            file.PutName(f);
            break;
        case Params::AxisTwoDigits:
        case Params::AxisSecondFlag:
            if (r.axis < 0 || r.axis > 99) return -RefuseField(port, "Axis", r.axis, 99);
            f.Decimal(r.axis, 2);
            if (c.params == Params::AxisTwoDigits) break;
            if (r.second > 99) return -RefuseField(port, "Second Parameter", r.second, 99);
            f.Decimal(r.second, 2).RawByte(value != 0 ? '1' : '0');
            break;
    }
    f.RawByte(kEtx);
    f.RawByte(DasaBcc(frame, 1, f.Length() - 1));
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// Two letters from the command text, as they are; a shorter text names no command.
bool TakeLetters(LOCAL_PORT_STRUCT* port, const char* text, Request& r) {
    if (!text || !text[0] || !text[1]) {
        SetProtocolErrorText(port, "DASA Command Error. Command = %s", text ? text : "");
        return false;
    }
    r.letters[0] = text[0];
    r.letters[1] = text[1];
    return true;
}

// Before the ENQ every byte waits (an ENQ drops them); from the ENQ on, the first ETX ends the
// data and the byte after it is the BCC.
drv::ByteVerdict ReplyByte(const uint8_t* a, int32_t count, void*) {
    if (a[0] != kEnq) {
        return a[count - 1] == kEnq ? drv::ByteVerdict::DropLeading(count - 1) : drv::ByteVerdict::Next();
    }
    for (int32_t i = 1; i < count - 1; ++i) {
        if (a[i] == kEtx) return i == count - 2 ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
    }
    return drv::ByteVerdict::Next();
}

constexpr drv::FrameRule kReadRule{.capacity = LOCAL_PORT_REPLY_BUFFER, .onByte = {ReplyByte, nullptr}};
constexpr drv::FrameRule kWriteRule{.capacity = LOCAL_PORT_REPLY_BUFFER, .limitBeforeTimeout = true,
                                    .onByte = {ReplyByte, nullptr}};

void SendAck(LOCAL_PORT_STRUCT* port) {
    const uint8_t ack = kAckByte;
    CallPlcDeviceWriteContinue(&port->device, &ack, 1);
    CallDisplaySendCodeNextLine(port->portNumber);
}

// The reply is acknowledged first, then its frame and status are checked: 1, 1000 or 2006.
int32_t AcknowledgeAndCheck(LOCAL_PORT_STRUCT* port) {
    SendAck(port);
    const uint8_t* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t n = port->receivedCount;
    if (n < 3 || a[0] != kEnq || a[n - 2] != kEtx || a[n - 1] != DasaBcc(a, 1, n - 2)) return PROTOCOL_CODE_BAD;
    switch (a[1]) {
        case '0':
        case '4': return PROTOCOL_OK;
        case '1': SetProtocolErrorText(port, "Communication Protocol Error. Error Code = 0x31"); break;
        case '2': SetProtocolErrorText(port, "Operation Error. Error Code = 0x32"); break;
        case '3': SetProtocolErrorText(port, "UnImplemented Error. Error Code = 0x33"); break;
        default: SetProtocolErrorText(port, "Undefined Error. Error Code = %02X", a[1]); break;
    }
    return PROTOCOL_DRIVER_ERROR;
}

int64_t HexDigitValue(uint8_t c) {
    const int v = drv::HexDigitAnyCase(static_cast<char>(c));
    return v >= 0 ? v : c;
}

// Where the decoded values go: the read method's memory (typed stores), or WORD cells for a
// write. Cells past the memory, or past the 16-bit cell numbers the stores carry, are not
// stored, so a long reply never wraps onto the first cells.
struct Sink {
    LOCAL_PORT_STRUCT* port;
    const SCAN_METHOD_STRUCT* method;  // null: WORD cells of a write
    int32_t first;

    int32_t Limit() const {
        int32_t count = port->wordCount;
        if (method) {
            switch (method->dataType) {
                case DATA_TYPE_FLOAT: count = port->floatCount; break;
                case DATA_TYPE_DWORD: count = port->dwordCount; break;
                case DATA_TYPE_STRING: count = port->stringCount; break;
                case DATA_TYPE_DOUBLE: count = port->doubleCount; break;
                case DATA_TYPE_INT64: count = port->int64Count; break;
                default: break;
            }
        }
        return count < 0x10000 ? count : 0x10000;
    }
    void Integer(int32_t i, int64_t v) const {
        const int64_t cell = int64_t{first} + i;
        if (cell < 0 || cell >= Limit()) return;
        if (method) PokeValueFromInt64(port, method, static_cast<int32_t>(cell), v);
        else PokeWord(port, static_cast<int32_t>(cell), static_cast<uint16_t>(v));
    }
    void Real(int32_t i, double v) const {
        const int64_t cell = int64_t{first} + i;
        if (cell < 0 || cell >= Limit()) return;
        if (method) PokeValueFromDouble(port, method, static_cast<int32_t>(cell), v);
        else PokeWord(port, static_cast<int32_t>(cell), drv::WrapToU16(v));
    }
};

// The data characters (from index 2, n - 4 of them) decoded by the command's reply kind. A
// number whose characters the reply does not hold is not stored.
void StoreCommandReply(const Sink& out, const Command& c, int32_t axis, LOCAL_PORT_STRUCT* port) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(port->replyBuffer) + 2;
    const int32_t n = port->receivedCount - 4;
    auto number = [&](int32_t at, int width) { return drv::ParseLongField(reinterpret_cast<const char*>(d + at), width); };
    switch (c.data) {
        case Data::Hex:
            for (int32_t i = 0; i < n; ++i) out.Integer(i, HexDigitValue(d[i]));
            break;
        case Data::Raw:
            for (int32_t i = 0; i < n; ++i) out.Integer(i, d[i]);
            break;
        case Data::Number3:
            if (n >= 3) out.Integer(0, number(0, 3));
            break;
        case Data::Number2:
            if (n >= 2) out.Integer(0, number(0, 2));
            break;
        case Data::TwoNumbers2:
            if (n >= 2) out.Integer(0, number(0, 2));
            if (n >= 4) out.Integer(1, number(2, 2));
            break;
        case Data::Number2ThenHex:
            if (n < 2) break;
            out.Integer(0, number(0, 2));
            for (int32_t i = 2; i < n; ++i) out.Integer(i - 1, HexDigitValue(d[i]));
            break;
        case Data::Reals: {
            const int32_t reals = n / 10;
            for (int32_t i = 0; i < reals; ++i) {
                char text[11];
                std::memcpy(text, d + 10 * i, 10);
                text[10] = '\0';
                out.Real(i, std::strtod(text, nullptr));
            }
            if (AxisByte(axis) % 3 == 2 && 10 * reals < n) out.Integer(reals, d[10 * reals]);
            break;
        }
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DASA Motion Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    Request r{{0, 0}, method->startAddress, method->extraParam[0], static_cast<uint16_t>(method->extraParam[1])};
    const auto type = drv::TypeText(method);
    if (!port->readPending && !TakeLetters(port, type.c_str(), r)) return PROTOCOL_BAD_COMMAND;
    int32_t result = drv::ReadStep(port, kReadRule, drv::PortReply(port),
                                   {.frame = port->requestFrame, .minLength = kNoLength, .clearInputFirst = true},
                                   [&](uint8_t* frame, int32_t room) { return BuildDasaCommand(port, frame, room, r); });
    if (result != drv::kFrameComplete) return result;
    result = AcknowledgeAndCheck(port);
    if (result != PROTOCOL_OK) return result;
    StoreCommandReply(Sink{port, method, method->bufferAddress}, DasaCommandIndex(type.c_str()), method->startAddress,
                      port);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    int32_t axis = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), axis)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    Request r{{0, 0}, axis, extra2, drv::TruncToInt64(value)};
    if (!TakeLetters(port, extra1, r)) return PROTOCOL_BAD_COMMAND;
    // A NaN or an infinity has no integer for the parameters taken from the value.
    if (!std::isfinite(value) && UsesValue(DasaCommandIndex(r.letters).params)) {
        return drv::RefuseNonFiniteValue(port, value);
    }
    const int32_t length = BuildDasaCommand(port, port->requestFrame, LOCAL_PORT_REQUEST_FRAME, r);
    if (length < 0) return -length;
    int32_t result = drv::Exchange(port, port->requestFrame, length, kWriteRule, drv::PortReply(port),
                                   {.clearInputFirst = true, .minLength = kNoLength});
    if (result != drv::kFrameComplete) return result;
    result = AcknowledgeAndCheck(port);
    if (result != PROTOCOL_OK) return result;
    StoreCommandReply(Sink{port, nullptr, axis}, DasaCommandIndex(r.letters), axis, port);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char* addressHex) {
    return DriverWriteWord(port, station, address, value, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          " Station,  Read DataType,  Read Address,  Buf Address,  Read Size (DASA Motion Controller)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 9, 23, 34, 47}});
}
