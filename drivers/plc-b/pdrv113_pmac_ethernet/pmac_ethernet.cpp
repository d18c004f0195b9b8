// Delta Tau PMAC motion controllers over Ethernet: the controller's ASCII on-line commands
// (P100,10 lists ten P variables, P100=12.5 sets one) inside its 8-byte Ethernet command header,
// on the byte stream of a host port. The answer is ASCII, one value per CR-ended line, closed by
// ACK (06h).
//
//   packet   40 BF 00 00 00 00 lengthH lengthL command text
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kArea = 1500;  // transmit and receive areas
constexpr int32_t kLastVariable = 8191;
constexpr int32_t kMaxReadSize = 100;
constexpr int kMaxBlockValues = 10;
constexpr uint8_t kAck = 0x06;

struct PortState {
    drv::ReplyBuffer<kArea> reply;
    uint8_t tx[kArea] = {};
};

// Complete once at least one byte is in and the last is ACK.
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Terminator(kAck), .capacity = kArea};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The variable letter a text begins with, or 0.
char VariableLetter(const char* text) {
    const char c = text ? Upper(text[0]) : '\0';
    return (c == 'P' || c == 'Q' || c == 'M' || c == 'I') ? c : '\0';
}

// Variable numbers go out in decimal without leading zeros; the controller has no variable past
// 8191.
std::string Number(int32_t n) { return std::to_string(n > kLastVariable ? 0 : n); }

// A value as the controller takes it: at most 12 characters, trailing zeros and a bare decimal
// point dropped (12.5, 0, -1, 7654321.125). Cutting to 12 characters costs fraction digits only:
// a value whose whole part needs more (or one that is not a number) answers false and is not
// sent, since the controller would take another number.
bool FormatPmacValue(double value, std::string& out) {
    if (!std::isfinite(value)) return false;
    char text[50];
    std::snprintf(text, sizeof text, "%12.10f", value);
    std::string s = text;
    const size_t first = s.find_first_not_of(' ');
    s = first == std::string::npos ? "0" : s.substr(first);
    const size_t point = s.find('.');
    if (point != std::string::npos) {
        while (s.size() > point + 1 && s.back() == '0') s.pop_back();
        if (s.size() == point + 1) s.pop_back();
        if (s.empty()) s = "0";
    }
    if (s.size() > 12) {
        const size_t whole = point == std::string::npos ? s.size() : point;
        if (whole > 12) return false;
        s.resize(s[11] == '.' ? 11 : 12);
    }
    out = s;
    return true;
}

int32_t RefuseValue(LOCAL_PORT_STRUCT* port, double value) {
    SetProtocolErrorText(port, "Write Value Range Error. The value %g does not fit 12 characters.", value);
    return PROTOCOL_REPLY_REJECTED;
}

// The packet of a command text in the transmit area; its length, or -2003 when it does not fit.
int32_t BuildPacket(PortState* st, const std::string& command) {
    drv::FrameWriter f(st->tx, kArea - 1);
    f.RawByte(0x40).RawByte(0xBF).Word(0).Word(0).Word(static_cast<uint32_t>(command.size()));
    f.Bytes(command.data(), static_cast<int32_t>(command.size()));
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

std::string ReadCommand(char letter, int32_t first, int32_t count) {
    return std::string(1, letter) + Number(first) + "," + Number(count);
}

int32_t RefuseShortReply(LOCAL_PORT_STRUCT* port, int32_t n) {
    SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 2", n);
    return PROTOCOL_REPLY_REJECTED;
}

// The answer's lines without the ACK: fields split at CR, leading blanks skipped, at most 18
// characters of a line used.
class ReplyLines {
public:
    explicit ReplyLines(const PortState* st) {
        std::string text(reinterpret_cast<const char*>(st->reply.bytes), static_cast<size_t>(st->reply.count - 1));
        tokens_.Set(text.c_str());
        tokens_.SetSeparator('\r');
    }
    bool Next(char (&line)[19]) {
        if (tokens_.IsEnd()) return false;
        tokens_.GetToken(line, sizeof line);
        return true;
    }

private:
    CommaBlockString tokens_;
};

// Stores each line's value at bufferAddress + i into every numeric memory, no more lines than the
// method asked variables for: a longer answer cannot spill into the cells of other methods.
void StoreReplyLines(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    if (st->reply.count <= 2) return;
    ReplyLines lines(st);
    char line[19];
    for (int32_t i = 0; i < m->readSize && lines.Next(line); ++i) {
        PokeWordDwordFloatDoubleInt64FromDouble(port, m->bufferAddress + i, std::strtod(line, nullptr));
    }
}

// Sends the packet and waits in the call for the ACK-ended answer; only a block write clears the
// input first.
int32_t Exchange(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length, int32_t timeoutSec, bool clearFirst = false) {
    if (length < 0) return -length;
    return drv::Exchange(port, st->tx, length, kReplyRule, st->reply.State(),
                         {.clearInputFirst = clearFirst, .timeoutSec = timeoutSec});
}

int32_t RefuseLetter(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Please Input Write Command(Extra2). Command = P, Q, M, I");
    return PROTOCOL_REPLY_REJECTED;
}

// The variable's present value, for a bit write: its first answer line read as an integer.
int32_t ReadValueForBit(LOCAL_PORT_STRUCT* port, PortState* st, char letter, int32_t address, uint32_t& value) {
    int32_t r = Exchange(port, st, BuildPacket(st, ReadCommand(letter, address, 1)), port->readTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    if (st->reply.count < 2) return RefuseShortReply(port, st->reply.count);
    if (st->reply.count <= 2) {
        SetProtocolErrorText(port, "Received Data Size too Short. Need Size >= 3. Recv Size <= 2");
        return PROTOCOL_REPLY_REJECTED;
    }
    ReplyLines lines(st);
    char line[19] = "";
    if (!lines.Next(line) || line[0] == '\0') {
        SetProtocolErrorText(port, "Received Data Format Error.");
        return PROTOCOL_REPLY_REJECTED;
    }
    value = static_cast<uint32_t>(std::strtol(line, nullptr, 10));
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, const char* extra1, int32_t address, double value, int32_t bit,
                         bool bitMode) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char letter = VariableLetter(extra1);
    if (!letter) return RefuseLetter(port);
    if (address < 0 || address > kLastVariable) {
        SetProtocolErrorText(port, "Write Address Input Error. Address = 0 ~ 8191");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (bitMode) {
        uint32_t current = 0;
        const int32_t r = ReadValueForBit(port, st, letter, address, current);
        if (r != PROTOCOL_OK) return r;
        // The other bits, the upper half included, are written back as they were read.
        const uint32_t mask = 1u << bit;
        value = static_cast<double>(value != 0 ? (current | mask) : (current & ~mask));
    }
    std::string text;
    if (!FormatPmacValue(value, text)) return RefuseValue(port, value);
    const int32_t r = Exchange(port, st, BuildPacket(st, std::string(1, letter) + Number(address) + "=" + text),
                               port->writeTimeoutSec);
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

// The values of a block, by its element type; false for a type the controller's variables do not
// take.
bool BlockValues(const uint8_t* block, int32_t bytes, uint8_t type, double (&values)[kMaxBlockValues], int& count) {
    int32_t size = 0;
    switch (type) {
        case BLOCK_WRITE_USHORT: size = 2; break;
        case BLOCK_WRITE_UINT: case BLOCK_WRITE_FLOAT: size = 4; break;
        case BLOCK_WRITE_DOUBLE: size = 8; break;
        default: return false;
    }
    count = static_cast<int>(bytes / size);
    if (count > kMaxBlockValues) count = kMaxBlockValues;
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = block + i * size;
        switch (type) {
            case BLOCK_WRITE_USHORT: values[i] = drv::GetLittleEndianWord(p); break;
            case BLOCK_WRITE_UINT: values[i] = drv::GetLittleEndianDword(p); break;
            case BLOCK_WRITE_FLOAT: values[i] = drv::GetFloat(p, drv::ByteOrder::LittleEndian); break;
            default: values[i] = drv::GetDouble(p, drv::ByteOrder::LittleEndian); break;
        }
    }
    return true;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Delta TAU PMAC Ethernet"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Memory,", "start address,", "buf address,",
                                            "read Size(Delta TAU PMAC Ethernet)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        // The method keeps the size it is read with.
        if (m->readSize < 1) drv::StoreMethodField(m->readSize, 1);
        if (m->readSize > kMaxReadSize) drv::StoreMethodField(m->readSize, kMaxReadSize);
        const int32_t first = m->startAddress & 0xFFFF;
        if (first + m->readSize > kLastVariable) {
            SetProtocolErrorText(port, "Write Address Input Error. Address + size = 0 ~ 8191");
            return PROTOCOL_REPLY_REJECTED;
        }
        const char letter = VariableLetter(drv::TypeText(m).c_str());
        const int32_t length = BuildPacket(st, ReadCommand(letter ? letter : 'P', first, m->readSize));
        drv::StartRead(port, st->tx, length, st->reply.State(), 1);
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, st->reply.State());
    if (r != drv::kFrameComplete) return r;
    if (st->reply.count < 2) return RefuseShortReply(port, st->reply.count);
    StoreReplyLines(port, st, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    int32_t variable = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), variable)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, extra1, variable, value, 0, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    int32_t variable = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), variable, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, extra1, variable, value, bit, true);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char letter = VariableLetter(extra1);
    if (!letter) return RefuseLetter(port);
    double values[kMaxBlockValues] = {};
    int n = 0;
    if (!block || !BlockValues(static_cast<const uint8_t*>(block), count, blockType, values, n)) {
        SetProtocolErrorText(port, "BLOCK Write Array Type Error. Need Array Type = ushort, uint, float, double.");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (n < 1) {
        SetProtocolErrorText(port, "BLOCK Write Array Size < 1. Input Write Data(size >= 1).");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (address < 0 || address + n - 1 > kLastVariable) {
        SetProtocolErrorText(port, "Write Address Input Error. Address = 0 ~ 8191 - Write Data Size.");
        return PROTOCOL_REPLY_REJECTED;
    }
    std::string command;
    for (int i = 0; i < n; ++i) {
        std::string text;
        if (!FormatPmacValue(values[i], text)) return RefuseValue(port, values[i]);
        if (i > 0) command += '\r';
        command += std::string(1, letter) + Number(address + i) + "=" + text;
    }
    const int32_t r = Exchange(port, st, BuildPacket(st, command), port->writeTimeoutSec, true);
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}
