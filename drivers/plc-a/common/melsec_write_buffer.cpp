#include "drivers/plc-a/common/melsec_write_buffer.h"

#include "drivers/framework/core/error_text.h"

namespace melsec {

bool BufferCommandOf(LOCAL_PORT_STRUCT* port, uint16_t extra2, BufferCommand& command) {
    if (extra2 >= 1 && extra2 <= 4) {
        command = static_cast<BufferCommand>(extra2);
        return true;
    }
    SetProtocolErrorMessage(port,
                            "Multi Write Word Data Parameter(Extra2 Value) Input Error. \nData Save = 1, Saved Data "
                            "Batch Write = 2, Saved Data Random Write = 3, Delete All Save Data = 4");
    return false;
}

int32_t RefuseBufferFull(LOCAL_PORT_STRUCT* port, int32_t capacity) {
    SetProtocolErrorText(port, "Multi Write Word Data Count Overflow. Multi Data Count >= %d", capacity);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t RefuseBufferEmpty(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port, "Multi Write Word Saved Data is Empty.");
    return PROTOCOL_DRIVER_ERROR;
}

int32_t RefuseBufferTooLong(LOCAL_PORT_STRUCT* port, int32_t count, int32_t limit) {
    SetProtocolErrorText(port,
                         "Multi Write Word Saved Data Count Error. Saved Data Count = %d, One Write Carries <= %d",
                         count, limit);
    return PROTOCOL_DRIVER_ERROR;
}

}  // namespace melsec
