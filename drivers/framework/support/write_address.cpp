#include "drivers/framework/support/write_address.h"

#include <cstdio>

#include "common/hex_text.h"
#include "drivers/framework/support/refusals.h"

namespace drv {

bool HexDigitsAsDecimal(uint32_t value, int32_t& out) {
    // Eight decimal digits spell at most 99999999: fits int32.
    uint32_t number = 0;
    if (!::HexDigitsAsDecimal(value, number)) return false;
    out = static_cast<int32_t>(number);
    return true;
}

bool SplitBitAddress(uint32_t value, int32_t& element, int32_t& bit) {
    int32_t e;
    if (!HexDigitsAsDecimal(value >> 4, e)) return false;
    element = e;
    bit = static_cast<int32_t>(value & 0xF);
    return true;
}

int32_t HexDigitsAsDecimalLenient(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    int32_t v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
    return v;
}

int32_t TypedWriteAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t limit, int32_t& typed) {
    const auto raw = static_cast<uint32_t>(address);
    int32_t decimal = 0;
    if (!HexDigitsAsDecimal(raw, decimal)) return RefuseNotDecimalAddress(port, raw);
    if (decimal > limit) return RefuseTooLong(port, "Write Address", decimal, limit, PROTOCOL_BAD_ADDRESS);
    typed = decimal;
    return PROTOCOL_OK;
}

}  // namespace drv
