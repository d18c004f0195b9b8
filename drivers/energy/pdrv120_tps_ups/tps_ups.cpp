// TPS UPS (protocol V3.0): binary frames SOH body check EOT. Body and check bytes 01h, 04h and
// 10h go as 10h followed by the byte + 10h; the check is FFh minus the 8-bit sum of the body.
//
//   inquiry  R I | R D | R H | R C           answer: byte 2 the inquiry letter, bytes 3-15 a text,
//                                            from byte 16 the inquiry's values
//   writes   S T yyyy mm dd hh mm ss (clock), S S serial(13), S A value(2) extra2(1),
//            S C text(17), C P | C F | C M | C D | C B (control)
//
// Answers of other inquiries or not confirming a write are passed over, and the wait starts
// again with a full time-out.
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kSoh = 0x01, kEot = 0x04, kDle = 0x10;
constexpr int32_t kMinFrame = 5;
// The receive area holds the frame with its escapes removed; it is full at 1024 such bytes.
constexpr int32_t kAreaSize = 1024;
// The bytes as they arrive: an escaped frame of 1024 bytes takes at most 2047 of them, so the
// area above is always full first.
constexpr int32_t kRawCapacity = 2 * kAreaSize;
// The end is decided byte by byte on the unescaped frame (UnstuffReceivedByte), never by the
// collector's own end test: it waits for more bytes than the raw area holds.
constexpr int32_t kEndByHook = kRawCapacity + 1;

enum Code : int32_t {
    kInfo = 16, kData = 17, kHistory = 18, kC = 19,
    kClock = 80, kSerial = 81, kValue = 82, kText = 83,
    kCp = 96, kCf = 97, kCm = 98, kCd = 99, kCb = 100, kUnknown = 255,
};

struct PortState {
    drv::ReplyBuffer<kRawCapacity> raw;  // the frame as it arrived
    uint8_t frame[kAreaSize] = {};       // the frame with its escapes removed
    int32_t count = 0;
    bool dlePending = false;
    bool endSeen = false;
    int32_t commandCode = 0;
    char parameterText[80] = {};
};

// Each byte received goes into the unescaped frame: a DLE is replaced by the byte after it less
// 10h, and an EOT anywhere after the first byte marks the end, which is taken once the frame
// holds 5 bytes (so an EOT early in a garbled frame ends it at its fifth byte).
drv::ByteVerdict UnstuffReceivedByte(const uint8_t* raw, int32_t rawCount, void* context) {
    PortState& st = *static_cast<PortState*>(context);
    if (rawCount == 1) {  // the SOH of a new frame (the start filter dropped any other first byte)
        st.count = 0;
        st.dlePending = st.endSeen = false;
    }
    const uint8_t b = raw[rawCount - 1];
    st.frame[st.count++] = b;
    if (st.count > 1) {
        if (b == kEot) {
            st.endSeen = true;
        } else if (st.dlePending) {
            st.dlePending = false;
            st.frame[st.count - 2] = static_cast<uint8_t>(b - 0x10);
            --st.count;
        } else if (b == kDle) {
            st.dlePending = true;
        }
    }
    if (st.count >= kMinFrame && st.endSeen) return drv::ByteVerdict::CompleteNow();
    if (st.count >= kAreaSize) return drv::ByteVerdict::Result(PROTOCOL_SIZE_TOO_BIG);
    return drv::ByteVerdict::Next();
}

// The received line is ended by the driver at each complete frame, not at a full area.
drv::FrameRule FrameRuleOf(PortState& st) {
    return drv::FrameRule{.start = drv::StartFilter::Byte(kSoh),
                          .end = drv::EndRule::Fixed(),
                          .capacity = kRawCapacity,
                          .onByte = {UnstuffReceivedByte, &st},
                          .lineEnd = false};
}

Code ParseReadCommandLetter(uint8_t c) {
    switch (c) {
        case 'I': case 'i': return kInfo;
        case 'H': case 'h': return kHistory;
        case 'C': case 'c': return kC;
        default: return kData;
    }
}

constexpr drv::Keyword kWriteWords[] = {{"CP", kCp}, {"CF", kCf}, {"CM", kCm}, {"CD", kCd}, {"CB", kCb},
                                        {"T", kClock}, {"S", kSerial}, {"A", kValue}, {"C", kText}};
constexpr drv::KeywordTable kWriteCommands(kWriteWords, drv::KeywordCase::IgnoreCase);

// Appends body bytes escaped and keeps their sum.
class StuffedFrame {
public:
    explicit StuffedFrame(uint8_t* out) : out_(out) { out_[n_++] = kSoh; }
    void Add(uint8_t b) {
        sum_ = static_cast<uint8_t>(sum_ + b);
        Escaped(b);
    }
    void Add(const void* p, int n) {
        for (int i = 0; i < n; ++i) Add(static_cast<const uint8_t*>(p)[i]);
    }
    int32_t Finish() {
        Escaped(static_cast<uint8_t>(0xFF - sum_));
        out_[n_++] = kEot;
        return n_;
    }

private:
    void Escaped(uint8_t b) {
        if (b == kSoh || b == kEot || b == kDle) {
            out_[n_++] = kDle;
            out_[n_++] = static_cast<uint8_t>(b + 0x10);
        } else {
            out_[n_++] = b;
        }
    }
    uint8_t* out_;
    int32_t n_ = 0;
    uint8_t sum_ = 0;
};

int32_t CheckBcc(LOCAL_PORT_STRUCT* port, const PortState& st) {
    const uint8_t* a = st.frame;
    const int32_t n = st.count;
    const uint8_t need = static_cast<uint8_t>(~drv::Checksum8Range(a, 1, n - 2));
    if (a[n - 2] == need) return PROTOCOL_OK;
    SetProtocolErrorText(port, "Received BCC Data Code Error. Need Bcc = %02Xh, Received Bcc = %02Xh", need, a[n - 2]);
    return PROTOCOL_DRIVER_ERROR;
}

// Each complete frame ends the received line and has its check tested; then `confirms` decides
// whether it is the awaited one (else it is passed over).
template <typename Confirms>
int32_t TakeFrame(LOCAL_PORT_STRUCT* port, PortState& st, Confirms confirms) {
    CallDisplayRecvCodeNextLine(port->portNumber);
    const int32_t r = CheckBcc(port, st);
    if (r != PROTOCOL_OK) return r;
    return confirms(st.frame, st.count) ? drv::kFrameComplete : drv::kDropFrame;
}

int32_t RefuseShort(LOCAL_PORT_STRUCT* port, int32_t count, int32_t need) {
    SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= %d", count, need);
    return PROTOCOL_DRIVER_ERROR;
}

// Bytes 3-15 as the text at the buffer address, then the inquiry's values from byte 16 (words
// high byte first) from the same address on. The values must lie before the check byte.
int32_t StoreAnswer(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, Code code, const uint8_t* a, int32_t n) {
    const int32_t dataEnd = n - 2;
    const int words = code == kInfo ? 2 : code == kData ? 25 : 0;
    const int bytes = code == kInfo || code == kData ? 5 : dataEnd - 16;
    const int tail = code == kData ? 1 : 0;
    const int32_t need = 16 + 2 * words + (bytes > 0 ? bytes : 0) + 2 * tail;
    if (dataEnd < 16 || need > dataEnd) return RefuseShort(port, n, need + 2);
    char text[14] = {};
    std::memcpy(text, a + 3, 13);
    PokeString(port, m->bufferAddress, text);
    int32_t at = 16, cell = m->bufferAddress;
    for (int i = 0; i < words; ++i, at += 2) PokeValueFromInt64(port, m, cell++, drv::GetBigEndianWord(a + at));
    for (int i = 0; i < bytes; ++i) PokeValueFromInt64(port, m, cell++, a[at++]);
    for (int i = 0; i < tail; ++i, at += 2) PokeValueFromInt64(port, m, cell++, drv::GetBigEndianWord(a + at));
    return PROTOCOL_OK;
}

// Backslash escapes of a C write's text: \\ \n \r \t \xHH (capital hexadecimal digits; any other
// character counts as 0); a backslash before another character is dropped, a last backslash ends
// the text.
void UnescapeText(char* out, const char* in, int limit) {
    const int length = static_cast<int>(strnlen(in, static_cast<size_t>(limit)));
    int o = 0;
    for (int i = 0; i < length && o < limit; ++i) {
        if (in[i] != '\\') {
            out[o++] = in[i];
            continue;
        }
        if (i + 1 >= length) break;
        const char c = in[++i];
        if (c == 'n') out[o++] = '\n';
        else if (c == 'r') out[o++] = '\r';
        else if (c == 't') out[o++] = '\t';
        else if (c == 'x') {
            if (i + 2 < length) {
                const int hi = drv::HexDigitUpper(in[i + 1]), lo = drv::HexDigitUpper(in[i + 2]);
                out[o++] = static_cast<char>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
            }
            i += 2;
        } else out[o++] = c;
    }
}

// The parameter after "." of an S or C write.
bool ParseWriteParameter(PortState& st, const char* extra1) {
    CommaBlockString fields(extra1);
    fields.SetSeparator('.');
    char skip[80];
    fields.GetToken(skip, sizeof skip);
    if (fields.IsEnd()) return false;
    std::memset(st.parameterText, 0, sizeof st.parameterText);
    fields.GetToken(st.parameterText, sizeof st.parameterText);
    return true;
}

// T, A and C are confirmed by byte 2 classified as that command (letter case ignored, as the
// command texts are); the control commands by their two bytes.
bool Confirms(Code code, const uint8_t* a, int32_t n) {
    if (n < 4) return false;
    const int letter2 = std::toupper(a[2]);
    switch (code) {
        case kClock: return letter2 == 'T';
        case kValue: return letter2 == 'A';
        case kText: return letter2 == 'C';
        default: {
            const char letter = "PFMDB"[code - kCp];
            return (a[2] == 'C' && a[3] == letter) || (a[1] == 'R' && a[2] == letter);
        }
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, const char* extra1, double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Code code = static_cast<Code>(kWriteCommands.Lookup(extra1 ? extra1 : "", kUnknown));
    st->commandCode = code;
    if (code == kUnknown) {
        SetProtocolErrorText(port, "Write Command Input Error. Command = T, S, A, C, CP, CF, CM, CD, CB");
        return PROTOCOL_DRIVER_ERROR;
    }
    // A sends the value's low 16 bits, which NaN and the infinities have not.
    if (code == kValue && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    if ((code == kSerial || code == kText) && !ParseWriteParameter(*st, extra1)) {
        SetProtocolErrorText(port, "Serial Number Write Command Parameter Input Error. Command = S.??...");
        return PROTOCOL_DRIVER_ERROR;
    }
    StuffedFrame f(port->requestFrame);
    switch (code) {
        case kClock: {
            const plat::LocalTime t = plat::GetLocalTime();
            const uint8_t body[] = {'S', 'T', static_cast<uint8_t>(t.year >> 8), static_cast<uint8_t>(t.year),
                                    static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
                                    static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute),
                                    static_cast<uint8_t>(t.second)};
            f.Add(body, sizeof body);
            break;
        }
        case kSerial:
            f.Add("SS", 2);
            f.Add(st->parameterText, 13);
            break;
        case kValue: {
            const uint16_t v = drv::WrapToU16(value);
            const uint8_t body[] = {'S', 'A', static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                                    static_cast<uint8_t>(extra2)};
            f.Add(body, sizeof body);
            break;
        }
        case kText: {
            char text[80] = {};
            UnescapeText(text, st->parameterText, sizeof text);
            f.Add("SC", 2);
            f.Add(text, 17);
            break;
        }
        default:
            f.Add('C');
            f.Add(static_cast<uint8_t>("PFMDB"[code - kCp]));
            break;
    }
    const int32_t length = f.Finish();
    const drv::ReplyState reply = st->raw.State();
    if (code == kSerial) {  // no confirmation: the write ends when the frame has gone
        drv::SendFrame(port, port->requestFrame, length, true);
        drv::ResetReply(reply, kEndByHook);
        return PROTOCOL_OK;
    }
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, FrameRuleOf(*st), reply,
                                         {.clearInputFirst = true, .minLength = kEndByHook},
                                         drv::AfterDroppedFrame::RestartTimer,
                                         [&](const uint8_t*, int32_t) {
                                             return TakeFrame(port, *st, [&](const uint8_t* a, int32_t n) {
                                                 return Confirms(code, a, n);
                                             });
                                         });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TPS UPS V3.0"); }

// The option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = st->raw.State();
    if (!port->readPending) {
        const Code code = ParseReadCommandLetter(static_cast<uint8_t>(drv::TypeText(m).c_str()[0]));
        st->commandCode = code;
        StuffedFrame f(port->requestFrame);
        f.Add('R');
        f.Add(code == kInfo ? 'I' : code == kHistory ? 'H' : code == kC ? 'C' : 'D');
        return drv::StartRead(port, port->requestFrame, f.Finish(), reply, kEndByHook, true);
    }
    // A frame that answers another inquiry is dropped and the time-out starts again at it (a
    // write's confirmation wait does the same).
    const Code code = static_cast<Code>(st->commandCode);
    const int32_t r = drv::CollectReplyUntil(port, FrameRuleOf(*st), reply, kEndByHook,
                                             drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t*, int32_t) {
                                                 return TakeFrame(port, *st, [&](const uint8_t* a, int32_t) {
                                                     return ParseReadCommandLetter(a[2]) == code;
                                                 });
                                             });
    if (r != drv::kFrameComplete) return r;
    return StoreAnswer(port, m, code, st->frame, st->count);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t value, const char* extra1, uint16_t extra2,
                       const char*) {
    return WriteTransaction(port, extra1, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double value, const char* extra1, uint16_t extra2,
                        const char*) {
    return WriteTransaction(port, extra1, value, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "Command,", "read address,", "buf address,",
                                            "read size(TPS UPS V3.0)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
