// Chang Min Tech flow meters send their readings on their own; the driver only listens. A frame:
// STX, an index offset and a value separated by a blank, ETX and one further byte that is not
// examined. An ETX ends the frame only from the frame's sixth byte on. The value goes to the read
// method's buffer address plus the offset.
#include <string>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kEndTestFrom = 6;

struct PortState {
    uint8_t unused = 0;  // the end of a frame is told from the bytes held
};

// The byte after the first ETX at the sixth byte or later ends the frame; bytes before STX are
// dropped one by one.
constexpr drv::FrameRule kFrame{.start = drv::StartFilter::Byte(0x02),
                                .end = drv::EndRule::TerminatorPlusCheck(0x03, 1),
                                .limitBeforeTimeout = false};

void StoreFlowValue(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t base) {
    const std::string text(reinterpret_cast<const char*>(a + 1), static_cast<size_t>(n - 3));
    CommaBlockString fields(text.c_str());
    fields.SetSeparator(' ');
    int16_t offset = 0;
    fields.GetShort(offset);
    if (fields.IsEnd()) return;  // no value
    float value = 0;
    fields.GetFloat(value);
    // The offset comes from the meter: a cell before 0 or past the port's memory is left out
    // instead of wrapping through 16 bits onto a cell far from the method's block.
    const int32_t cell = base + offset;
    if (cell >= 0 && (cell < port->wordCount || cell < port->dwordCount || cell < port->floatCount)) {
        PokeWordDwordFloatFromDouble(port, cell, value);
    }
}

drv::ColumnLayout Layout() { return drv::ColumnLayout::Widths(15, 15, 12, 14, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Chang Min Flow Meter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ResetReply(drv::PortReply(port), kEndTestFrom);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // A frame split over reads is kept: only the wait starts again.
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const int32_t r = drv::CollectReply(port, kFrame, reply);
    if (r == PROTOCOL_SIZE_TOO_BIG) drv::ResetReply(reply, kEndTestFrom);
    if (r != drv::kFrameComplete) return r;
    StoreFlowValue(port, reply.area, *reply.count, m->bufferAddress);
    drv::ResetReply(reply, kEndTestFrom);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Address,", "Command,", "start address,", "buf address,",
                                            "read size(Chang Min Tech Flow Meter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
