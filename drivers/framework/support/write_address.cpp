#include "drivers/framework/support/write_address.h"

#include <cstdio>

namespace drv {

bool HexDigitsAsDecimal(uint32_t value, int32_t& out) {
    // Eight hexadecimal digits that are all decimal digits spell at most 99999999: fits int32.
    int64_t v = 0;
    int64_t scale = 1;
    for (int i = 0; i < 8; ++i) {
        uint32_t digit = value & 0xF;
        if (digit > 9) return false;
        v += digit * scale;
        scale *= 10;
        value >>= 4;
    }
    out = static_cast<int32_t>(v);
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

}  // namespace drv
