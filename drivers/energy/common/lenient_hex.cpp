#include "drivers/energy/common/lenient_hex.h"

#include "drivers/framework/support/codec.h"

namespace energy {

uint32_t LenientHex(const uint8_t* text, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int d = drv::HexDigitAnyCase(static_cast<char>(text[i]));
        v = v * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
    }
    return v;
}

}  // namespace energy
