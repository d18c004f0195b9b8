#include "drivers/framework/core/forwarding.h"

#include "drivers/framework/core/error_text.h"
#include "drivers/framework/support/write_address.h"

namespace drv {

int32_t ForwardWrite(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                     const char* extra1, uint16_t extra2, WriteRoutine routine, AddressForm form) {
    if (!routine) return PROTOCOL_NOT_IMPLEMENTED;
    if (form == AddressForm::HexDigitsAsDecimal) {
        int32_t decimal = 0;
        if (!HexDigitsAsDecimal(static_cast<uint32_t>(address), decimal) || decimal > 0xFFFF) {
            SetProtocolErrorText(port, "Write address %04Xh is not a decimal address",
                                 static_cast<unsigned>(address));
            return PROTOCOL_BAD_ADDRESS;
        }
        address = decimal;
    }
    return routine(port, static_cast<uint16_t>(station), static_cast<uint16_t>(address),
                   extra1 ? extra1 : "", value, extra2);
}

}  // namespace drv
