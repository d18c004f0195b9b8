#include "drivers/modbus/common/rtu_block_reader.h"

#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_frames.h"
#include "drivers/modbus/common/modbus_texts.h"

namespace mb {

namespace {

inline const uint8_t* Rx(const LOCAL_PORT_STRUCT* port) { return reinterpret_cast<const uint8_t*>(port->replyBuffer); }

// Byte count + 5, known at the fifth byte; the next byte is read before the length is tested, so
// a reply is at least six bytes long.
int32_t BlockReplyLength(const uint8_t* a, int32_t, void*) { return a[2] + 5 > 6 ? a[2] + 5 : 6; }

// An exception reply (five bytes, function with 80h set) ends the call with 2006 and its text.
bool ReportedException(LOCAL_PORT_STRUCT* port) {
    if (!IsException(Framing::Rtu, Rx(port), port->receivedCount)) return false;
    SetExceptionText(port, "Modbus", ExceptionCode(Framing::Rtu, Rx(port)));
    return true;
}

}  // namespace

const drv::FrameRule& RtuReadRule() {
    static const drv::FrameRule rule = [] {
        drv::FrameRule r = ReplyRule(Framing::Rtu, ReplyEnd::ByteCount);
        r.end = drv::EndRule::LengthFrom(kBlockReplyHeader, BlockReplyLength);
        return r;
    }();
    return rule;
}

// The values are read from the data whatever station, function or CRC the reply carries; a reply
// whose byte count holds fewer bytes than the read's values take is refused before any is read.
int32_t CheckRtuRead(LOCAL_PORT_STRUCT* port, const RtuCycle& cycle) {
    if (ReportedException(port)) return PROTOCOL_DRIVER_ERROR;
    if (Rx(port)[2] < cycle.dataBytes) {
        SetProtocolErrorText(port, kSizeError, port->receivedCount, cycle.dataBytes + 5);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t RtuWriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t* frame, int length) {
    static const drv::FrameRule kAnswer = ReplyRule(Framing::Rtu, ReplyEnd::Fixed);
    int n = AppendCrc(frame, length);
    port->requestLength = n;
    int32_t r = drv::Exchange(port, frame, n, kAnswer, drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = 8, .check = drv::DeadlineCheck::WhenIdle});
    if (r != drv::kFrameComplete) return r;
    return ReportedException(port) ? PROTOCOL_DRIVER_ERROR : PROTOCOL_OK;
}

}  // namespace mb
