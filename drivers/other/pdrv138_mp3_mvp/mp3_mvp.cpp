// Ingersoll-Rand MP3 compressor and MVP controllers. Every frame is ten bytes: STX, nine ASCII
// characters whose hexadecimal digits go least significant first, and a two-digit checksum.
//   request  STX "13" code(2) station(3 hex digits, LSB first) checksum(2)
//   reply    STX any data(6) checksum(2), a fixed number of frames per request; an
//            acknowledgement is two frames, the second carrying "2010" (MVP: "2310") in bytes 1-4
// Some requests go twice: once acknowledged, the same request again, and its answer is taken.
// Writes send a command (and, for SEND, M_HIGH and M_LOW, a data frame) and wait for the
// acknowledgements inside the call.
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kNak = 0x15;
constexpr int32_t kFrame = 10;
constexpr int kMaxFrames = 34;          // the longest reply (ACTUAL, ALERT, SHUTDOWN)
constexpr int kFramesWithoutAck = 14;   // a STATUS read gives up waiting for its mark after these

enum Decoding : uint8_t { kStatusForm, kFlagForm, kWords51, kBytes51, kBypassForm, kStatusBytes, kAnalog8, kAnalog14, kNone };

struct Command {
    const char* keyword;
    uint16_t commandClass;
    const char* code;
    uint16_t frames;
    bool twice;
    Decoding decoding;
};

// Reads, in the order their keywords are tried; any other text reads as FLAG.
constexpr Command kReads[] = {
    {"STATUS", 0, "10", 2, false, kStatusForm},   {"FLAG", 1, "10", 14, true, kFlagForm},
    {"ACTUAL", 2, "60", 34, false, kWords51},     {"ALERT", 3, "70", 34, false, kWords51},
    {"SHUTDOWN", 4, "80", 34, false, kWords51},   {"CONFIG", 5, "90", 17, false, kBytes51},
    {"BYPASS", 6, "B0", 2, false, kBypassForm},   {"INLET", 7, "B1", 2, false, kBypassForm},
    {"M_STATUS", 16, "00", 1, false, kStatusForm}, {"M_EXT", 17, "01", 2, false, kStatusForm},
    {"M_FLAG", 18, "20", 3, false, kStatusBytes}, {"M_ANA", 19, "21", 9, false, kAnalog8},
    {"M_SET", 20, "22", 13, false, kAnalog14},
};

// Writes, in keyword order.
constexpr Command kWrites[] = {
    {"STOP", 8, "20", 2, true, kNone},     {"RESET", 9, "30", 2, true, kNone},    {"ACK", 10, "40", 2, true, kNone},
    {"START", 11, "50", 2, true, kNone},   {"UNLOAD", 12, "A0", 2, true, kNone},  {"MOD", 13, "A1", 2, true, kNone},
    {"DUAL", 14, "A2", 2, true, kNone},    {"SEND", 15, "F0", 2, true, kNone},    {"M_START", 21, "10", 1, false, kNone},
    {"M_STOP", 22, "11", 1, false, kNone}, {"M_LOAD", 23, "13", 1, false, kNone}, {"M_UNLOAD", 24, "14", 1, false, kNone},
    {"M_RESET", 25, "12", 1, false, kNone}, {"M_HIGH", 26, "30", 1, true, kNone}, {"M_LOW", 27, "31", 1, true, kNone},
};

struct PortState {
    uint16_t commandClass = 0;
    uint16_t framesReceived = 0;
    uint16_t framesExpected = 0;
    uint8_t frames[kMaxFrames][kFrame] = {};  // the first frames of the reply in progress
    char dataChars[kMaxFrames * 6 + 1] = {};
    bool repeatPending = false;
    const Command* command = nullptr;
};

// A frame starts at STX; NAK as a first byte refuses the request (1000); other bytes before STX
// are dropped.
drv::ByteVerdict NakFirst(const uint8_t* area, int32_t count, void*) {
    return count == 1 && area[0] == kNak ? drv::ByteVerdict::Result(PROTOCOL_CODE_BAD) : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kRule{.start = drv::StartFilter::Bytes(kStx, kNak), .onByte = {NakFirst, nullptr}};

// Digits count their value, anything else its own byte value; C = (0 - sum) mod 256.
uint8_t HexDigitChecksum(const uint8_t* b, int n) {
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) {
        const int d = drv::HexDigitUpper(static_cast<char>(b[i]));
        sum += d >= 0 ? static_cast<unsigned>(d) : b[i];
    }
    return static_cast<uint8_t>(0u - sum);
}

// A hex digit of a received field as the controller's reading takes it: a non-digit counts 0.
unsigned Digit(char c) {
    const int d = drv::HexDigitUpper(c);
    return d < 0 ? 0u : static_cast<unsigned>(d);
}

void PutLsbFirst(drv::FrameWriter& f, unsigned value, int digits) {
    for (int i = 0; i < digits; ++i) f.RawByte(static_cast<uint8_t>("0123456789ABCDEF"[(value >> (4 * i)) & 15]));
}

int32_t FinishFrame(drv::FrameWriter& f) {
    PutLsbFirst(f, HexDigitChecksum(f.Data(), 8), 2);
    return f.Length();
}

int32_t BuildRequest(uint8_t* frame, const Command& c, int32_t station) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Text("13").Text(c.code);
    PutLsbFirst(f, static_cast<unsigned>(station) & 0xFFF, 3);
    return FinishFrame(f);
}

bool IsMvp(uint16_t commandClass) { return commandClass >= 16; }

bool IsAck(const PortState& st, const uint8_t* frame) {
    return std::memcmp(frame + 1, IsMvp(st.commandClass) ? "2310" : "2010", 4) == 0;
}

// Frames 0..n-1 begin with STX and carry their checksum; their data characters are gathered.
bool CheckFrames(PortState& st, int n) {
    if (n > st.framesReceived || n > kMaxFrames) return false;
    for (int i = 0; i < n; ++i) {
        const uint8_t* f = st.frames[i];
        const unsigned got = Digit(static_cast<char>(f[9])) << 4 | Digit(static_cast<char>(f[8]));
        if (f[0] != kStx || got != HexDigitChecksum(f, 8)) return false;
        std::memcpy(st.dataChars + 6 * i, f + 2, 6);
    }
    return true;
}

// Byte p: the digits d[p+1] d[p]; word p: d[p+3] .. d[p].
unsigned ByteAt(const PortState& st, int p) { return Digit(st.dataChars[p + 1]) << 4 | Digit(st.dataChars[p]); }
unsigned WordAt(const PortState& st, int p) { return ByteAt(st, p + 2) << 8 | ByteAt(st, p); }

void Decode(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const PortState& st, int frames) {
    const int32_t c = m->bufferAddress;
    auto put = [&](int k, int64_t v) { PokeValueFromInt64(port, m, c + k, v); };
    auto putWithDword = [&](int k, uint32_t v) {
        put(k, v);
        PokeDword(port, c + k, v);
    };
    auto statusForm = [&] {
        const unsigned n = ByteAt(st, 4) << 16 | ByteAt(st, 2) << 8 | ByteAt(st, 0);
        put(0, n >> 16), put(1, (n >> 10) & 63), put(2, (n >> 6) & 15), put(3, n & 63);
    };
    switch (st.command->decoding) {
        case kWords51:
            for (int k = 0; k <= 50; ++k) {
                unsigned v = WordAt(st, 4 * k);
                if ((k == 31 || k == 32 || k == 49) && v >= 9000) v -= 9000;
                put(k, v);
            }
            break;
        case kBytes51:
            for (int k = 0; k <= 50; ++k) put(k, ByteAt(st, 2 * k));
            break;
        case kBypassForm:
            put(0, ByteAt(st, 0)), put(1, WordAt(st, 2)), put(2, WordAt(st, 6)), put(3, ByteAt(st, 10));
            break;
        case kStatusForm: statusForm(); break;
        case kStatusBytes:
            statusForm();
            put(4, ByteAt(st, 0)), put(5, ByteAt(st, 2)), put(6, ByteAt(st, 4));
            break;
        case kFlagForm: {
            for (int k = 0; k <= 34; ++k) put(k, ByteAt(st, 2 * k));
            putWithDword(35, WordAt(st, 70) + 65536u * ByteAt(st, 74));
            const int last = frames == 13 ? 36 : 39;
            for (int k = 36; k <= last; ++k) put(k, ByteAt(st, 76 + 2 * (k - 36)));
            break;
        }
        case kAnalog8:
        case kAnalog14: {
            const int n = st.command->decoding == kAnalog8 ? 8 : 14;
            statusForm();
            for (int k = 4; k <= 3 + n; ++k) put(k, WordAt(st, 6 + 4 * (k - 4)));
            putWithDword(4 + n, WordAt(st, 6 + 4 * n) + 65536u * ByteAt(st, 10 + 4 * n));
            put(5 + n, WordAt(st, 12 + 4 * n));
            break;
        }
        case kNone: break;
    }
}

// Keeps a complete frame of the reply in progress and readies the area for the next.
void KeepFrame(PortState& st, const drv::ReplyState& reply) {
    if (st.framesReceived < kMaxFrames) std::memcpy(st.frames[st.framesReceived], reply.area, kFrame);
    if (st.framesReceived < 0xFFFF) ++st.framesReceived;
    drv::ResetReply(reply, kFrame);
}

// Reads that complete on their acknowledgement mark rather than on data frames.
bool CompletesOnAck(const Command& c) { return c.commandClass == 0 || c.commandClass == 17; }

void SendRead(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT* m) {
    const int32_t length = BuildRequest(port->requestFrame, *st.command, m->station);
    drv::StartRead(port, port->requestFrame, length, drv::PortReply(port), kFrame, true);
    st.framesReceived = 0;
}

// A step of a write: the device's queues are not cleared; the write's own timer restarts.
void SendWriteFrame(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* frame, SecondTimer& timer) {
    drv::SendFrame(port, frame, kFrame);
    drv::ResetReply(drv::PortReply(port), kFrame);
    st.framesReceived = 0;
    timer.Reset();
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const Command* c = nullptr;
    for (const Command& w : kWrites)
        if (std::strncmp(text, w.keyword, std::strlen(w.keyword)) == 0) {
            c = &w;
            break;
        }
    if (!c) {
        SetProtocolErrorText(port, "Write Command Error. Command = STOP, RESET, ACK, START, UNLOAD, MOD, DUAL, SEND,\n"
                                   " M_START, M_STOP, M_LOAD, M_UNLOAD, M_RESET, M_HIGH, M_LOW");
        return PROTOCOL_DRIVER_ERROR;
    }
    // A word write's value goes out by its low 16 bits, the fraction dropped; SEND's limit holds
    // for the value as written: those bits would pass 65536 + 2345 as 2345.
    const int64_t whole = drv::TruncToInt64(value);
    const auto v = static_cast<uint16_t>(whole);
    // The SEND address is held whole against its list: cut to 16 bits, 1001Eh would pass as 1Eh.
    const int32_t addr = address;
    const bool send = c->commandClass == 15;
    if (send && !((addr >= 0x1E && addr <= 0x25) || addr == 0x2D || addr == 0x2E || addr == 0x64 || addr == 0xA4)) {
        SetProtocolErrorText(port, "Send Data Address Error. Address = 001E ~ 0025, 002D, 002E, 0064, 00A4");
        return PROTOCOL_DRIVER_ERROR;
    }
    // SEND, M_HIGH and M_LOW send the value's digits in their data frame; one that is no number
    // has none (it went out as 0).
    if ((send || c->commandClass >= 26) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    // The hundreds of a SEND value travel in two hexadecimal digits: above 25599 they cannot.
    if (send && (whole < 0 || whole > 25599)) return drv::RefuseTooLong(port, "Send Value", whole, 25599);

    // The data frame of SEND, M_HIGH and M_LOW.
    uint8_t data[kFrame];
    {
        drv::FrameWriter f(data, kFrame);
        f.RawByte(kStx).RawByte('0');
        PutLsbFirst(f, send ? v % 100 : v % 256, 2);
        PutLsbFirst(f, send ? v / 100 : v / 256, 2);
        PutLsbFirst(f, send ? addr % 256 : 0, 2);
        FinishFrame(f);
    }
    st->command = c;
    st->commandClass = c->commandClass;
    // The acknowledgement is the second frame of a two-frame answer, the MVP commands' too.
    st->framesExpected = 2;
    st->repeatPending = c->twice;
    int dataFramesSent = 0;
    BuildRequest(port->requestFrame, *c, station);
    SecondTimer timer;
    SendWriteFrame(port, *st, port->requestFrame, timer);
    const drv::ReplyState reply = drv::PortReply(port);
    const drv::Deadline deadline = drv::Deadline::Seconds(&timer, port->writeTimeoutSec);
    for (;;) {
        const int32_t r = drv::AwaitFrame(drv::PortBytes(port), kRule, reply, deadline);
        if (r != drv::kFrameComplete) return r;
        const bool ack = IsAck(*st, reply.area);
        KeepFrame(*st, reply);
        if (ack) {
            if (st->framesReceived != 2 || !CheckFrames(*st, 2)) return PROTOCOL_CODE_BAD;
            if (!st->repeatPending) return PROTOCOL_OK;
            if (send || c->commandClass >= 26) {
                ++dataFramesSent;
                if (!send || dataFramesSent == 2) st->repeatPending = false;
                SendWriteFrame(port, *st, data, timer);
            } else {
                st->repeatPending = false;
                SendWriteFrame(port, *st, port->requestFrame, timer);
            }
            continue;
        }
        if (st->framesReceived < st->framesExpected) {
            timer.Reset();
            continue;
        }
        CheckFrames(*st, st->framesExpected);
        return PROTOCOL_CODE_BAD;  // a write succeeds only through acknowledgements
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "INGERSOLL-RAND MP3/MVP"); }

// The option text is not used.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, read data type, address, buf address, read size (INGERSOLL-RAND MP3/MVP Seriel)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The start address is only shown, never sent: always in decimal.
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 8, 20, 28, 38}, drv::StartAddressForm::Decimal});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        const auto type = drv::TypeText(m);
        st->command = &kReads[1];  // any other text reads as FLAG
        for (const Command& r : kReads)
            if (std::strncmp(type.c_str(), r.keyword, std::strlen(r.keyword)) == 0) {
                st->command = &r;
                break;
            }
        st->commandClass = st->command->commandClass;
        st->framesExpected = st->command->frames;
        if (st->command->decoding == kFlagForm && m->readSize == 13) st->framesExpected = 13;
        st->repeatPending = st->command->twice;
        SendRead(port, *st, m);
        return PROTOCOL_PENDING;
    }
    if (!st->command) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        const int32_t r = drv::CollectReply(port, kRule, reply);
        if (r != drv::kFrameComplete) return r;
        const bool ack = IsAck(*st, reply.area);
        KeepFrame(*st, reply);
        if (ack) {
            if (st->framesReceived != 2 || !CheckFrames(*st, 2)) return PROTOCOL_CODE_BAD;
            if (st->repeatPending) {
                st->repeatPending = false;
                SendRead(port, *st, m);
                continue;
            }
            if (st->framesExpected != 2) return PROTOCOL_CODE_BAD;
            Decode(port, m, *st, 2);
            return PROTOCOL_OK;
        }
        if (!CompletesOnAck(*st->command) && st->framesReceived >= st->framesExpected) {
            if (!CheckFrames(*st, st->framesExpected)) return PROTOCOL_CODE_BAD;
            Decode(port, m, *st, st->framesExpected);
            return PROTOCOL_OK;
        }
        if (!CompletesOnAck(*st->command)) {
            if (port->responseTimer) port->responseTimer->Reset();  // the read time-out runs per frame
            continue;
        }
        // A STATUS read whose mark never comes ends after 14 frames with nothing stored. Frames
        // without the mark restart the time-out of an acknowledged read (M_EXT's too), within the
        // bound on the whole wait.
        if (st->command->commandClass == 0 && st->framesReceived >= kFramesWithoutAck) return PROTOCOL_OK;
        drv::RestartReadWait(port);
    }
}

// The address is taken as given (SEND's data addresses are hexadecimal) and whole, for SEND's
// check; the station in 16 bits, of which the request carries the low 12.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), address, extra1, value ? 1.0 : 0.0, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), address, extra1, value, extra2);
}
