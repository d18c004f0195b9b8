#include "drivers/energy/common/header_resync.h"

#include <cstring>

namespace energy {

drv::ByteVerdict ResyncToHeader(const uint8_t* area, int32_t count, const HeaderPrefix& header) {
    const int n = header.count < 0 ? 0 : (header.count > 4 ? 4 : header.count);
    if (count <= 0 || count > n) return drv::ByteVerdict::Next();
    for (int32_t drop = 0; drop < count; ++drop) {
        if (std::memcmp(area + drop, header.bytes, static_cast<size_t>(count - drop)) == 0) {
            return drop == 0 ? drv::ByteVerdict::Next() : drv::ByteVerdict::DropLeading(drop);
        }
    }
    return drv::ByteVerdict::DropLeading(0);  // nothing held begins the header
}

}  // namespace energy
