#include "drivers/cards/common/card_write.h"
#include "drivers/framework/driver.h"

namespace cards {

int32_t TypedWriteAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t limit, int32_t& typed) {
    const auto raw = static_cast<uint32_t>(address);
    int32_t decimal = 0;
    if (!drv::HexDigitsAsDecimal(raw, decimal)) return drv::RefuseNotDecimalAddress(port, raw);
    if (decimal > limit) return drv::RefuseTooLong(port, "Write Address", decimal, limit, PROTOCOL_BAD_ADDRESS);
    typed = decimal;
    return PROTOCOL_OK;
}

}  // namespace cards
