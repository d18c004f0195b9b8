#pragma once
// The write hooks the card readers share (common/decimal_address_writes.cpp, compiled into each
// plug-in that lists it in its SOURCES): DriverWriteBit and DriverWriteWord turn the write address
// back into the number the operator typed (12 reaches the device as 12; an address with a digit
// A-F is refused with 2002) and hand the write to the plug-in's own routine below, a bit as 0.0 or
// 1.0, the station and the address cut to 16 bits.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace cards {

// Defined by the plug-in.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         double value, uint16_t extra2);

}  // namespace cards
