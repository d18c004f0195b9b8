#include "drivers/framework/support/header_resync.h"

#include <cstring>

namespace drv {

ByteVerdict ResyncToHeader(const uint8_t* area, int32_t count, const LeadingHeader& header) {
    const int n = header.count < 0 ? 0 : (header.count > 8 ? 8 : header.count);
    if (count <= 0 || count > n) return ByteVerdict::Next();
    for (int32_t drop = 0; drop < count; ++drop) {
        if (std::memcmp(area + drop, header.bytes, static_cast<size_t>(count - drop)) == 0) {
            return drop == 0 ? ByteVerdict::Next() : ByteVerdict::DropLeading(drop);
        }
    }
    return ByteVerdict::DropLeading(0);
}

ByteVerdict ResyncToHeaderHook(const uint8_t* area, int32_t count, void* header) {
    return ResyncToHeader(area, count, *static_cast<const LeadingHeader*>(header));
}

}  // namespace drv
