// Write commands several models share: the generic bit command, the breaker's select and operate,
// the reset command and the select-then-operate bit write of the relays and meters.
#include <strings.h>

#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

uint8_t LowByte(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

int32_t WriteBitCommand(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    uint8_t x = LowByte(w.address);
    // The uRTU takes the operation in the point's upper bits: 80h a pulse (Extra2 1), 40h on.
    if (w.keyword && strcasecmp(w.keyword, "uRTU") == 0) {
        if (w.extra2 == 1) {
            x |= 0x80;
        } else if (w.value != 0) {
            x |= 0x40;
        }
    }
    const uint8_t body[] = {0x20, x};
    uint8_t* tx = port->requestFrame;
    return SendUnanswered(port, tx, BuildCommandFrame(tx, w.station, body, 2, false));
}

int32_t OperateBreaker(LOCAL_PORT_STRUCT* port, uint8_t station, bool on) {
    uint8_t* tx = port->requestFrame;
    const uint8_t select[] = {0x2E, 0xAA, static_cast<uint8_t>(on ? 0x60 : 0x61), static_cast<uint8_t>(on ? 0x96 : 0x69)};
    int32_t r = SendAndWait(port, tx, BuildCommandFrame(tx, station, select, 4, true),
                            {.timeoutSec = port->writeTimeoutSec, .fixed9 = true, .display = false});
    if (r != drv::kFrameComplete) return r;
    if (PortReplyView(port).B(4) != kAccepted) return PROTOCOL_CODE_BAD;

    const uint8_t operate[] = {0x2D, 0x55, static_cast<uint8_t>(on ? 0x9F : 0x9E), static_cast<uint8_t>(on ? 0x69 : 0x96)};
    r = SendAndWait(port, tx, BuildCommandFrame(tx, station, operate, 4, true),
                    {.timeoutSec = port->writeTimeoutSec, .display = false, .clearFirst = false});
    if (r != drv::kFrameComplete) return r;
    return PortReplyView(port).B(4) == kAccepted ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

int32_t WriteResetCommand(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t address) {
    uint8_t* tx = port->requestFrame;
    const uint8_t body[] = {0x20, address};
    int32_t r = SendAndWait(port, tx, BuildCommandFrame(tx, station, body, 2, true),
                            {.timeoutSec = port->writeTimeoutSec, .fixed9 = true, .display = false});
    if (r != drv::kFrameComplete) return r;
    return PortReplyView(port).B(4) == kAccepted ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

int32_t WriteBitSelectOperate(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    const uint8_t point = LowByte(w.address);
    if (w.extra2 == 1) return CommandTransaction(port, w.station, 0x20, 0x00, point, 0x20, w.keyword);
    // Select, and operate only when the select was accepted.
    int32_t r = CommandTransaction(port, w.station, 0x2A, 0xAA, point, 0x2A, w.keyword);
    if (r != PROTOCOL_OK) return r;
    return CommandTransaction(port, w.station, 0x2A, 0x00, point, 0x2A, w.keyword);
}

}  // namespace gmpc
