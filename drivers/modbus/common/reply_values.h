#pragma once
// The values of a read reply into the port's scan memory: the values of a read method by their
// value code (register_shapes.h), and the fixed 222-byte status record ("TRANS").
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace mb {

// Stores `size` values of a reply (the data bytes from data) at first + i through the read
// method's data type; the packed coils (Xb) store by their count rule: (size + 7) / 16 values of
// two bytes, then, when size mod 16 is 1 to 8, one value of the next byte alone. The caller has
// checked that the reply holds the data bytes of ReadShapeOf.
void StoreReadValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint32_t code,
                     const uint8_t* data, int size, int32_t first);

// The status record: 65 values from first on, each into the WORD, DWORD and FLOAT cells of one
// address. Integers go in signed (FromInt) or unsigned (FromDword).
enum class RecordIntegers { Signed, Unsigned };
void StoreTransRecord(LOCAL_PORT_STRUCT* port, const uint8_t* record, int32_t first, RecordIntegers integers);
constexpr int kTransRecordBytes = 222;

// High nibble x 10 + low nibble, a nibble above 9 counting 0.
uint8_t BcdToDecimal(uint8_t byte);

}  // namespace mb
