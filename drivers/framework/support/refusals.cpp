#include "drivers/framework/support/refusals.h"

#include "drivers/framework/core/error_text.h"

namespace drv {

int32_t RefuseStation(LOCAL_PORT_STRUCT* port, int32_t received, int32_t needed, int32_t result) {
    SetProtocolErrorText(port, "Received Station Error. Recv Station = %d, Need Station = %d", received, needed);
    return result;
}

int32_t RefuseFunction(LOCAL_PORT_STRUCT* port, int32_t received, int32_t needed, int32_t result) {
    SetProtocolErrorText(port, "Received Function Code Error. Recv Function = %02Xh, Need Function = %02Xh",
                         static_cast<unsigned>(received), static_cast<unsigned>(needed));
    return result;
}

int32_t RefuseSize(LOCAL_PORT_STRUCT* port, int32_t received, int32_t needed, int32_t result) {
    SetProtocolErrorText(port, "Received Data Size Error. Recv Size = %d, Need Size = %d", received, needed);
    return result;
}

int32_t RefuseCheckCode(LOCAL_PORT_STRUCT* port, uint32_t received, uint32_t needed, int digits, int32_t result) {
    if (digits < 1 || digits > 8) digits = 2;
    SetProtocolErrorText(port, "Received Check Code Error. Recv Check = %0*Xh, Need Check = %0*Xh", digits,
                         received, digits, needed);
    return result;
}

int32_t RefuseCode(LOCAL_PORT_STRUCT* port, uint32_t received, uint32_t needed, int32_t result) {
    SetProtocolErrorText(port, "Received Reply Code Error. Recv Code = %02Xh, Need Code = %02Xh", received, needed);
    return result;
}

int32_t RefuseNotDecimalAddress(LOCAL_PORT_STRUCT* port, uint32_t address, int32_t result) {
    SetProtocolErrorText(port, "Write Address Error. Address = %04X is not a decimal device number.", address);
    return result;
}

int32_t RefuseTypedWriteAddress(LOCAL_PORT_STRUCT* port, uint32_t address, int32_t result) {
    SetProtocolErrorText(port, "Write address %04Xh is not a decimal address", address);
    return result;
}

int32_t RefuseTooLong(LOCAL_PORT_STRUCT* port, const char* field, int64_t value, int64_t limit, int32_t result) {
    SetProtocolErrorText(port, "Request Too Long. %s = %lld, Limit = %lld", field ? field : "",
                         static_cast<long long>(value), static_cast<long long>(limit));
    return result;
}

int32_t RefuseNonFiniteValue(LOCAL_PORT_STRUCT* port, double value, int32_t result) {
    SetProtocolErrorText(port, "Write Value Error. Value = %g is not a finite number.", value);
    return result;
}

int32_t RefuseStationNumber(LOCAL_PORT_STRUCT* port, int32_t station, int32_t limit, int32_t result) {
    SetProtocolErrorText(port, "Station Number Range Error. Station = %d, Need 0 ~ %d", station, limit);
    return result;
}

}  // namespace drv
