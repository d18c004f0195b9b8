#include "tagshare/TagRegion.h"

#include <cstdio>
#include <limits>

namespace tagshare {
namespace {

constexpr const char* kNotUsed = "Orbelink does not use it";

}  // namespace

std::string RegionName(const char* pattern, int mapNumber) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, mapNumber);
    return name;
}

bool CreateRegion(plat::SharedMemory& region, const std::string& name, uint64_t size) {
    region.Close();
    if (size == 0 || size > std::numeric_limits<size_t>::max()) return false;
    const bool made = region.Create(name, static_cast<size_t>(size));
    // A region some local user put there (a stranger's, a FIFO, a link) is said once, like the
    // program says its own objects, and never used.
    plat::ReportNamedObjectStatus(region.status(), kNotUsed);
    if (!made) return false;
    if (region.size() < size) {
        region.Close();
        return false;
    }
    return true;
}

OpenResult OpenRegion(plat::SharedMemory& region, const std::string& name, uint64_t minSize,
                      bool writable) {
    region.Close();
    const bool opened = region.Open(name, writable);
    plat::ReportNamedObjectStatus(region.status(), kNotUsed);
    if (!opened) return OpenResult::Absent;
    if (region.size() < minSize) {
        region.Close();
        return OpenResult::TooSmall;
    }
    return OpenResult::Opened;
}

}  // namespace tagshare
