#include "drivers/modbus/common/register_address.h"

#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_texts.h"

namespace mb {

bool WriteAddressDigits(LOCAL_PORT_STRUCT* port, int32_t address, int32_t& out) {
    if (drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), out)) return true;
    SetProtocolErrorText(port, kAddressError, static_cast<unsigned>(address));
    return false;
}

bool ConvertWriteAddress(LOCAL_PORT_STRUCT* port, int32_t address, uint16_t& out) {
    int32_t decimal = 0;
    if (!WriteAddressDigits(port, address, decimal)) return false;
    if (decimal > 0xFFFF) {
        RefuseWriteAddress(port, decimal);
        return false;
    }
    out = static_cast<uint16_t>(decimal);
    return true;
}

}  // namespace mb
