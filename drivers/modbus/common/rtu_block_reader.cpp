#include "drivers/modbus/common/rtu_block_reader.h"

#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_frames.h"

namespace mb {

namespace {

// An exception reply is reported with 2006; any other frame passes the station, function and CRC
// checks, and (reads) carries the data bytes the request asked for.
int32_t CheckFrame(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t function, int32_t length) {
    ReplyCheck check;
    check.exception = PROTOCOL_DRIVER_ERROR;
    check.station = station;
    check.function = function;
    check.length = length;
    return CheckReply(port, check);
}

}  // namespace

const drv::FrameRule& RtuReadRule() {
    static const drv::FrameRule rule = ReplyRule(Framing::Rtu, ReplyEnd::ByteCount);
    return rule;
}

// The decoding takes every value of the read size from the data: a reply carrying another
// number of data bytes is refused before anything is stored.
int32_t CheckRtuRead(LOCAL_PORT_STRUCT* port, const RtuCycle& cycle) {
    return CheckFrame(port, cycle.station, cycle.function, cycle.dataBytes + 5);
}

int32_t RtuWriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t* frame, int length) {
    static const drv::FrameRule kAnswer = ReplyRule(Framing::Rtu, ReplyEnd::Fixed);
    int n = AppendCrc(frame, length);
    port->requestLength = n;
    int32_t r = drv::Exchange(port, frame, n, kAnswer, drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = 8, .check = drv::DeadlineCheck::WhenIdle});
    if (r != drv::kFrameComplete) return r;
    return CheckFrame(port, frame[0], frame[1], -1);
}

}  // namespace mb
