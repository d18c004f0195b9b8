#pragma once
// The publishing side: one per process. It takes the next map number, builds a complete new set
// of regions under it, and only then writes the number into "TagShare_MapNumber", so clients
// never see a half-built set.
#include <cstdint>

#include "platform/shared_memory.h"
#include "tagshare/TagShareLayout.h"

namespace tagshare {

class TagServer {
public:
    void Init(int32_t tagCount, int32_t maxStringLength);
    void InitTag(int32_t index, const char16_t* name, int32_t type);
    void InitString();
    void SetDouble(int32_t index, double value);
    void SetString(int32_t index, const char16_t* text);
    int32_t GetWriteItem(void* buffer, uint32_t size);
    void UnInit();

    int mapNumber() const { return mapNumber_; }

private:
    SHARED_TAG_READ* Tag(int32_t index) const;   // nullptr outside the created tag region
    void WriteHeader(int32_t stringCount);

    int32_t tagCount_ = 0;
    int32_t maxStringLength_ = 0;
    int32_t stringCount_ = 0;
    int mapNumber_ = 0;
    plat::SharedMemory mapNumberRegion_;
    plat::SharedMemory information_;
    plat::SharedMemory memory_;
    plat::SharedMemory stringMemory_;
    plat::SharedMemory writeTag_;
};

}  // namespace tagshare
