#pragma once
// The write hooks the card drivers share, each compiled into the plug-ins that list it in their
// SOURCES, all handing the write to the plug-in's own routine below (a bit as 0.0 or 1.0, the
// station cut to 16 bits):
//   decimal_address_writes.cpp  the write address turned back into the number the operator typed
//                               (12 reaches the device as 12; an address with a digit A-F is
//                               refused with 2002): for drivers whose every write uses the address
//   typed_address_writes.cpp    the whole address as it came: the routine turns it around with
//                               TypedWriteAddress where its command uses the address
//   forwarded_writes.cpp        the address cut to 16 bits, for drivers that do not read it
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace cards {

// Defined by the plug-in.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         double value, uint16_t extra2);

}  // namespace cards
