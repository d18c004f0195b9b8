#pragma once
// The per-port queue of word-write values that the S7 and XGT Ethernet drivers collect with one
// write command and send as one request (or read back and compare) with another: up to 300
// values in order, and the operator texts of a full queue, an empty one and a read-back that
// differs. The result codes are the driver's.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace plca {

struct WriteValueQueue {
    static constexpr int32_t kCapacity = 300;
    int32_t count = 0;
    double values[kCapacity] = {};

    bool Empty() const { return count <= 0; }
    void Clear() { count = 0; }
    // Appends the value and answers -1 (the host runs the next queued write at once); a full
    // queue keeps its values and answers `refusal` with "저장할 수 있는 데이터 개수를 초과 하였습니다. (%d)".
    int32_t Add(LOCAL_PORT_STRUCT* port, double value, int32_t refusal = PROTOCOL_DRIVER_ERROR);
};

// The values a write is about to put into integer fields (its own value, or the queued values it
// sends): PROTOCOL_OK when each is a finite number; else the first that is not is refused unsent
// with drv::RefuseNonFiniteValue (2003), as a NaN or an infinity has no integer to send.
int32_t RefuseNonFiniteValues(LOCAL_PORT_STRUCT* port, const double* values, int32_t count);

// "저장된 쓰기 자료가 하나도 없습니다."; answers `refusal`.
int32_t RefuseQueueEmpty(LOCAL_PORT_STRUCT* port, int32_t refusal = PROTOCOL_DRIVER_ERROR);
// "Multi Write Data Check Error."; answers `refusal`.
int32_t RefuseQueueMismatch(LOCAL_PORT_STRUCT* port, int32_t refusal = PROTOCOL_DRIVER_ERROR);

}  // namespace plca
