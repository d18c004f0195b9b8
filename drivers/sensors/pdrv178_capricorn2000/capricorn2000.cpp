// Capricorn 2000 weather stations: "1 XFER" CR puts the station into its transfer mode once, and
// it then sends lines by itself:
//
//   "S," fields ... "," cccc CR LF     cccc: the 16-bit sum of the bytes before it, modulo 10000
//   "W" ddd ss CR LF                   wind direction and speed, no sum
//   "Ready!"                           the station has left the transfer mode
//
// The driver listens; silence is answered 3 up to the option's number of time-outs in a row, the
// next one 1001 and a new "1 XFER". Writes send start, stop or a command of the operator's own
// without waiting for an answer.
#include <cctype>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr int32_t kLineMin = 2;
constexpr int32_t kDefaultSilentLimit = 20;
constexpr int kMostFields = 101;
constexpr size_t kLongestField = 79;
// The transmit area holds 256 bytes: the command and its CR.
constexpr size_t kLongestCommand = LOCAL_PORT_REQUEST_FRAME - 1;

struct PortState {
    bool transferStarted = false;
    int32_t timeoutCount = 0;
    int32_t silentLimit = kDefaultSilentLimit;
};

// A line ends with LF, or one byte after a CR.
drv::ByteVerdict LineEnd(const uint8_t* a, int32_t count, void*) {
    if (count >= kLineMin && a[count - 2] == kCr) return drv::ByteVerdict::CompleteNow();
    return drv::ByteVerdict::Next();
}

constexpr drv::FrameRule kLine{.end = drv::EndRule::Terminator(kLf), .onByte = {LineEnd, nullptr}};

void SendCommand(LOCAL_PORT_STRUCT* port, PortState& st, const char* text, size_t length) {
    uint8_t* f = port->requestFrame;
    std::memcpy(f, text, length);
    f[length] = kCr;
    drv::SendFrame(port, f, static_cast<int32_t>(length + 1), true);
    drv::ResetReply(drv::PortReply(port), kLineMin);
    st.transferStarted = true;
}

bool BeginsWith(const uint8_t* a, int32_t n, const char* word) {
    const auto length = static_cast<int32_t>(std::strlen(word));
    if (n < length) return false;
    for (int32_t i = 0; i < length; ++i)
        if (std::toupper(a[i]) != std::toupper(static_cast<unsigned char>(word[i]))) return false;
    return true;
}

int32_t CheckLine(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* a, int32_t n) {
    if (n <= 7) return PROTOCOL_NOT_COUNTED;
    if (std::toupper(a[0]) == 'W' && n == 8) return PROTOCOL_OK;
    if (BeginsWith(a, n, "Ready!")) {
        st.transferStarted = false;
        return PROTOCOL_TIMEOUT;
    }
    if (n <= 19 || !BeginsWith(a, n, "S,")) return PROTOCOL_NOT_COUNTED;
    char digits[5] = {};
    std::memcpy(digits, a + n - 6, 4);
    const auto read = static_cast<int32_t>(textnum::ReadDecimal(digits));
    uint16_t sum = 0;
    for (int32_t i = 0; i <= n - 7; ++i) sum = static_cast<uint16_t>(sum + a[i]);
    const int32_t need = sum % 10000;
    if (read != need) {
        SetProtocolErrorText(port, "Received Check Sum Error. Read Sum = %04d, Need Sum = %04d", read, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The decimal value of the characters [from, from + count) of a text, those it has.
double NumberAt(const std::string& text, size_t from, size_t count) {
    if (from >= text.size()) return 0;
    return textnum::ReadDouble(text.substr(from, count).c_str());
}

void Store(LOCAL_PORT_STRUCT* port, int64_t cell, double value) {
    if (proc::CellInRange(cell)) PokeWordDwordFloatFromDouble(port, static_cast<int32_t>(cell), value);
}

void DecodeLine(LOCAL_PORT_STRUCT* port, int32_t a, const uint8_t* line, int32_t n) {
    const std::string text(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
    if (n == 8) {
        Store(port, int64_t{a} + 5, NumberAt(text, 4, 2));
        Store(port, int64_t{a} + 6, NumberAt(text, 1, 3));
        return;
    }
    // The fields after "S," up to the comma before the sum, taken as the tokenizer takes them:
    // blanks before a field skipped, and a comma at the end opens no further field.
    const std::string body = text.substr(2, static_cast<size_t>(n - 7 - 2));
    CommaBlockString fields(body.c_str());
    int64_t s = 0;
    for (int i = 0; i < kMostFields && !fields.IsEnd(); ++i) {
        char token[kLongestField + 1] = {};
        fields.GetToken(token, sizeof token);
        const std::string field = token;
        if (i == 0) {
            Store(port, a + s, NumberAt(field, 6, 2));
            Store(port, a + s + 1, NumberAt(field, 0, 2));
            Store(port, a + s + 2, NumberAt(field, 3, 2));
            s += 3;
        } else if (i == 1) {
            Store(port, a + s, NumberAt(field, 0, 2));
            Store(port, a + s + 1, NumberAt(field, 3, 2));
            s += 2;
        } else {
            Store(port, a + s, NumberAt(field, 0, field.size()));
            s += 1;
        }
        if (proc::CellInRange(int64_t{a} + i)) PokeString(port, a + i, field.c_str());
    }
}

int32_t WriteCommand(LOCAL_PORT_STRUCT* port, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const size_t length = strnlen(text, kLongestCommand + 1);
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    if (length == 0 || BeginsWith(t, static_cast<int32_t>(length), "STAR")) {
        SendCommand(port, *st, "1 XFER", 6);
    } else if (BeginsWith(t, static_cast<int32_t>(length), "STOP")) {
        SendCommand(port, *st, "\x1b", 1);
    } else {
        // The text goes as written, ended by CR (a tab or an ESC in it too): a CR or LF of its
        // own would make it two commands, and one longer than the transmit area cannot be sent
        // whole.
        if (length > kLongestCommand)
            return drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(length), kLongestCommand);
        if (!proc::IsOneLine(text)) return proc::RefuseSplitLine(port, PROTOCOL_DRIVER_ERROR);
        SendCommand(port, *st, text, length);
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Capricorn 2000 Weather Station"); }

// The option's first field other than 0 is the number of quiet reads answered 3 in a row.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const int16_t limit = proc::FirstOptionField(port);
    if (limit != 0) st->silentLimit = limit;
    drv::ResetReply(drv::PortReply(port), kLineMin);
    return 1;
}

// The station is taken out of its transfer mode when the port closes.
int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    if (DriverStateOf<PortState>(port)) drv::SendFrame(port, "\x1b\r", 2);
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // A line cut by the last read's time-out goes on being collected.
        if (!st->transferStarted) SendCommand(port, *st, "1 XFER", 6);
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    int32_t r = drv::CollectReply(port, kLine, reply);
    if (r == PROTOCOL_TIMEOUT) {
        if (++st->timeoutCount <= st->silentLimit) return PROTOCOL_NOT_COUNTED;
        st->timeoutCount = 0;
        st->transferStarted = false;
        return PROTOCOL_TIMEOUT;
    }
    // A full area without a line end is dropped, or every later read would answer 2003 at once.
    if (r == PROTOCOL_SIZE_TOO_BIG) drv::ResetReply(reply, kLineMin);
    if (r != drv::kFrameComplete) return r;
    st->timeoutCount = 0;
    const int32_t n = *reply.count;
    r = CheckLine(port, *st, reply.area, n);
    if (r == PROTOCOL_OK) DecodeLine(port, m->bufferAddress, reply.area, n);
    drv::ResetReply(reply, kLineMin);
    return r;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteCommand(port, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteCommand(port, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(Capricorn 2000 Weather Station)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
