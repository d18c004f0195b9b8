// Server end of a radio modem data service: the modems, each known by its 32-bit LLI, send binary
// report frames (two length bytes, high first, then the rest); each frame is stored at the buffer
// address of the first read method whose start address is the frame's LLI, by the table of its
// reply letter. Reads only listen. Writes send a command frame to one modem, or a read request
// whose reply is awaited and stored like a report.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kLetterBase = 18;  // the identifier length field ends here
constexpr int32_t kTrailerCell = 72;

struct PortState {
    uint8_t lengthKnown = 0;
    int32_t replyCommand = 0;
    uint16_t sequence = 0;
    uint16_t commandPos = 0;
    char sessionId[64] = "FS";
};

// The frame is (length field + 2) bytes, never complete before its third byte.
int32_t FrameLength(const uint8_t* a, int32_t, void*) {
    const int32_t total = (a[0] << 8 | a[1]) + 2;
    return total < 3 ? 3 : total;
}

constexpr drv::FrameRule kFrameRule{.end = drv::EndRule::LengthFrom(2, FrameLength)};

enum class Kind : uint8_t { Byte, WordLow, WordHigh };
struct Segment {
    uint8_t count;
    Kind kind;
    uint8_t cell;
};
struct Reply {
    const char* letters;
    int32_t k;
    Segment segments[4];
    int segmentCount;
};

constexpr Reply kReplies[] = {
    {"AB", 111, {{1, Kind::Byte, 0}, {3, Kind::WordLow, 2}, {51, Kind::WordHigh, 5}}, 3},
    {"CE", 107, {{1, Kind::Byte, 0}, {3, Kind::WordLow, 2}, {49, Kind::WordHigh, 5}}, 3},
    {"D", 107, {{1, Kind::Byte, 0}, {3, Kind::WordLow, 2}, {49, Kind::WordHigh, 75}}, 3},
    {"F", 9, {{1, Kind::Byte, 0}, {3, Kind::WordLow, 2}}, 2},
    {"QR", 3, {{1, Kind::Byte, 0}}, 1},
    {"ST", 3, {{1, Kind::Byte, 1}}, 1},
    {"HI", 4, {{1, Kind::WordHigh, 55}}, 1},
    {"JK", 4, {{1, Kind::WordHigh, 54}}, 1},
    {"M", 50, {{48, Kind::Byte, 125}}, 1},
    {"P", 5, {{3, Kind::Byte, 185}}, 1},
    {"ab", 25, {{1, Kind::Byte, 0}, {9, Kind::WordHigh, 60}, {3, Kind::Byte, 69}, {1, Kind::Byte, 1}}, 4},
    {"cd", 6, {{2, Kind::WordHigh, 60}}, 1},
    {"p", 6, {{2, Kind::WordHigh, 175}}, 1},
    {"e", 4, {{1, Kind::WordHigh, 62}}, 1},
    {"fg", 14, {{6, Kind::WordHigh, 63}}, 1},
    {"r", 14, {{6, Kind::WordHigh, 177}}, 1},
    {"hi", 3, {{1, Kind::Byte, 69}}, 1},
    {"jk", 3, {{1, Kind::Byte, 70}}, 1},
    {"mn", 3, {{1, Kind::Byte, 71}}, 1},
};
constexpr Reply kOtherReply{"", 5, {}, 0};

const Reply& ReplyOf(uint8_t letter) {
    for (const Reply& r : kReplies) {
        if (letter != 0 && std::strchr(r.letters, letter)) return r;
    }
    return kOtherReply;
}

const SCAN_METHOD_STRUCT* FindReadSchedule(LOCAL_PORT_STRUCT* port, uint32_t lli) {
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (m && static_cast<uint32_t>(m->startAddress) == lli) return m;
    }
    return nullptr;
}

void Store(LOCAL_PORT_STRUCT* port, uint16_t base, int offset, double value) {
    PokeWordDwordFloatFromDouble(port, static_cast<uint16_t>(base + offset), value);
}

int32_t CheckAndStore(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* rx, int32_t n) {
    if (n <= kLetterBase) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size > 18, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const char digits[3] = {static_cast<char>(rx[16]), static_cast<char>(rx[17]), 0};
    const auto m = static_cast<uint8_t>(std::atoi(digits));
    st->commandPos = static_cast<uint16_t>(m + kLetterBase);
    // A letter past the received bytes is not read: such a frame fails the size test as '?'.
    const bool letterIn = st->commandPos < n;
    st->replyCommand = letterIn ? rx[st->commandPos] : '?';
    const Reply& reply = letterIn ? ReplyOf(rx[st->commandPos]) : kOtherReply;
    const int32_t need = st->commandPos + reply.k;
    if (n != need) {
        SetProtocolErrorText(port, "%c Command Received Data Size Error. Need Size = %d, Received= %d", st->replyCommand,
                             need, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint32_t lli = static_cast<uint32_t>(rx[8]) << 24 | rx[9] << 16 | rx[10] << 8 | rx[11];
    const SCAN_METHOD_STRUCT* method = FindReadSchedule(port, lli);
    if (!method) {
        SetProtocolErrorText(port, "Received Modem LLI Does Not Defined Read Schedule. Modem LLI(Address) = %08Xh", lli);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint16_t base = method->bufferAddress;
    Store(port, base, kTrailerCell, rx[n - 1]);
    const uint8_t* p = rx + st->commandPos + 1;
    for (int s = 0; s < reply.segmentCount; ++s) {
        const Segment& seg = reply.segments[s];
        for (int i = 0; i < seg.count; ++i) {
            double v = 0;
            switch (seg.kind) {
                case Kind::Byte: v = *p++; break;
                case Kind::WordLow: v = p[0] | p[1] << 8; p += 2; break;
                case Kind::WordHigh: v = p[0] << 8 | p[1]; p += 2; break;
            }
            Store(port, base, seg.cell + i, v);
        }
    }
    return PROTOCOL_OK;
}

// Offsets 0-20 of an outgoing frame; answers the writer positioned at the command letter.
drv::FrameWriter BuildFrameHeader(LOCAL_PORT_STRUCT* port, PortState* st, uint32_t lli) {
    if (st->sessionId[0] == '\0') std::snprintf(st->sessionId, sizeof st->sessionId, "FS");
    CallPlcDeviceClear(&port->device);
    st->sequence = static_cast<uint16_t>(st->sequence + 1);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Word(0).Text("HR0000").Dword(lli).Word(st->sequence).RawByte(0).Text("00").RawByte(0x15).RawByte(0xC0);
    f.Decimal(static_cast<int64_t>(std::strlen(st->sessionId)), 2).Text(st->sessionId);
    return f;
}

void SendBuilt(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f) {
    const int32_t size = f.Length();
    port->requestFrame[0] = static_cast<uint8_t>((size - 2) >> 8);
    port->requestFrame[1] = static_cast<uint8_t>(size - 2);
    drv::SendFrame(port, port->requestFrame, size);
}

// The session identifier of an "O." command: after the first '.', up to the next, blanks skipped.
void SessionParameter(const char* text, char* out, size_t room) {
    const char* p = std::strchr(text, '.');
    p = p ? p + 1 : text + std::strlen(text);
    while (*p == ' ') ++p;
    size_t n = 0;
    while (p[n] && p[n] != '.' && n + 1 < room) ++n;
    std::memcpy(out, p, n);
    out[n] = '\0';
}

struct WriteCommand {
    const char* text;
    char letter;
    int highest;
    bool word;
};
constexpr WriteCommand kWrites[] = {
    {"U", 'U', 15, false}, {"u", 'u', 7, false}, {"V", 'V', 47, true}, {"v", 'v', 1, true}, {"w", 'w', 5, true},
};
constexpr const char* kReadRequests[] = {"P", "Q", "S", "B", "C", "D", "H", "J", "M",
                                         "b", "c", "e", "f", "h", "j", "m", "p", "r"};

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, uint32_t lli, uint16_t item, double written, const char* text) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!text || text[0] == '\0') {
        SetProtocolErrorText(port, "Please Input Read Request/Write Command.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (std::strncmp(text, "O.", 2) == 0) {
        drv::FrameWriter f = BuildFrameHeader(port, st, lli);
        char session[64];
        SessionParameter(text, session, sizeof session);
        if (session[0] == '\0') {
            SetProtocolErrorText(port, "Session ID Write Patameter Error. Extra1 = O.??, ?? = Session ID");
            return PROTOCOL_DRIVER_ERROR;
        }
        f.RawByte('O').Text(session);
        SendBuilt(port, f);
        return PROTOCOL_OK;
    }
    for (const WriteCommand& w : kWrites) {
        if (std::strcmp(text, w.text) != 0) continue;
        if (item > w.highest) {
            SetProtocolErrorText(port,
                                 w.word ? "Write Command Word Address Error. Need Address = 0 ~ %d, Write Address = %d"
                                        : "Write Command Bit Address Error. Need Address = 0 ~ %d, Write Address = %d",
                                 w.highest, item);
            return PROTOCOL_REPLY_REJECTED;
        }
        // A word command sends the value's bits; one that is no number has none (it went out as
        // 0), and refused it takes no sequence number.
        if (w.word && !std::isfinite(written)) return drv::RefuseNonFiniteValue(port, written);
        const uint16_t value = drv::WrapToU16(written);
        drv::FrameWriter f = BuildFrameHeader(port, st, lli);
        f.RawByte(static_cast<uint8_t>(w.letter)).RawByte(static_cast<uint8_t>(item));
        if (!w.word) {
            f.RawByte(value != 0 ? 1 : 0);
        } else if (w.letter == 'V') {
            f.RawByte(static_cast<uint8_t>(value));
        } else {
            f.RawByte(static_cast<uint8_t>(value >> 8)).RawByte(static_cast<uint8_t>(value));
        }
        SendBuilt(port, f);
        return PROTOCOL_OK;
    }
    for (const char* r : kReadRequests) {
        if (std::strcmp(text, r) != 0) continue;
        drv::FrameWriter f = BuildFrameHeader(port, st, lli);
        f.RawByte(static_cast<uint8_t>(r[0]));
        SendBuilt(port, f);
        const drv::ReplyState reply = drv::PortReply(port);
        st->lengthKnown = 0;
        // A modem that does not answer in time ends the request without a failure.
        const int32_t got = drv::AwaitReply(port, kFrameRule, reply, {.minLength = 2, .timeoutResult = PROTOCOL_OK});
        if (got != drv::kFrameComplete) return got;
        return CheckAndStore(port, st, reply.area, *reply.count);
    }
    SetProtocolErrorText(port, "Command Input Error. Write Command = O., U, u, V, v, w \nRead Request Command = P, Q, "
                               "S, B, C, D, H, J, M, b, c, e, f, h, j, m, p, r");
    return PROTOCOL_DRIVER_ERROR;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "AirMedia Server"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    const char* text = option.c_str();
    while (*text == ' ') ++text;
    if (*text != '\0') {
        CommaBlockString fields;
        fields.Set(text);
        char session[64] = {};
        fields.GetToken(session, sizeof session);
        if (session[0] != '\0') std::snprintf(st->sessionId, sizeof st->sessionId, "%s", session);
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->lengthKnown = 0;
        return drv::StartListening(port, reply, 2);
    }
    // Silence is not a failure here: the modems report when they have something.
    const int32_t r = drv::CollectReply(port, kFrameRule, reply,
                                        drv::Deadline::Seconds(port->responseTimer, port->readTimeoutSec)
                                            .Answering(PROTOCOL_NOT_COUNTED));
    if (r != drv::kFrameComplete) return r;
    st->lengthKnown = 1;
    return CheckAndStore(port, st, reply.area, *reply.count);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return HandleWriteCommand(port, static_cast<uint32_t>(address), extra2, value, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return HandleWriteCommand(port, static_cast<uint32_t>(address), extra2, value, extra1);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(AirMedia Server)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}
