#pragma once
// Resynchronising on a frame's leading bytes. Devices on a shared line answer with a fixed
// header (a start byte, then an address or a second start code); noise, a cut-off frame or
// another device's answer must not cost the reply that follows it. After each byte, while no
// more bytes are held than the header has, the held bytes are cut back to the longest tail that
// still begins the header: 02 02 55 finds its frame at the second 02, and STX, the right
// equipment ID and a wrong group byte fall back to nothing, or to a later STX.
#include <cstdint>

#include "drivers/framework/support/collector.h"

namespace energy {

struct HeaderPrefix {
    uint8_t bytes[4] = {0, 0, 0, 0};
    int count = 0;  // 1 to 4
};

// The collector's verdict for the bytes held: Next() while they begin the header (or once more
// bytes are held than it has), else DropLeading of the bytes before the longest tail that does.
drv::ByteVerdict ResyncToHeader(const uint8_t* area, int32_t count, const HeaderPrefix& header);

}  // namespace energy
