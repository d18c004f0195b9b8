#include "drivers/energy/common/hdlc_octets.h"

namespace energy {

namespace {

bool NeedsEscape(uint8_t b) { return b == kHdlcFlag || b == kHdlcEscape || (b >= 0x11 && b <= 0x13); }

}  // namespace

int32_t StuffHdlcFrame(const uint8_t* in, int32_t length, uint8_t* out, int32_t room) {
    if (!in || !out || length < 0) return -1;
    int32_t n = 0;
    auto put = [&](uint8_t b) {
        if (n >= room) return false;
        out[n++] = b;
        return true;
    };
    if (!put(kHdlcFlag)) return -1;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t b = in[i];
        bool fitted = NeedsEscape(b) ? put(kHdlcEscape) && put(static_cast<uint8_t>(b ^ 0x20)) : put(b);
        if (!fitted) return -1;
    }
    return put(kHdlcFlag) ? n : -1;
}

int32_t UnstuffHdlcFrame(uint8_t* buffer, int32_t length) {
    if (!buffer || length <= 2) return 0;
    if (length > 1023) length = 1023;
    const int32_t end = length - 1;  // the closing flag
    int32_t n = 0;
    for (int32_t i = 1; i < end; ++i) {
        uint8_t b = buffer[i];
        if (b == kHdlcEscape) {
            if (i + 1 >= end) break;
            b = buffer[++i];
            if (b == 0x5E || b == 0x5D) {
                b = static_cast<uint8_t>(b ^ 0x20);
            } else if (b >= 0x20 && b <= 0x3F) {
                b = static_cast<uint8_t>(b - 0x20);
            }
        }
        buffer[n++] = b;
    }
    return n;
}

}  // namespace energy
