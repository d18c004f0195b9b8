// Vindicator display bus: devices on the bus send 10-byte frames on their own and the driver only
// listens. A frame is its type byte, a 14- or 16-bit address, six data bytes and a check byte (the
// sum of both nibbles of bytes 1 to 8). The data go to the enabled read method of the frame's
// type and address, or to the catch-all block (the address first, then the data) when none has
// them. Writes have nothing to send and are accepted.
//
// Options: "catch-all[,first cell]": 0 turns the catch-all block off; the block starts at 500.
#include <strings.h>

#include <cstdlib>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kFrameLength = 10;
constexpr uint8_t kDigitFrame = 0xF3;

struct PortState {
    bool catchAll = true;
    uint16_t catchAllCell = 500;
};

// A first byte that can open a frame: F0h, F3h to F7h, or FAh and above.
bool OpensFrame(uint8_t b) { return b == 0xF0 || (b >= 0xF3 && b <= 0xF7) || b >= 0xFA; }

drv::ByteVerdict DropBadFrameStart(const uint8_t* area, int32_t count, void*) {
    return count == 1 && !OpensFrame(area[0]) ? drv::ByteVerdict::DropLeading(1) : drv::ByteVerdict::Next();
}

constexpr drv::FrameRule kFrameRule{.end = drv::EndRule::Fixed(), .onByte = {DropBadFrameStart, nullptr}};

// Restarts the step's wait without forgetting the bytes held: a frame a device was sending when
// the previous step ended is completed in this one.
int32_t ListenAgain(LOCAL_PORT_STRUCT* port) {
    if (port->responseTimer) port->responseTimer->Reset();
    port->readPending = 1;
    return PROTOCOL_PENDING;
}

uint8_t FrameTypeCode(const char* text) {
    static const char* const kTypes[] = {"F0", "F5", "FA", "FC", "F3", "F4", "F6", "F7"};
    for (const char* t : kTypes) {
        if (strncasecmp(text, t, 2) == 0) return static_cast<uint8_t>(std::strtoul(t, nullptr, 16));
    }
    return 0;  // no frame carries type 0
}

uint8_t NibbleSum(const uint8_t* frame) {
    unsigned sum = 0;
    for (int i = 1; i <= 8; ++i) sum += (frame[i] >> 4) + (frame[i] & 0x0F);
    return static_cast<uint8_t>(sum);
}

uint16_t FrameAddress(const uint8_t* frame) {
    const uint8_t type = frame[0];
    if (type == 0xF3 || type == 0xF4 || type == 0xF7) return static_cast<uint16_t>((frame[1] & 0x7F) + (frame[2] & 0x7F) * 128);
    return static_cast<uint16_t>(frame[1] | frame[2] << 8);
}

// The catch-all block is wherever the option text puts it: a block that runs past the port's
// memory keeps the cells that exist and loses the rest instead of wrapping to cell 0.
bool PortHasCell(const LOCAL_PORT_STRUCT* port, int32_t cell) {
    return cell >= 0 && (cell < port->wordCount || cell < port->dwordCount || cell < port->floatCount);
}

void StoreCell(LOCAL_PORT_STRUCT* port, int32_t cell, uint32_t value) {
    if (PortHasCell(port, cell)) PokeWordDwordFloatFromDword(port, cell, value);
}

void StoreData(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* frame) {
    for (int i = 0; i < 6; ++i) {
        uint8_t b = frame[3 + i];
        // Digit frames carry four display characters, then two numbers.
        if (frame[0] == kDigitFrame && i < 4) b = (b >= '0' && b <= '9') ? static_cast<uint8_t>(b - '0') : 0;
        StoreCell(port, cell + i, b);
    }
}

void StoreBusFrame(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* frame) {
    const uint16_t address = FrameAddress(frame);
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (!m || !m->enabled || m->station != address || FrameTypeCode(m->typeText) != frame[0]) continue;
        StoreData(port, m->bufferAddress, frame);
        return;
    }
    if (!st.catchAll) return;
    StoreCell(port, st.catchAllCell, address);
    StoreData(port, st.catchAllCell + 1, frame);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Vindicator Display Bus Protocol"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (option.c_str()[0] != '\0') {
        CommaBlockString fields(option.c_str());
        int16_t on = 0;
        fields.GetShort(on);
        st->catchAll = on != 0;
        if (!fields.IsEnd()) {
            int16_t cell = 0;
            fields.GetShort(cell);
            st->catchAllCell = static_cast<uint16_t>(cell);
        }
    }
    drv::ResetReply(drv::PortReply(port), kFrameLength);
    CallPlcDeviceClear(&port->device);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) return ListenAgain(port);
    // A quiet bus is no failure: the step ends with 3.
    const int32_t r = drv::CollectReply(port, kFrameRule, reply, drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED));
    if (r != drv::kFrameComplete) return r;
    const uint8_t* frame = reply.area;
    const int32_t count = *reply.count;
    drv::ResetReply(reply, kFrameLength);
    if (count < kFrameLength) {
        SetProtocolErrorText(port, "Received Read Size is Too Short. Need Size >= 10, Read Size = %02d", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (NibbleSum(frame) != frame[9]) {
        SetProtocolErrorText(port, "Received BCC Code Error. Need BCC = %02Xh, Read BCC = %02Xh", NibbleSum(frame),
                             frame[9]);
        return PROTOCOL_REPLY_REJECTED;
    }
    StoreBusFrame(port, *st, frame);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read Size(Vindicator Display Bus Protocol)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
