#include "drivers/plc-a/common/write_value_queue.h"

#include <cmath>

#include "drivers/framework/core/error_text.h"
#include "drivers/framework/support/refusals.h"

namespace plca {

int32_t WriteValueQueue::Add(LOCAL_PORT_STRUCT* port, double value, int32_t refusal) {
    if (count >= kCapacity) {
        SetProtocolErrorText(port, "저장할 수 있는 데이터 개수를 초과 하였습니다. (%d)", kCapacity);
        return refusal;
    }
    if (count < 0) count = 0;
    values[count++] = value;
    return PROTOCOL_WRITE_CONSUMED;
}

int32_t RefuseNonFiniteValues(LOCAL_PORT_STRUCT* port, const double* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return drv::RefuseNonFiniteValue(port, values[i]);
    }
    return PROTOCOL_OK;
}

int32_t RefuseQueueEmpty(LOCAL_PORT_STRUCT* port, int32_t refusal) {
    SetProtocolErrorMessage(port, "저장된 쓰기 자료가 하나도 없습니다.");
    return refusal;
}

int32_t RefuseQueueMismatch(LOCAL_PORT_STRUCT* port, int32_t refusal) {
    SetProtocolErrorMessage(port, "Multi Write Data Check Error.");
    return refusal;
}

}  // namespace plca
