#pragma once
// The poll interval of the polling card devices: the first field of the option text in
// milliseconds (its low 16 bits, as the panel read it), else the device's default.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace cards {

uint16_t PollIntervalOption(const LOCAL_PORT_STRUCT* port, uint16_t defaultMs);

}  // namespace cards
