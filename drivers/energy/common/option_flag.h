#pragma once
// The first comma-separated field of the port's option text, read as a decimal number: as a
// switch, on when it is not 0; an empty option text leaves the switch or the number as it was.
#include "drivers/framework/abi/port_records.h"

namespace energy {

bool FirstOptionFieldSet(const LOCAL_PORT_STRUCT* port, bool whenEmpty);

// The first field itself (16 bits, an empty field 0), or whenEmpty for an empty option text.
int16_t FirstOptionField(const LOCAL_PORT_STRUCT* port, int16_t whenEmpty);

}  // namespace energy
