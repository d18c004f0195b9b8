#pragma once
// Opening and creating the tag regions through the platform's named shared memory. Every region
// is checked against the size its record layout needs before anything in it is touched: a block
// of the same name left by an older set of maps may be smaller, and touching a mapped page past
// the end of a shared-memory object kills the process with SIGBUS.
#include <cstdint>
#include <string>

#include "platform/shared_memory.h"

namespace tagshare {

// "TagShare_Memory%d" and the like, with the map number in decimal.
std::string RegionName(const char* pattern, int mapNumber);

// Create-or-open with read-write access. An existing block smaller than size is refused: false,
// nothing held.
bool CreateRegion(plat::SharedMemory& region, const std::string& name, uint64_t size);

enum class OpenResult { Opened, Absent, TooSmall };

// Open-only. A block smaller than minSize is refused and closed again.
OpenResult OpenRegion(plat::SharedMemory& region, const std::string& name, uint64_t minSize,
                      bool writable);

}  // namespace tagshare
