#include "tagshare/TagRegion.h"

#include <cstdio>
#include <limits>

namespace tagshare {

std::string RegionName(const char* pattern, int mapNumber) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, mapNumber);
    return name;
}

bool CreateRegion(plat::SharedMemory& region, const std::string& name, uint64_t size) {
    region.Close();
    if (size == 0 || size > std::numeric_limits<size_t>::max()) return false;
    if (!region.Create(name, static_cast<size_t>(size))) return false;
    if (region.size() < size) {
        region.Close();
        return false;
    }
    return true;
}

OpenResult OpenRegion(plat::SharedMemory& region, const std::string& name, uint64_t minSize,
                      bool writable) {
    region.Close();
    if (!region.Open(name, writable)) return OpenResult::Absent;
    if (region.size() < minSize) {
        region.Close();
        return OpenResult::TooSmall;
    }
    return OpenResult::Opened;
}

}  // namespace tagshare
