#pragma once
// The toolkit's forwarding write forms (core/forwarding.h) cut the station to 16 bits before the
// driver's write routine sees it, so a routine that refuses a station its field cannot carry would
// take 65537 for station 1. These forms forward a bit or word write the same way, the address
// turned around or cut to 16 bits as the form says, but hand the routine the station whole.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace lighting {

inline int32_t ForwardWithWholeStation(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                                       const char* extra1, uint16_t extra2, drv::WriteRoutine routine,
                                       drv::AddressForm form) {
    if (form == drv::AddressForm::HexDigitsAsDecimal) {
        int32_t decimal = 0;
        if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), decimal)) {
            return drv::RefuseTypedWriteAddress(port, static_cast<uint32_t>(address));
        }
        return routine(port, station, decimal, extra1 ? extra1 : "", value, extra2);
    }
    return routine(port, station, static_cast<uint16_t>(address), extra1 ? extra1 : "", value, extra2);
}

inline int32_t ForwardBitWithWholeStation(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                                          const char* extra1, uint16_t extra2, drv::WriteRoutine routine,
                                          drv::AddressForm form = drv::AddressForm::AsGiven) {
    return ForwardWithWholeStation(port, station, address, value ? 1.0 : 0.0, extra1, extra2, routine, form);
}

inline int32_t ForwardWordWithWholeStation(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                                           const char* extra1, uint16_t extra2, drv::WriteRoutine routine,
                                           drv::AddressForm form = drv::AddressForm::AsGiven) {
    return ForwardWithWholeStation(port, station, address, value, extra1, extra2, routine, form);
}

}  // namespace lighting
