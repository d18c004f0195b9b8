#pragma once
// A switch given by the first comma-separated field of the port's option text, read as a decimal
// number: on when it is not 0. An empty option text leaves the switch as it was.
#include "drivers/framework/abi/port_records.h"

namespace energy {

bool FirstOptionFieldSet(const LOCAL_PORT_STRUCT* port, bool whenEmpty);

}  // namespace energy
