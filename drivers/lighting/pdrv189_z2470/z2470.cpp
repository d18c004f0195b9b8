// Z2470 lighting units driven as their master: one write command, DIM, sends a dimming level for a
// station and address in a frame between 7Eh and 7Fh with an XOR check. No answer is awaited; at
// most one byte the line already holds is taken. Reads do nothing; block writes are not carried out
// and answer 0 at once.
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

// The unit's block: nothing in it changes what is sent.
struct PortState {
    uint8_t reserved[20] = {};
};

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* extra1) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    if (!extra1 || std::strcmp(extra1, "DIM") != 0) {
        SetProtocolErrorText(port, "Write Command Input Error. \nCommand = DIM");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The address as typed: its hexadecimal digits read as a decimal number, kept in 16 bits.
    int32_t typed = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), typed)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    typed &= 0xFFFF;
    // The level is a byte of the value: NaN or an infinity has none.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(0x7E).RawByte(0x06).RawByte(0x11).RawByte(0x01).RawByte(0x03);
    f.RawByte(static_cast<uint8_t>(station)).RawByte(static_cast<uint8_t>(typed));
    f.RawByte(static_cast<uint8_t>(drv::WrapToU32(value)));
    f.Xor8(1).RawByte(0x7F);
    drv::SendFrame(port, port->requestFrame, f.Length());
    // One byte the unit may already have sent is taken, without waiting for it.
    const drv::ReplyState reply = drv::PortReply(port);
    drv::ResetReply(reply, 1);
    drv::CollectReply(port, drv::FrameRule{.end = drv::EndRule::Fixed(), .lineEnd = false}, reply,
                      drv::Deadline::Never());
    CallDisplayRecvCodeNextLine(port->portNumber);
    port->receivedCount = 0;
    port->replyLength = 0;
    if (port->responseTimer) port->responseTimer->Reset();
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Z2470 MASTER"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_OK; }

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, address, value != 0 ? 1 : 0, extra1);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT*, int32_t, int32_t, const void*, int16_t, uint8_t, const char*, uint16_t,
                         const char*) {
    return 0;
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(OVAL NF500 Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns.LastCaptionIndented());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' columns, the read size at its column's left edge: only the caption is set in 4 units.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}
