// GP-9002 ACP controller: binary frames of the preamble FF FE FE FF, a command, a big-endian
// length of what follows the header check, the header check, the data and the body check (both
// an 8-bit sum XOR 55h). Two blocks are read, PEAK (41h, nine values) and PERM (E1h, seven); one
// PEAK value is written by reading the block, changing the value and sending the block back (42h).
#include <cmath>

#include "common/checksum.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/header_resync.h"

namespace {

constexpr uint8_t kPeakRead = 0x41;
constexpr uint8_t kPeakWrite = 0x42;
constexpr uint8_t kPermRead = 0xE1;
constexpr int32_t kHeader = 9;  // preamble, command, length
constexpr int32_t kMinFrame = 11;
constexpr int32_t kPeakFrame = 36;
constexpr int32_t kPermFrame = 19;
constexpr int32_t kPeakValues = 9;
constexpr int32_t kPermValues = 7;

// The PEAK block's values: offset in the data and width in bytes.
struct PeakField {
    int offset;
    int width;
};
constexpr PeakField kPeakLayout[kPeakValues] = {{0, 1},  {1, 1},  {2, 4},  {6, 1}, {7, 4},
                                                {11, 4}, {15, 4}, {19, 4}, {23, 2}};
constexpr int32_t kPeakData = 25;

struct PortState {
    uint8_t command = 0;  // the command byte of the frame last sent
    uint32_t peakSettings[kPeakValues] = {};
};

constexpr drv::LeadingHeader kPreamble{{0xFF, 0xFE, 0xFE, 0xFF}, 4};
// Noise and a cut-off frame before the preamble are dropped; the length field names the bytes
// after the header check, the body check included.
constexpr drv::FrameRule kReply{.end = drv::EndRule::LengthField(kHeader, 5, 4, true, 10),
                                .onByte = drv::HeaderResyncHook(&kPreamble)};
// The controller's answer to a PEAK write is taken as it comes, without the preamble hunt.
constexpr drv::FrameRule kWriteAnswer{.end = kReply.end};

uint8_t Checksum8Xor55(const uint8_t* p, int32_t n) { return static_cast<uint8_t>(ByteSum8(p, n) ^ 0x55); }

// The first four characters count, in either case.
uint8_t ReadCommand(const char* keyword) {
    static constexpr drv::Keyword kKeywords[] = {{"PERM", kPermRead}};
    static constexpr drv::KeywordTable kTable{kKeywords, drv::KeywordCase::IgnoreCase};
    return static_cast<uint8_t>(kTable.Lookup(keyword, kPeakRead));
}

void PutBigEndian(uint8_t* p, uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint32_t GetBigEndian(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
}

// The frame of a command with its data (none for a read request): 10 bytes more than the data.
int32_t BuildFrame(uint8_t* f, uint8_t command, const uint8_t* data, int32_t n) {
    f[0] = 0xFF;
    f[1] = 0xFE;
    f[2] = 0xFE;
    f[3] = 0xFF;
    f[4] = command;
    PutBigEndian(f + 5, static_cast<uint32_t>(n + 1), 4);
    f[9] = Checksum8Xor55(f, 9);
    for (int32_t i = 0; i < n; ++i) f[10 + i] = data[i];
    f[10 + n] = Checksum8Xor55(f + 10, n);
    return n + 11;
}

// 1, 2007 with its text, or 1000 for a frame of another command (passed over).
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, uint8_t sent, const uint8_t* f, int32_t n) {
    if (n < kMinFrame) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Needed Size >= 11, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (f[4] != sent) return PROTOCOL_CODE_BAD;
    const uint8_t body = Checksum8Xor55(f + 10, n - 11);
    if (body != f[n - 1]) {
        SetProtocolErrorText(port, "Received body bcc error. Needed bcc = %02X, Received bcc = %02X", body, f[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t header = Checksum8Xor55(f, 9);
    if (header != f[9]) {
        SetProtocolErrorText(port, "Received header bcc error. Needed bcc = %02X, Received bcc = %02X", header, f[9]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t CheckBlock(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, uint8_t command, int32_t size) {
    if (f[4] != command) {
        SetProtocolErrorText(port, "Received Command error. Needed Command = %02Xh, Received Command = %02Xh", command,
                             f[4]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (n != size) {
        SetProtocolErrorText(port, "Received Data Size error. Needed Size = %d, Received Size = %d", size, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

void DecodePeak(const uint8_t* data, uint32_t* values) {
    for (int i = 0; i < kPeakValues; ++i) values[i] = GetBigEndian(data + kPeakLayout[i].offset, kPeakLayout[i].width);
}

int32_t StoreReplyValues(LOCAL_PORT_STRUCT* port, uint8_t command, const uint8_t* f, int32_t n, int32_t cell) {
    if (command == kPermRead) {
        const int32_t r = CheckBlock(port, f, n, kPermRead, kPermFrame);
        if (r != PROTOCOL_OK) return r;
        for (int i = 0; i < kPermValues; ++i) PokeWordDwordFloatDoubleInt64FromDword(port, cell + i, f[10 + i]);
        return PROTOCOL_OK;
    }
    const int32_t r = CheckBlock(port, f, n, kPeakRead, kPeakFrame);
    if (r != PROTOCOL_OK) return r;
    uint32_t values[kPeakValues];
    DecodePeak(f + 10, values);
    for (int i = 0; i < kPeakValues; ++i) PokeWordDwordFloatDoubleInt64FromDword(port, cell + i, values[i]);
    return PROTOCOL_OK;
}

// Keeps the first frame of the command sent; frames of other commands are passed over.
auto TakeReplyTo(LOCAL_PORT_STRUCT* port, const PortState& st) {
    return [port, &st](const uint8_t* f, int32_t n) {
        const int32_t r = CheckReplyFrame(port, st.command, f, n);
        return r == PROTOCOL_CODE_BAD ? drv::kDropFrame : r == PROTOCOL_OK ? drv::kFrameComplete : r;
    };
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, const char* keyword, double value,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    static constexpr drv::Keyword kKeywords[] = {{"PEAK", kPeakWrite}};
    static constexpr drv::KeywordTable kTable{kKeywords, drv::KeywordCase::IgnoreCase};
    if (!kTable.Find(keyword ? keyword : "")) {
        SetProtocolErrorText(port, "Writing command input error. Write Command = PEAK.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The tag's digits are the value's number in decimal, read whole (10005h is 10005, past the
    // block, not value 5); a digit A-F names no value.
    int32_t index = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), index)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (index > 8) {
        SetProtocolErrorText(port, "Writing address range error. Address = 0 ~ 8.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The PEAK values are integers, which NaN and the infinities are not: refused before the block is read.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const drv::ReplyState reply = drv::PortReply(port);
    uint8_t* frame = port->requestFrame;

    // The block as the controller has it now, taken over only once both of its checks passed.
    st->command = kPeakRead;
    int32_t r = drv::ExchangeUntil(port, frame, BuildFrame(frame, kPeakRead, nullptr, 0), kReply, reply,
                                   {.clearInputFirst = true, .minLength = kHeader, .timeoutSec = port->readTimeoutSec,
                                    .pollMs = 0},
                                   drv::AfterDroppedFrame::KeepDeadline,
                                   TakeReplyTo(port, *st));
    if (r != drv::kFrameComplete) return r;
    r = CheckBlock(port, reply.area, *reply.count, kPeakRead, kPeakFrame);
    if (r != PROTOCOL_OK) return r;
    DecodePeak(reply.area + 10, st->peakSettings);
    st->peakSettings[index] = drv::WrapToU32(value);

    uint8_t data[kPeakData];
    for (int i = 0; i < kPeakValues; ++i) {
        PutBigEndian(data + kPeakLayout[i].offset, st->peakSettings[i], kPeakLayout[i].width);
    }
    st->command = kPeakWrite;
    r = drv::ExchangeUntil(port, frame, BuildFrame(frame, kPeakWrite, data, kPeakData), kWriteAnswer, reply,
                           {.clearInputFirst = true, .minLength = kHeader, .pollMs = 0}, drv::AfterDroppedFrame::KeepDeadline,
                           TakeReplyTo(port, *st));
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "GP-9002 ACP Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->command = ReadCommand(drv::TypeText(m).c_str());
        uint8_t* frame = port->requestFrame;
        return drv::StartRead(port, frame, BuildFrame(frame, st->command, nullptr, 0), reply, kHeader, true);
    }
    // A frame of another command is passed over within the read's one time-out.
    const int32_t r =
        drv::CollectReplyUntil(port, kReply, reply, kHeader, drv::AfterDroppedFrame::KeepDeadline, TakeReplyTo(port, *st));
    if (r != drv::kFrameComplete) return r;
    return StoreReplyValues(port, st->command, reply.area, *reply.count, m->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1, value ? 1.0 : 0.0, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1, value, extra2);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    const char* const captions[] = {"station,", "command,", "start address,", "buf address,",
                                    "read Size(GP-9002 ACP Controller)"};
    drv::DrawCaptionRow(dc, x, y, captions, drv::ColumnLayout::Widths(15, 15, 12, 12, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 12, 50));
}
