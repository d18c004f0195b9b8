#include "drivers/framework/core/forwarding.h"

#include "drivers/framework/core/error_text.h"
#include "drivers/framework/support/refusals.h"
#include "drivers/framework/support/write_address.h"

namespace drv {

int32_t ForwardWrite(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                     const char* extra1, uint16_t extra2, WriteRoutine routine, AddressForm form) {
    if (!routine) return PROTOCOL_NOT_IMPLEMENTED;
    if (form == AddressForm::HexDigitsAsDecimal) {
        // The whole address is turned around ("%04X" read back as decimal) before any limit:
        // cutting it to 16 bits first would make 10005h the fifth target instead of 10005.
        // The routine applies its field's own limits to the number.
        int32_t decimal = 0;
        if (!HexDigitsAsDecimal(static_cast<uint32_t>(address), decimal)) {
            return RefuseTypedWriteAddress(port, static_cast<uint32_t>(address));
        }
        return routine(port, static_cast<uint16_t>(station), decimal, extra1 ? extra1 : "", value, extra2);
    }
    return routine(port, static_cast<uint16_t>(station), static_cast<uint16_t>(address),
                   extra1 ? extra1 : "", value, extra2);
}

}  // namespace drv
