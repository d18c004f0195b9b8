#pragma once
// The small RTU request/reply cycle of the meter drivers that address the device by blocks and
// keywords (ELVIC, Algodue): one 8-byte request, a reply whose byte count fixes its length once
// five bytes are in. The meters' replies are taken by their length alone: station, function and
// CRC are not compared, and a write is done when its eight-byte answer is in. Replies are
// gathered by the framework's collector.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/reply.h"
#include "drivers/modbus/common/modbus_frames.h"

namespace mb {

// The read in flight: where it went and the data bytes its values take.
struct RtuCycle {
    uint8_t station = 0;
    uint8_t function = 0;
    int32_t dataBytes = 0;
};

// One call of a read. The first sends the request that `send` builds (it fills `cycle` and
// answers the frame's length, or minus a refusal: nothing is sent) and answers 2; the next ones
// collect the reply: 2 while bytes are missing, 1001, 2003, 2006 for an exception (text set,
// prefix "Modbus"), 2007 for a reply carrying fewer data bytes than the values need (text set),
// and for any other complete reply store() and 1.
template <typename Send, typename Store>
int32_t RtuReadStep(LOCAL_PORT_STRUCT* port, RtuCycle& cycle, Send send, Store store);

// The data bytes of a complete read reply.
inline const uint8_t* ReplyData(const LOCAL_PORT_STRUCT* port) {
    return reinterpret_cast<const uint8_t*>(port->replyBuffer) + 3;
}

// Sends a write frame (CRC appended) and waits within the call for its 8-byte answer against the
// write time-out in seconds: 1 when eight bytes are in (the answer is not compared with the
// request), 1001, 2003 or 2006 (exception, text set).
int32_t RtuWriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t* frame, int length);

// ---- The read step's parts -----------------------------------------------------------------------
// The header the length waits for: unit, function, byte count and two bytes more.
constexpr int32_t kBlockReplyHeader = 5;
const drv::FrameRule& RtuReadRule();
// After a complete frame: the exception report or the data length; 1 when the values can be read.
int32_t CheckRtuRead(LOCAL_PORT_STRUCT* port, const RtuCycle& cycle);

template <typename Send, typename Store>
int32_t RtuReadStep(LOCAL_PORT_STRUCT* port, RtuCycle& cycle, Send send, Store store) {
    int32_t r = drv::ReadStep(port, RtuReadRule(), drv::PortReply(port),
                              {.frame = port->requestFrame, .minLength = kBlockReplyHeader, .clearInputFirst = true},
                              [&](uint8_t*, int32_t) { return send(); });
    if (r != drv::kFrameComplete) return r;
    r = CheckRtuRead(port, cycle);
    if (r != PROTOCOL_OK) return r;
    store();
    return PROTOCOL_OK;
}

}  // namespace mb
