// Fuzz target of Orbelink's client over regions another program wrote: the input is the bytes of
// the five regions, and the client opens them, reads tags by name (a name found in the tag region
// and one that is not), writes one of each type through the mailbox, checks for a new map and
// closes.
//
// Input: bytes 0-15 the map-number region; 16-47 the information region (its header sum made good
// unless byte 28 is odd); byte 48 and 49 choose the size of the tag and the string region (even:
// the size the counts ask for, odd: a size of their own, mostly too small); the rest fills the tag
// region, then the string region, then the write mailbox.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shared_memory.h"
#include "tagshare/Orbelink.h"
#include "tagshare/TagShareLayout.h"
#include "tools/fuzz/fuzz_support.h"

namespace {

using namespace tagshare;

std::string Name(const char* pattern, int map) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, map);
    return text;
}

// Bytes of a region: as the counts ask, or (odd selector) a size of its own.
size_t RegionBytes(uint8_t selector, int64_t wanted) {
    if (selector & 1) return 1 + static_cast<size_t>(selector) * 97;
    return static_cast<size_t>(std::clamp<int64_t>(wanted, 1, 4 << 20));
}

// Fills the region from the input, zero behind.
void Fill(plat::SharedMemory& region, const uint8_t*& data, size_t& size) {
    const size_t n = std::min(size, region.size());
    std::memcpy(region.data(), data, n);
    std::memset(static_cast<uint8_t*>(region.data()) + n, 0, region.size() - n);
    data += n;
    size -= n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlfuzz::PrivateBase();
    if (size < 50) return 0;
    SHARED_TAG_MAP_NUMBER mapNumber;
    std::memcpy(&mapNumber, data, sizeof mapNumber);
    SHARED_TAG_MAP_INFO info;
    std::memcpy(&info, data + 16, sizeof info);
    if (!(data[28] & 1)) {
        uint16_t sum = 0;
        for (size_t i = 0; i < kHeaderSumBytes; ++i) sum = static_cast<uint16_t>(sum + data[16 + i]);
        info.headerSum = sum;
    }
    const uint8_t tagSelector = data[48], stringSelector = data[49];
    data += 50;
    size -= 50;

    const int map = mapNumber.mapNumber;
    plat::SharedMemory numberRegion, infoRegion, tags, strings, mailbox;
    numberRegion.Create(kMapNumberName, sizeof mapNumber);
    std::memcpy(numberRegion.data(), &mapNumber, sizeof mapNumber);
    infoRegion.Create(Name(kInformationName, map), sizeof info);
    std::memcpy(infoRegion.data(), &info, sizeof info);
    tags.Create(Name(kMemoryName, map), RegionBytes(tagSelector, int64_t{info.tagCount} * sizeof(SHARED_TAG_READ)));
    strings.Create(Name(kStringMemoryName, map),
                   RegionBytes(stringSelector, int64_t{info.stringCount} * info.maxStringLength * 2));
    mailbox.Create(Name(kWriteTagName, map), sizeof(SHARED_TAG_WRITE));
    for (plat::SharedMemory* r : {&tags, &strings, &mailbox}) {
        if (r->isOpen()) Fill(*r, data, size);
    }

    // A name the tag region holds (its first record's, cut to its 256 units), and one it does not.
    char16_t present[kNameUnits] = u"T";
    if (tags.isOpen() && tags.size() >= sizeof(SHARED_TAG_READ)) {
        std::memcpy(present, tags.data(), sizeof present);
        present[kNameUnits - 1] = 0;
    }
    SharedTagClientInit();
    for (const char16_t* name : {static_cast<const char16_t*>(present), u"absent"}) {
        int32_t hint = -1;
        double value = 0;
        SharedTagClientGetDOUBLE(name, &hint, &value);
        char16_t text[16];
        SharedTagClientGetSTRING(name, &hint, text, 16);
        int32_t badHint = 0x7FFFFFF0;
        SharedTagClientGetSTRING(name, &badHint, text, 1);
    }
    // No server empties the mailbox here, and a busy one is waited for a second: each write finds
    // it free.
    auto* post = static_cast<SHARED_TAG_WRITE*>(mailbox.data());
    if (post) post->busy = 0;
    SharedTagClientWriteDOUBLE(present, 2.5, u"1", u"2", u"3");
    if (post) post->busy = 0;
    SharedTagClientWriteSTRING(present, u"text", 4, u"1", u"2", u"3");
    SharedTagClientCheckMapChanged();
    SharedTagClientUnInit();
    return 0;
}
