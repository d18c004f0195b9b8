#pragma once
// The publishing side: one per process. It takes the next map number, builds a complete new set
// of regions under it, and only then writes the number into "TagShare_MapNumber", so clients
// never see a half-built set.
//
// A region another program cuts while the server maps it is made anew at its next call
// (platform/named_object_remake.h keeps what the cut left and what was stored since). What the
// server alone wrote once is written again: the header, the map number, and the declarations of
// tags whose records the cut took, which then have no value until the server sets one. A text
// region made anew leaves every STRING tag without a value until it is set again, and a write
// request waiting in a mailbox made anew is dropped, and said: what the cut left of either may be
// part of it.
#include <cstdint>
#include <string>
#include <vector>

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
    void WriteMapNumber();
    // At the start of every call: the regions another program cut, made anew.
    void RemakeCutRegions();

    // What InitTag and InitString wrote into each tag's record.
    struct Declared {
        std::u16string name;
        uint8_t type = 0;
        int32_t slot = -1;  // STRING tags: the string slot
    };
    std::vector<Declared> declared_;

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
