// DPTH-100T inverter: one fixed status request per read method, one fixed 54-byte answer stored
// as 25 values in consecutive cells. Frames carry two check bytes, the 8-bit sum of the bytes at
// even positions and that of the bytes at odd positions. The driver writes nothing.
//
//   request  02 AA 00 01 st 00 00 03 even odd
//   answer   02 55 xx st data(47 bytes, 4..50) 03 even odd
#include "drivers/energy/common/command_captions.h"
#include "drivers/energy/common/header_resync.h"
#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kAnswerLength = 54;
constexpr uint8_t kEtx = 0x03;

// Nothing of its own lives between calls; the state marks a port the driver was set up for.
struct PortState {};

uint8_t SumOfEvenBytes(const uint8_t* p, int32_t n) {
    uint8_t sum = 0;
    for (int32_t i = 0; i < n; i += 2) sum = static_cast<uint8_t>(sum + p[i]);
    return sum;
}

uint8_t SumOfOddBytes(const uint8_t* p, int32_t n) { return n > 1 ? SumOfEvenBytes(p + 1, n - 1) : 0; }

// Answers start 02 55: a 02 that is not followed by 55 may be the start of the real answer.
constexpr energy::HeaderPrefix kAnswerStart{{0x02, 0x55}, 2};

constexpr drv::FrameRule kAnswerRule{
    .start = drv::StartFilter::Byte(0x02),
    .end = drv::EndRule::Fixed(),
    .onByte = {[](const uint8_t* area, int32_t count, void*) { return energy::ResyncToHeader(area, count, kAnswerStart); }},
};

int32_t BuildRequest(uint8_t* frame, int32_t room, uint8_t station) {
    drv::FrameWriter f(frame, room);
    f.RawByte(0x02).RawByte(0xAA).RawByte(0x00).RawByte(0x01).RawByte(station).RawByte(0).RawByte(0).RawByte(kEtx);
    const uint8_t even = SumOfEvenBytes(f.Data(), f.Length());
    const uint8_t odd = SumOfOddBytes(f.Data(), f.Length());
    return f.RawByte(even).RawByte(odd).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// kFrameComplete for this station's good answer, kDropFrame for another station's, else the
// refusal with its text.
int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, uint8_t station) {
    if (n < 52) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 52", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[3] != station) return drv::kDropFrame;
    // The end code is named as text: a raw 03h in the message would reach the operator as a
    // control character.
    if (a[n - 3] != kEtx) {
        SetProtocolErrorText(port, "Received End ETX Code Error. Recv Code = %02Xh, Need Code = 03h", a[n - 3]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t even = SumOfEvenBytes(a, n - 2);
    if (a[n - 2] != even) {
        SetProtocolErrorText(port, "Received Even BCC Code Error. Recv BCC = %02Xh, Need BCC = %02Xh", a[n - 2], even);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t odd = SumOfOddBytes(a, n - 2);
    if (a[n - 1] != odd) {
        SetProtocolErrorText(port, "Received Odd BCC Code Error. Recv BCC = %02Xh, Need BCC = %02Xh", a[n - 1], odd);
        return PROTOCOL_REPLY_REJECTED;
    }
    return drv::kFrameComplete;
}

// The inverter sends temperatures above 205 as 205 minus the byte (-1 .. -50).
double DecodeSignedByte205(uint8_t b) { return b <= 205 ? b : 205.0 - b; }

void StoreAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t b) {
    for (int i = 0; i < 14; ++i) PokeWordDwordFloatFromDouble(port, b + i, drv::GetBigEndianWord(a + 4 + 2 * i) / 10.0);
    PokeWordDwordFloatFromDouble(port, b + 14, drv::GetBigEndianDword(a + 32) / 10.0);
    PokeWordDwordFloatFromDword(port, b + 15, drv::GetBigEndianDword(a + 36));
    PokeWordDwordFloatFromDword(port, b + 16, drv::GetBigEndianWord(a + 40));
    PokeWordDwordFloatFromDword(port, b + 17, drv::GetBigEndianWord(a + 42));
    PokeWordDwordFloatFromDouble(port, b + 18, DecodeSignedByte205(a[44]));
    for (int i = 0; i < 6; ++i) PokeWordDwordFloatFromDword(port, b + 19 + i, a[45 + i]);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DPTH-100T Inverter"); }

// The driver takes no option text.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    // The station's low 8 bits go in the request, and the answer's station byte is held against
    // them (258 asks and is answered as station 2).
    const auto station = static_cast<uint8_t>(method->station);
    const drv::ReplyState reply = drv::PortReply(port);

    if (!port->readPending) {
        int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, station);
        return drv::StartRead(port, port->requestFrame, length, reply, kAnswerLength, true);
    }
    // Another station's answer is dropped and the wait starts again with a full time-out; steady
    // traffic of other stations holds the read at most until the bound on its whole wait.
    int32_t r = drv::CollectReplyUntil(port, kAnswerRule, reply, kAnswerLength, drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t* a, int32_t n) {
        return CheckAnswer(port, a, n, station);
    });
    if (r != drv::kFrameComplete) return r;
    StoreAnswer(port, reply.area, method->bufferAddress);
    return PROTOCOL_OK;
}

// No writes: every write is taken as done without traffic.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawCommandCaptions(dc, x, y, "read Size(DPTH-100T Inverter)", drv::ColumnLayout::OldFrameworkRow());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::OldFrameworkRow());
}
