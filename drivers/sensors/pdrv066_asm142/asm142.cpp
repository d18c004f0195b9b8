// ASM 142 helium leak detector over its ASCII remote-control protocol. The detector has no
// station address:
//
//   query    "?" mnemonic CR         answer  text CR, fields at fixed character positions
//   command  "!" mnemonic CR         answer  ACK (06h)
//
// A read stores the whole answer text as STRING and then the fields its query carries as
// numbers. A write's text names a command, or is sent as it stands when it names none.
#include <cctype>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kAck = 0x06;
constexpr int32_t kFirstTextQuery = 23;  // queries from here on are built from the type text
constexpr size_t kTextQueryCharacters = 6;

struct PortState {
    int32_t code = 0;  // the query or command in progress
};

// Longer mnemonics go before the shorter ones they begin with.
constexpr drv::Keyword kQueries[] = {
    {"CY", 0},   {"HV", 1},   {"LE2", 3},  {"LE", 2},   {"P1", 4},   {"P2", 5},   {"PE", 6},   {"RE", 7},
    {"S1H", 9},  {"S1S", 10}, {"S1", 8},   {"SN", 11},  {"ST", 12},  {"TR", 13},  {"AC3", 15}, {"ACA", 16},
    {"AC", 14},  {"AEH", 17}, {"AES", 18}, {"FE", 19},  {"GZ", 20},  {"TE", 21},  {"TIC", 22}, {"CH", 23},
    {"DA", 24},  {"MD", 25},  {"PW", 26},  {"SP", 27},  {"TIA", 29}, {"TIM", 30}, {"TI", 28},  {"UN", 31},
    {"VT", 32},  {"CF", 33},  {"FM", 34},  {"IE1", 36}, {"IE2", 37}, {"IE", 35},  {"SC", 38},  {"SW", 39},
    {"VO1", 41}, {"VO2", 42}, {"VO", 40},  {"ZE", 43},  {"AK", 44},  {"CO", 45},  {"FC", 46},  {"RS", 47},
    {"VE", 48},  {"ER", 49},  {"MCC", 50}, {"MC0", 51}, {"MC1", 52}, {"T1M", 54}, {"T1", 53},  {"V1", 55},
    {"WA", 56},  {"AA", 57},  {"SO", 58},  {"SY", 59},  {"AZ", 60},  {"ZR", 61},  {"CA", 62},  {"ME", 63},
};
constexpr drv::KeywordTable kQueryTable(kQueries, drv::KeywordCase::IgnoreCase);

constexpr int32_t kFreeCommand = 77;
constexpr drv::Keyword kCommands[] = {
    {"AC", 64}, {"AE", 65}, {"AK", 66}, {"AS", 67}, {"CT", 68}, {"DE", 69}, {"RE", 70},
    {"SU", 71}, {"SW", 72}, {"VE", 73}, {"VS", 74}, {"WA", 75}, {"XO", 76},
};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

constexpr drv::FrameRule kAnswer{.end = drv::EndRule::Terminator('\r')};
// A write is answered by ACK alone; a NAK or any other byte is passed over until the time-out.
constexpr drv::FrameRule kAckRule{.start = drv::StartFilter::Byte(kAck), .end = drv::EndRule::Fixed()};

// The text goes out as one line: "?" or "!" is put before it by the caller, CR after it. A CR or
// LF in it would split the line and is refused unsent, with `splitResult` (2003 for a query, 2007
// for a command: the results each may give).
int32_t SendLine(LOCAL_PORT_STRUCT* port, const std::string& text, int32_t splitResult) {
    if (!proc::IsOneLine(text.c_str())) return -proc::RefuseSplitLine(port, splitResult);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(text.c_str()).RawByte('\r');
    if (!f.Ok()) {
        return -drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(text.size()),
                                   LOCAL_PORT_REQUEST_FRAME - 1);
    }
    return f.Length();
}

// "?" and the mnemonic; the later queries take up to six characters of the type text instead, so
// a query the table does not name (CH1) still reaches the detector.
std::string QueryText(const char* type, int32_t& code) {
    const drv::Keyword* query = kQueryTable.Find(type);
    code = query ? query->code : 0;
    std::string text = "?";
    if (code < kFirstTextQuery) return text + (query ? query->text : kQueries[0].text);
    for (size_t i = 0; i < kTextQueryCharacters && type[i]; ++i) {
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(type[i])));
    }
    return text;
}

// The answer text T, held as characters counted from 0, and the stores of its fields.
class Fields {
public:
    Fields(LOCAL_PORT_STRUCT* port, int32_t base, std::string text) : port_(port), base_(base), t_(std::move(text)) {}

    // N(a,k): k characters from a as a decimal integer, kept as an unsigned 32-bit value.
    void Number(int32_t cell, size_t a, size_t k) {
        if (!Holds(a, k)) return;
        Put(cell, static_cast<uint32_t>(Decimal(a, k)));
    }
    // E(a): mantissa of three characters times ten to the power of the next three.
    void Exponent(int32_t cell, size_t a) {
        if (!Holds(a, 6)) return;
        const double value = static_cast<double>(Decimal(a, 3)) * Power10(Decimal(a + 3, 3));
        if (proc::CellInRange(base_ + cell)) PokeWordDwordFloatDoubleFromDouble(port_, base_ + cell, value);
    }
    // The letter at a looked up in `letters` (case as given): its index, else the list's length.
    void Letter(int32_t cell, size_t a, const char* letters) {
        if (!Holds(a, 1)) return;
        const char* at = std::strchr(letters, t_[a]);
        Put(cell, at && t_[a] ? static_cast<uint32_t>(at - letters) : static_cast<uint32_t>(std::strlen(letters)));
    }
    // F(a): 'D' 0, 'E' 1, any other 2.
    void Flag(int32_t cell, size_t a) { Letter(cell, a, "DE"); }
    void Put(int32_t cell, uint32_t value) {
        if (proc::CellInRange(base_ + cell)) PokeWordDwordFloatDoubleFromDword(port_, base_ + cell, value);
    }
    bool Holds(size_t a, size_t k) const { return a + k <= t_.size(); }
    const std::string& Text() const { return t_; }

private:
    int64_t Decimal(size_t a, size_t k) const { return textnum::ReadDecimal(t_.substr(a, k).c_str()); }
    static double Power10(int64_t e) {
        double p = 1.0;
        for (int64_t i = 0; i < (e < 0 ? -e : e); ++i) p *= 10.0;
        return e < 0 ? 1.0 / p : p;
    }

    LOCAL_PORT_STRUCT* port_;
    int32_t base_;
    std::string t_;
};

void StoreFields(Fields& f, int32_t code) {
    switch (code) {
        case 0: {  // CY: the cycle state by its two letters
            if (!f.Holds(0, 2)) return;
            static const char* const kStates[] = {"ST", "CZ", "CO", "CL", "HV", "SN", "DP"};
            uint32_t state = 7;
            for (uint32_t i = 0; i < 7; ++i) {
                if (strncasecmp(f.Text().c_str(), kStates[i], 2) == 0) {
                    state = i;
                    break;
                }
            }
            f.Put(0, state);
            return;
        }
        case 1: case 11: case 57: f.Exponent(0, 0); f.Flag(1, 6); return;
        case 2: f.Exponent(0, 0); f.Letter(1, 6, "CR"); return;
        case 3: case 4: case 5: case 6: case 8: case 9: case 10: case 15: case 17: case 18: f.Exponent(0, 0); return;
        case 7: case 14: case 32: case 44: case 60: case 61: f.Flag(0, 0); return;
        case 12: f.Number(0, 0, 5); return;
        case 13: f.Exponent(0, 0); f.Number(1, 6, 5); f.Exponent(2, 11); return;
        case 16: f.Flag(0, 0); f.Number(1, 1, 5); f.Number(2, 6, 5); return;
        case 19:
            f.Exponent(0, 0); f.Number(1, 6, 1); f.Number(2, 7, 1); f.Number(3, 8, 4); f.Number(4, 12, 2);
            return;
        case 20: case 31: case 39: case 46: case 47: case 53: f.Number(0, 0, 1); return;
        case 21: f.Number(0, 0, 2); f.Letter(1, 2, "VS"); return;
        case 22: case 24: case 28: case 29: case 30: case 48:
            f.Number(0, 0, 2); f.Number(1, 2, 2); f.Number(2, 4, 2);
            return;
        case 23: f.Number(0, 0, 5); f.Number(1, 5, 5); f.Number(2, 10, 5); return;
        case 33: case 50: f.Exponent(0, 0); f.Exponent(1, 6); return;
        case 34: f.Number(0, 0, 1); f.Number(1, 1, 1); f.Number(2, 2, 3); return;
        case 35: case 36: case 37: case 40: case 41: case 42: case 43: f.Number(0, 0, 3); return;
        case 38: f.Number(0, 0, 1); f.Number(1, 1, 1); f.Number(2, 2, 1); return;
        case 45: {
            f.Number(0, 0, 1);
            f.Number(1, 1, 1);
            if (f.Holds(2, 1)) {
                const int c = std::toupper(static_cast<unsigned char>(f.Text()[2]));
                f.Put(2, c == 'N' ? 0 : c == 'O' ? 1 : c == 'E' ? 2 : 3);
            }
            f.Number(3, 3, 1);
            return;
        }
        case 49: case 56:
            f.Number(0, 0, 1);
            for (int32_t i = 0; i < 10; ++i) f.Number(1 + i, 1 + 4 * static_cast<size_t>(i), 4);
            return;
        case 51: case 52: f.Number(0, 0, 5); f.Number(1, 5, 5); return;
        case 54: f.Number(0, 0, 5); f.Number(1, 5, 2); return;
        case 55: f.Number(0, 0, 5); f.Flag(1, 5); return;
        case 58: case 59: f.Number(0, 0, 1); f.Flag(1, 1); return;
        case 62: f.Flag(0, 0); f.Flag(1, 1); f.Number(2, 2, 4); f.Number(3, 6, 4); return;
        case 63: f.Letter(0, 0, "AME"); f.Flag(1, 1); f.Number(2, 2, 2); f.Number(3, 4, 2); f.Exponent(4, 6); return;
        default: return;  // MD, PW, SP: the text only
    }
}

// The answer without its CR, from its first printable character on.
void StoreAnswer(LOCAL_PORT_STRUCT* port, int32_t code, int32_t base, const uint8_t* a, int32_t n) {
    int32_t from = 0;
    const int32_t end = n - 1;
    while (from < end && (a[from] < 0x20 || a[from] >= 0x80)) ++from;
    if (from >= end) return;
    Fields fields(port, base, std::string(reinterpret_cast<const char*>(a + from), static_cast<size_t>(end - from)));
    PokeString(port, base, fields.Text().c_str());
    StoreFields(fields, code);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const std::string text = extra1 ? extra1 : "";
    if (text.empty()) {
        SetProtocolErrorText(port, "Please Input Write Command. Command = \nAC, AE, AK, AS, CT, DE, RE, SU, SW, VE, VS, "
                                   "WA, XO, ...");
        return PROTOCOL_REPLY_REJECTED;
    }
    const drv::Keyword* command = kCommandTable.Find(text.c_str());
    st->code = command ? command->code : kFreeCommand;
    // DE is sent like the other mnemonics, as "!DE".
    const int32_t length = SendLine(port, command ? std::string("!") + command->text : text, PROTOCOL_REPLY_REJECTED);
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kAckRule, drv::PortReply(port));
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ASM 142 Helium Leak Detector"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

// The request and its answer in one call when the answer is there already; otherwise the
// following calls collect it.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const auto type = drv::TypeText(m);
        const std::string query = QueryText(type.c_str(), st->code);
        const int32_t length = SendLine(port, query, PROTOCOL_SIZE_TOO_BIG);
        if (length < 0) return -length;
        drv::StartRead(port, port->requestFrame, length, reply, 2);
    }
    const int32_t r = drv::CollectReply(port, kAnswer, reply);
    if (r != drv::kFrameComplete) return r;
    StoreAnswer(port, st->code, m->bufferAddress, reply.area, *reply.count);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, extra1);
}

// The value is never sent: the write's text is the whole command.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, extra1);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(ASM 142 Helium Leak Detector)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 15, 12, 12, 50));
}
