// BETA LaserMike diameter gauge: one-letter and three-character ASCII queries answered by a
// number ended by CR, or by a fixed-length record that begins with '$' or '!' (14 bytes) or '#'
// (24 bytes). With the query "CONT" nothing is sent and the gauge's own output is taken. Writes
// send the gauge's command characters (most with a five-digit value), or run a query whose answer
// goes into WORD memory from the write address.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/text_number.h"
#include "drivers/framework/driver.h"
#include "platform/ascii.h"

namespace {

constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
constexpr int32_t kContinuous = 0;
constexpr int32_t kFirstBracketQuery = 20;
constexpr int32_t kOtherQuery = 46;
constexpr int32_t kShortRecord = 14, kLongRecord = 24;

struct PortState {};

// The three-character queries, codes 20 to 45 in this order.
constexpr const char* kBracketQueries[] = {
    "(A)", "(B)", "(C)", "(E)", "(F)", "(J)", "(K)", "(L)", "(M)", "(Z)",  // 20..29
    "{C}", "{F}", "{K}", "{L}", "{M}", "{N}", "{O}", "{P}",                // 30..37
    "|A|", "|B|", "|C|", "|D|", "|E|", "|F|", "|G|", "|J|"};               // 38..45

// The write commands: a bare character, or with the value as five digits.
struct WriteCommand {
    const char* text;
    bool withValue;
};
constexpr WriteCommand kWriteCommands[] = {
    {"H", false},   {">", false},   {"!", false},   {"I", false},   {"k", true},    {"m", true},
    {"n", true},    {"o", true},    {"p", true},    {"q", true},    {"s", true},    {"(a)", true},
    {"(e)", true},  {"(f)", true},  {"(j)", true},  {"(k)", true},  {"(l)", true},  {"(m)", true},
    {"(z)", true},  {"|a|", true},  {"|b|", true},  {"|c|", true},  {"|d|", true},  {"|e|", true},
    {"|f|", true},  {"|g|", true},  {"|j|", true}};

int32_t QueryCode(const char* text) {
    if (std::strlen(text) >= 4) {
        bool cont = true;
        for (int i = 0; i < 4; ++i) cont = cont && plat::AsciiUpper(text[i]) == "CONT"[i];
        if (cont) return kContinuous;
    }
    const char c = text[0];
    if ((c >= 'A' && c <= 'G') || (c >= 'J' && c <= 'Q')) return c - 'A' + 1;
    if (c == 'S') return 18;
    if (c == 'V') return 19;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kBracketQueries)); ++i) {
        if (std::strncmp(text, kBracketQueries[i], 3) == 0) return kFirstBracketQuery + i;
    }
    return kOtherQuery;
}

const WriteCommand* WriteCommandOf(const char* text) {
    for (const WriteCommand& w : kWriteCommands) {
        if (std::strncmp(text, w.text, std::strlen(w.text)) == 0) return &w;
    }
    return nullptr;
}

// The query frame (none for CONT): its character(s) and CR. Answers the length.
int32_t BuildQuery(uint8_t* frame, const char* text, int32_t code) {
    if (code == kContinuous) return 0;
    if (code < kFirstBracketQuery) {
        frame[0] = static_cast<uint8_t>(text[0]);
        frame[1] = kCr;
        return 2;
    }
    if (code == kOtherQuery) {
        frame[0] = 'A';
        frame[1] = kCr;
        return 2;
    }
    std::memcpy(frame, text, 3);
    frame[3] = kCr;
    return 4;
}

// A record by its marker, else a line ended by CR (at least two bytes).
int32_t AnswerLength(const uint8_t* a, int32_t count, void*) {
    if (a[0] == '$' || a[0] == '!') return kShortRecord;
    if (a[0] == '#') return kLongRecord;
    return a[count - 1] == kCr ? count : -1;
}

constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::LengthFrom(2, AnswerLength)};

bool IsRecord(const uint8_t* a) { return a[0] == '$' || a[0] == '!' || a[0] == '#'; }

// n characters (1 to 9) read as a decimal integer; 0 for any other count.
int32_t TextToLong(const uint8_t* text, int32_t n) {
    if (n < 1 || n > 9) return 0;
    char field[10] = {};
    std::memcpy(field, text, static_cast<size_t>(n));
    return static_cast<int32_t>(textnum::ReadDecimal(field));
}

// The cells of a record from its first: {offset, width}; width 0 is the byte itself.
struct RecordField {
    int32_t offset, width;
};
constexpr RecordField kShortFields[] = {{1, 0}, {2, 5}, {7, 1}, {8, 3}, {13, 0}};
constexpr RecordField kLongFields[] = {{1, 0}, {2, 5}, {7, 5}, {12, 5}, {17, 1}, {18, 3}, {23, 0}};

// Calls store(cell, value) for each field of a complete record whose CR LF stand before its last
// byte; a record without them stores nothing.
template <typename Store>
void ForEachRecordField(const uint8_t* a, int32_t count, int32_t first, Store store) {
    if (a[count - 3] != kCr || a[count - 2] != kLf) return;
    const bool isLong = count == kLongRecord;
    const RecordField* fields = isLong ? kLongFields : kShortFields;
    const int32_t n = isLong ? 7 : 5;
    // The stores take 16-bit cells: a field whose cell would pass 65535 is left out rather than
    // landing on cell 0 and those after it.
    for (int32_t i = 0; i < n && first + i <= 0xFFFF; ++i) {
        const RecordField& f = fields[i];
        store(first + i, f.width == 0 ? a[f.offset] : TextToLong(a + f.offset, f.width));
    }
}

// The number of a line answer: after the query letter for codes below 20, else the whole line.
int32_t LineNumber(const uint8_t* a, int32_t count, int32_t code) {
    return code < kFirstBracketQuery ? TextToLong(a + 1, count - 2) : TextToLong(a, count - 1);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "BETA LASERMIKE Diameter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const auto text = drv::TypeText(method);
    const int32_t code = QueryCode(text.c_str());
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t length = BuildQuery(port->requestFrame, text.c_str(), code);
        if (length == 0) {
            CallPlcDeviceClear(&port->device);
            return drv::StartListening(port, reply, 2);
        }
        return drv::StartRead(port, port->requestFrame, length, reply, 2, true);
    }
    // The gauge's own output may pause: a quiet CONT read is not a failure.
    drv::Deadline deadline = drv::PortReadDeadline(port);
    deadline.Answering(code == kContinuous ? PROTOCOL_OK : PROTOCOL_TIMEOUT);
    int32_t r = drv::CollectReply(port, kAnswerRule, reply, deadline);
    if (r != drv::kFrameComplete) return r;
    const uint8_t* a = reply.area;
    const int32_t count = *reply.count;
    // Readings are stored signed; a negative reading keeps its sign in every memory.
    if (IsRecord(a)) {
        ForEachRecordField(a, count, method->bufferAddress,
                           [&](int32_t cell, int32_t v) { PokeValueFromInt64(port, method, cell, v); });
    } else {
        PokeValueFromInt64(port, method, method->bufferAddress, LineNumber(a, count, code));
    }
    return PROTOCOL_OK;
}

namespace {

// The device is emptied before the command is judged, so a refused write has cleared it too.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, double value, const char* command) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    const char* text = command ? command : "";
    const int32_t code = QueryCode(text);
    const drv::ReplyState reply = drv::PortReply(port);

    if (code == kOtherQuery) {
        const WriteCommand* w = WriteCommandOf(text);
        if (!w) {
            SetProtocolErrorText(port, "Write Command Error. Command = H, >, !, I, k, m, n, o, p, q, s, ...");
            return PROTOCOL_DRIVER_ERROR;
        }
        // The five characters hold the value as written, its fraction dropped: its low 32 bits
        // would send 2^32 + 100 as 00100, and a value that is no number has no digits (it went
        // out as 00000).
        if (w->withValue && !std::isfinite(value)) {
            SetProtocolErrorText(port, "Write Value Range Error. Command = %s, Value = %g, Range = -9999 ~ 99999",
                                 w->text, value);
            return PROTOCOL_DRIVER_ERROR;
        }
        const int64_t v = drv::TruncToInt64(value);
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        f.Text(w->text);
        // The gauge takes five characters: a value they cannot carry is refused unsent instead of
        // widening the field into a command the gauge reads otherwise.
        if (w->withValue) f.Decimal(v, 5);
        const int32_t length = f.RawByte(kCr).Length();
        if (!f.Ok()) {
            SetProtocolErrorText(port, "Write Value Range Error. Command = %s, Value = %lld, Range = -9999 ~ 99999",
                                 w->text, static_cast<long long>(v));
            return PROTOCOL_DRIVER_ERROR;
        }
        drv::SendFrame(port, port->requestFrame, length);
        drv::ResetReply(reply, 2);
        return PROTOCOL_OK;
    }

    // A query: its answer goes into WORD memory from the cell the address names as typed, a
    // 16-bit cell (past 65535 the store would land on another).
    int32_t cell = 0;
    if (int32_t r = drv::TypedWriteAddress(port, address, 0xFFFF, cell); r != PROTOCOL_OK) return r;
    const int32_t length = BuildQuery(port->requestFrame, text, code);
    if (length > 0) drv::SendFrame(port, port->requestFrame, length);
    int32_t r = drv::AwaitReply(port, kAnswerRule, reply, {.minLength = 2});
    if (r != drv::kFrameComplete) return r;
    const uint8_t* a = reply.area;
    const int32_t count = *reply.count;
    if (IsRecord(a)) {
        ForEachRecordField(a, count, cell, [&](int32_t at, int32_t v) { PokeWord(port, at, static_cast<uint16_t>(v)); });
    } else {
        PokeWord(port, cell, static_cast<uint16_t>(LineNumber(a, count, code)));
    }
    return PROTOCOL_OK;
}

}  // namespace

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, address, static_cast<double>(value), extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, address, value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "Station, MemoryType, Read Address, Buf Address, Read Size (BETA LASERMIKE Diameter)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 12, 21, 33, 45}});
}
