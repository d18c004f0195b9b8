#pragma once
// The forwarding forms of DriverWriteBit and DriverWriteWord many drivers share: both hand the
// write to the driver's own write routine with the station and the address cut to 16 bits, the
// command text, the value (a bit as 0.0 or 1.0) and extra2.
//
// With AddressForm::HexDigitsAsDecimal the whole address is first turned around (support/
// write_address.h): its hexadecimal digits read as a decimal number (up to 99999999), handed to
// the routine uncut so that it applies its own field's limits; an address holding a digit A-F
// is answered with PROTOCOL_BAD_ADDRESS (2002) and its text, and nothing is written. Use that
// form only where the address picks the write's target or goes into the frame.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace drv {

using WriteRoutine = int32_t (*)(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                                 const char* extra1, double value, uint16_t extra2);

enum class AddressForm { AsGiven, HexDigitsAsDecimal };

int32_t ForwardWrite(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                     const char* extra1, uint16_t extra2, WriteRoutine routine,
                     AddressForm form = AddressForm::AsGiven);

inline int32_t ForwardWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                               uint16_t value, const char* extra1, uint16_t extra2,
                               WriteRoutine routine, AddressForm form = AddressForm::AsGiven) {
    return ForwardWrite(port, station, address, value ? 1.0 : 0.0, extra1, extra2, routine, form);
}

inline int32_t ForwardWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                                double value, const char* extra1, uint16_t extra2,
                                WriteRoutine routine, AddressForm form = AddressForm::AsGiven) {
    return ForwardWrite(port, station, address, value, extra1, extra2, routine, form);
}

}  // namespace drv
