// IHI turbo compressor controllers: three fixed requests, each ':' 'T'|'R' code(2) "00" XOR CR LF,
// answered by ':' 'D' code(2) xx data XOR CR LF of a fixed length:
//   TEST   ":T10"  9 bytes, no data (a link check: cell c shows 1 or 0)
//   RECALL ":R24"  161 bytes, 37 values
//   WATCH  ":R21"  251 bytes, 64 values
// Data fields: D4/D2 decimal text, H2/H4 hexadecimal, H8 two hexadecimal halves.
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/other/common/decimal_field.h"
#include "drivers/other/common/hex_pair.h"

namespace {

enum Kind : int32_t { kTest = 0, kRecall = 1, kWatch = 2, kUnclassified = 3, kUnknown = -1 };

struct PortState {
    int32_t requestKind = kTest;
};

struct Request {
    char letter;
    const char* code;
    int32_t replyLength;
};
constexpr Request kRequests[] = {{'T', "10", 9}, {'R', "24", 161}, {'R', "21", 251}};

enum FieldKind : uint8_t { D4, D2, H2, H4, H8 };
struct Run {
    FieldKind kind;
    int count;
};
constexpr Run kRecallRuns[] = {{H4, 24}, {H8, 4}, {D4, 1}, {D2, 6}, {H4, 2}};
constexpr Run kWatchRuns[] = {{D4, 1}, {D2, 6}, {H2, 7}, {H4, 25}, {H8, 4}, {H4, 13}, {H2, 2}, {H4, 6}};

constexpr int32_t kMinReply = 7;
// A lone first byte other than ':' is dropped; a reply ends at CR LF. Reads test their time-out
// first, writes the receive limit first.
constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte(':'), .end = drv::EndRule::CrLf()};
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Byte(':'),
                                    .end = drv::EndRule::CrLf(),
                                    .limitBeforeTimeout = true};

// "WATCH", "RECALL", "TEST" as prefixes, in this order.
Kind Classify(const char* text) {
    if (std::strncmp(text, "WATCH", 5) == 0) return kWatch;
    if (std::strncmp(text, "RECALL", 6) == 0) return kRecall;
    if (std::strncmp(text, "TEST", 4) == 0) return kTest;
    return kUnknown;
}

int32_t BuildRequest(uint8_t* frame, Kind kind) {
    const Request& r = kRequests[kind];
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(':').RawByte(static_cast<uint8_t>(r.letter)).Text(r.code).Text("00").Xor8().Text("\r\n");
    return f.Length();
}

template <size_t N>
void Decode(LOCAL_PORT_STRUCT* port, const uint8_t* b, int32_t cell, const Run (&runs)[N]) {
    const char* text = reinterpret_cast<const char*>(b);
    int32_t p = 6;
    for (const Run& run : runs) {
        for (int i = 0; i < run.count; ++i) {
            double v = 0;
            switch (run.kind) {
                case D4: v = other::DecimalField(b, p, 4), p += 4; break;
                case D2: v = other::DecimalField(b, p, 2), p += 2; break;
                case H2: v = HexToByte(text + p), p += 2; break;
                case H4: v = HexToWord(text + p), p += 4; break;
                case H8: v = other::TextPairToDword(text + p), p += 8; break;
            }
            PokeWordDwordFloatFromDouble(port, cell++, v);
        }
    }
}

// A reply whose byte 1 is not 'D' is not an answer: it is passed over.
int32_t TakeAnswer(const uint8_t* b, int32_t) { return b[1] == 'D' ? drv::kFrameComplete : drv::kDropFrame; }

int32_t CheckAndStore(LOCAL_PORT_STRUCT* port, Kind kind, const uint8_t* b, int32_t n, int32_t cell) {
    const uint8_t request[4] = {':', static_cast<uint8_t>(kRequests[kind].letter),
                                static_cast<uint8_t>(kRequests[kind].code[0]), static_cast<uint8_t>(kRequests[kind].code[1])};
    for (int i = 2; i <= 3; ++i)
        if (b[i] != request[i]) {
            SetProtocolErrorText(port, "Received Operland of Command1 Code Error. Recv Code = %02Xh, Need Code = %02Xh",
                                 b[i], request[i]);
            return PROTOCOL_REPLY_REJECTED;
        }
    const uint8_t sum = drv::XorBytes(b, n - 3);
    if (sum != b[n - 3]) {
        SetProtocolErrorText(port, "Received Check Sum Data Error. Recv Sum = %02Xh, Need Sum = %02Xh", b[n - 3], sum);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t need = kRequests[kind].replyLength;
    if (n != need) {
        SetProtocolErrorText(port, "Received Data Size Mismatched. Recv Size = %d, Need Size = %d", n, need);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (kind == kTest) PokeWordDwordFloatFromDouble(port, cell, 1);
    else if (kind == kRecall) Decode(port, b, cell, kRecallRuns);
    else Decode(port, b, cell, kWatchRuns);
    return PROTOCOL_OK;
}

// A TEST that fails shows 0 in its cell, so the cell tells whether the controller answers.
int32_t Finish(LOCAL_PORT_STRUCT* port, Kind kind, int32_t cell, int32_t result) {
    if (kind == kTest && (result == PROTOCOL_TIMEOUT || result == PROTOCOL_SIZE_TOO_BIG ||
                          result == PROTOCOL_REPLY_REJECTED))
        PokeWordDwordFloatFromDouble(port, cell, 0);
    return result;
}

// The command is judged first; then the write address names the first cell as typed (0200h is cell
// 200), all of its digits; one with a digit A-F names none.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->requestKind = kUnclassified;
    const Kind kind = Classify(extra1 ? extra1 : "");
    if (kind == kUnknown) {
        SetProtocolErrorText(port, "Write Command Input Error. Command = A");
        return PROTOCOL_REPLY_REJECTED;
    }
    st->requestKind = kind;
    int32_t cell = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), cell)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const int32_t length = BuildRequest(port->requestFrame, kind);
    const drv::ReplyState reply = drv::PortReply(port);
    // An ignored line restarts the write's timer.
    int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kWriteRule, reply, {.minLength = kMinReply},
                                   drv::AfterDroppedFrame::RestartTimer,
                                   TakeAnswer);
    if (r == drv::kFrameComplete) r = CheckAndStore(port, kind, reply.area, *reply.count, cell);
    return Finish(port, kind, cell, r);
}

drv::ColumnLayout Columns() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 20, 17, 17, 60);
    layout.unit = drv::UnitRule::AveWidthPlusLeading;
    return layout;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "IHI Turbo Compressor"); }

// The option text is not used.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "Start Addr,", "buf address,",
                                            "read Size(IHI Turbo Compressor)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    // The request goes out and the same call starts collecting its reply.
    if (!port->readPending) {
        const Kind kind = Classify(drv::TypeText(method).c_str());
        st->requestKind = kind == kUnknown ? kWatch : kind;
        drv::StartRead(port, port->requestFrame, BuildRequest(port->requestFrame, Kind(st->requestKind)), reply,
                       kMinReply);
    }
    const auto kind = Kind(st->requestKind);
    // An ignored line restarts the read time-out.
    int32_t r = drv::CollectReplyUntil(port, kReadRule, reply, kMinReply, drv::AfterDroppedFrame::RestartTimer, TakeAnswer);
    if (r == PROTOCOL_PENDING) return r;
    if (r == drv::kFrameComplete)
        r = CheckAndStore(port, kind, reply.area, *reply.count, method->bufferAddress);
    return Finish(port, kind, method->bufferAddress, r);
}

// Writes are reads on demand: the station and the value are not used.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, address, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, address, extra1);
}
