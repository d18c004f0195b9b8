// WTR01 wireless sensor receiver: it passes on the frames its sensors send on their own, and the
// driver only listens. A frame: a header byte with the sizes of the destination (bits 7-6) and
// source (bits 5-4) addresses, a byte with the data size (bits 3-0), the addresses, four
// hexadecimal data characters and CR LF. The value goes to three cells chosen by the sensor's
// number (the middle source character); nothing is ever sent.
#include "common/hex_text.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kEndTestFrom = 2;

struct PortState {
    uint8_t destinationSize = 0;
    uint8_t sourceSize = 0;
    uint16_t dataSize = 0;
    uint16_t frameSize = 0;
};

constexpr drv::FrameRule kFrame{.end = drv::EndRule::CrLf()};

int32_t CheckFrame(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* a, int32_t n) {
    if (n < 4) {
        SetProtocolErrorText(port, "Received Read Size is Too Short. Need Size >= 4, Read Size = %02d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    st.destinationSize = static_cast<uint8_t>(a[0] >> 6);
    st.sourceSize = static_cast<uint8_t>((a[0] >> 4) & 3);
    st.dataSize = static_cast<uint16_t>(a[1] & 0x0F);
    st.frameSize = static_cast<uint16_t>(st.destinationSize + st.sourceSize + st.dataSize + 4);
    if (n != st.frameSize) {
        SetProtocolErrorText(port, "Received Read Size Error. Need Size = %02d, Read Size = %02d", st.frameSize, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.sourceSize != 3) {
        SetProtocolErrorText(port, "Received Source Address Data Size Error. Need Size = 3, Read Size = %02d",
                             st.sourceSize);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.dataSize != 4) {
        SetProtocolErrorText(port, "Received Data Size Error. Need Size = 4, Read Size = %02d", st.dataSize);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The frame has passed its checks, so its source and data characters are all held.
void StoreSensorValue(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a) {
    const uint8_t* source = a + 2 + st.destinationSize;
    const int32_t k = HexDigitValue(source[1]);
    // Fourteen bits of two's complement in units of 1/32.
    const int32_t r = HexToWord(reinterpret_cast<const char*>(source + 3)) & 0x3FFF;
    const double value = (r < 0x2000 ? r : r - 0x4000) / 32.0;
    PokeWordDwordFloatFromDouble(port, 3 * k, value);
    PokeWordDwordFloatFromDouble(port, 3 * k + 1, source[0]);
    PokeWordDwordFloatFromDouble(port, 3 * k + 2, source[2]);
}

drv::ColumnLayout Layout() { return drv::ColumnLayout::Widths(12, 15, 12, 12, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Wireless Sensor Receiver WTR01"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ResetReply(drv::PortReply(port), kEndTestFrom);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // A frame split over reads is kept: only the wait starts again.
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const int32_t r =
        drv::CollectReply(port, kFrame, reply, drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED));
    // A full area without CR LF is dropped, so later reads listen afresh instead of answering 2003.
    if (r == PROTOCOL_SIZE_TOO_BIG) drv::ResetReply(reply, kEndTestFrom);
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckFrame(port, *st, reply.area, *reply.count);
    if (checked == PROTOCOL_OK) StoreSensorValue(port, *st, reply.area);
    drv::ResetReply(reply, kEndTestFrom);
    return checked;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read Size(Wireless Sensor Receiver WTR01)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
