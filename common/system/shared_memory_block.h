#pragma once
// A named shared-memory block mapped for reading and writing, by name only; the layout inside
// belongs to the owner of each block. Several programs may map one name at once; the block lives
// until the last of them closes it (platform/shared_memory.h).
//
// Callers read `view` after each call: null means the block is not available; `status` then says
// why (a block that exists but cannot be opened, one a stranger made, a full /dev/shm), for the
// owner to report.
#include <cstddef>
#include <cstdint>

#include "platform/named_object_status.h"

namespace plat {
class SharedMemory;
}

// The handle of a named mapping (opened and mapped).
using NamedMapping = plat::SharedMemory;

class SharedMemoryBlock {
public:
    SharedMemoryBlock() = default;
    ~SharedMemoryBlock() { Close(); }
    SharedMemoryBlock(const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

    // Creates the block (zero-filled) or opens the existing one, whose size stays the one its
    // creator chose. createdNew (may be null) := 1 when this call made it, else 0. A block that
    // still holds a mapping is closed first. An existing block smaller than leastSize was cut
    // short: it is made anew, whoever holds it.
    void CreateEx(const char16_t* name, uint32_t size, uint8_t* createdNew, uint32_t leastSize = 1);
    void Create(const char16_t* name, uint32_t size, uint32_t leastSize = 1);
    // Opens an existing block; mapping and view stay null when there is none of that name.
    void Open(const char16_t* name);
    // Unmaps and lets go; harmless on a closed block.
    void Close();

    // The real size of the mapped block (the creator's), 0 while closed.
    size_t Size() const;

    NamedMapping* mapping = nullptr;
    void* view = nullptr;
    // What the last CreateEx or Open found (problem None after a success).
    plat::NamedObjectStatus status;
};

// Opens (never creates) the named mapping, mapped for reading and writing. desiredAccess and
// inherit play no part. Null when no block of that name exists. Release with CloseNamedMapping.
NamedMapping* OpenNamedMapping(uint32_t desiredAccess, int inherit, const char16_t* name);
void* NamedMappingView(NamedMapping* mapping);
void CloseNamedMapping(NamedMapping* mapping);
