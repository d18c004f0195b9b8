#pragma once
// The write address rule of the Modbus drivers: the hexadecimal digits of the address a write
// names are read as a decimal register number (the panel shows 0123h for register 123).
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace mb {

// False (with the port's failure text set) when the digits cannot be read that way: a letter
// among them ("... is not a decimal register number."), or a register above 65535.
bool ConvertWriteAddress(LOCAL_PORT_STRUCT* port, int32_t address, uint16_t& out);

// The whole address's digits as a decimal number (up to 99999999), for a write whose number is
// an offset with limits of its own; false (with the letter text) only for a digit A-F.
bool WriteAddressDigits(LOCAL_PORT_STRUCT* port, int32_t address, int32_t& out);

}  // namespace mb
