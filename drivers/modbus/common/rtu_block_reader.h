#pragma once
// The small RTU request/reply cycle of the meter drivers that address the device by blocks and
// keywords (ELVIC, Algodue): one 8-byte request, a reply whose byte count fixes its length, and
// the checks a reply passes before any value of it is stored. Replies are gathered by the
// framework's collector with the family's RTU reply rule.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/reply.h"
#include "drivers/modbus/common/modbus_frames.h"

namespace mb {

// The read in flight: what its reply must carry.
struct RtuCycle {
    uint8_t station = 0;
    uint8_t function = 0;
    int32_t dataBytes = 0;
};

// One call of a read. The first sends the request that `send` builds (it fills `cycle` and
// answers the frame's length, or minus a refusal: nothing is sent) and answers 2; the next ones
// collect the reply: 2 while bytes are missing, 1001, 2003, 2006 for an exception (text set,
// prefix "Modbus"), 2007 when the station, function, CRC or byte count is wrong (text set), and
// for a reply that passes, store() and 1.
template <typename Send, typename Store>
int32_t RtuReadStep(LOCAL_PORT_STRUCT* port, RtuCycle& cycle, Send send, Store store);

// The data bytes of a complete read reply.
inline const uint8_t* ReplyData(const LOCAL_PORT_STRUCT* port) {
    return reinterpret_cast<const uint8_t*>(port->replyBuffer) + 3;
}

// Sends a write frame (CRC appended) and waits within the call for its 8-byte answer against the
// write time-out in seconds. 1 when the answer came from the station with the function and a
// good CRC; 1001, 2003, 2006 (exception) or 2007.
int32_t RtuWriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t* frame, int length);

// ---- The read step's parts -----------------------------------------------------------------------
const drv::FrameRule& RtuReadRule();
// After a complete frame: the exception report or the checks; 1 when the frame passes.
int32_t CheckRtuRead(LOCAL_PORT_STRUCT* port, const RtuCycle& cycle);

template <typename Send, typename Store>
int32_t RtuReadStep(LOCAL_PORT_STRUCT* port, RtuCycle& cycle, Send send, Store store) {
    int32_t r = drv::ReadStep(port, RtuReadRule(), drv::PortReply(port),
                              {.frame = port->requestFrame, .minLength = 4, .clearInputFirst = true},
                              [&](uint8_t*, int32_t) { return send(); });
    if (r != drv::kFrameComplete) return r;
    r = CheckRtuRead(port, cycle);
    if (r != PROTOCOL_OK) return r;
    store();
    return PROTOCOL_OK;
}

}  // namespace mb
