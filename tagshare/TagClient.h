#pragma once
// The reading side: one per process. It holds the set of regions of one map number and reads
// tags by name, keeping the caller's index hint so a steady reader compares one name per read.
// Every count it works with comes from the header as checked at opening, and every region was
// checked then to be large enough for those counts.
//
// A region another program cuts while the client maps it reads as zeros until the server has
// made it anew; the client maps the new one at its next call. A read that met the cut gives no
// value, and a post into a cut mailbox fails: neither may pass on what a cut left of a record.
#include <cstdint>

#include "platform/shared_memory.h"
#include "tagshare/TagShareLayout.h"

namespace tagshare {

class TagClient {
public:
    void Init();
    void CheckMapChanged();
    int32_t GetDouble(const char16_t* name, int32_t* indexHint, double* value);
    int32_t GetString(const char16_t* name, int32_t* indexHint, char16_t* buffer, int32_t count);
    int32_t WriteDouble(const char16_t* name, double value, const char16_t* text2,
                        const char16_t* text3);
    int32_t WriteString(const char16_t* name, const char16_t* value, int32_t length,
                        const char16_t* text2, const char16_t* text3);
    void UnInit();

    int mapNumber() const { return mapNumber_; }

private:
    // At the start of every call: the regions another program cut, mapped anew where the server
    // made them anew.
    void RemakeCutRegions();
    bool ReadsCut() const { return memory_.cut() || stringMemory_.cut(); }
    // The record of the named tag, updating the hint; nullptr when absent.
    const SHARED_TAG_READ* Lookup(const char16_t* name, int32_t* indexHint) const;
    SHARED_TAG_WRITE* BeginWrite(const char16_t* name, const char16_t* text2,
                                 const char16_t* text3);
    static void EndWrite(SHARED_TAG_WRITE* mailbox, const char16_t* text2, const char16_t* text3);

    int mapNumber_ = 0;
    int32_t tagCount_ = 0;          // records the tag view holds (0 without a tag view)
    int32_t stringCount_ = 0;       // slots the string view holds (0 without a string view)
    int32_t maxStringLength_ = 0;
    plat::SharedMemory mapNumberRegion_;
    plat::SharedMemory information_;
    plat::SharedMemory memory_;
    plat::SharedMemory stringMemory_;
    plat::SharedMemory writeTag_;
};

}  // namespace tagshare
