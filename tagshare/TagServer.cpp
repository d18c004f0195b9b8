#include "tagshare/TagServer.h"

#include <cstring>

#include "common/checksum.h"
#include "platform/named_object_status.h"
#include "tagshare/TagRegion.h"
#include "tagshare/TagText.h"

namespace tagshare {

namespace {

// The number of the maps published now, or 0 when there are none. A map-number block smaller
// than its record is not ours to read.
int PublishedMapNumber() {
    plat::SharedMemory region;
    if (OpenRegion(region, kMapNumberName, sizeof(SHARED_TAG_MAP_NUMBER), false) !=
        OpenResult::Opened)
        return 0;
    return LoadByte(static_cast<const SHARED_TAG_MAP_NUMBER*>(region.data())->mapNumber);
}

}  // namespace

void TagServer::RemakeCutRegions() {
    if (information_.RemakeIfCut()) WriteHeader(stringCount_);
    if (mapNumberRegion_.RemakeIfCut()) WriteMapNumber();
    if (memory_.RemakeIfCut()) {
        for (int32_t i = 0; i < static_cast<int32_t>(declared_.size()); ++i) {
            SHARED_TAG_READ* tag = Tag(i);
            const Declared& declared = declared_[static_cast<size_t>(i)];
            if (!tag || declared.name.empty() || std::u16string(tag->tagName, FieldLength(tag->tagName, kNameUnits)) == declared.name)
                continue;
            std::memset(static_cast<void*>(tag), 0, sizeof *tag);
            PutText(tag->tagName, declared.name.c_str(), declared.name.size());
            tag->declaredType = declared.type;
            if (declared.slot >= 0) std::memcpy(tag->value, &declared.slot, sizeof declared.slot);
        }
    }
    if (stringMemory_.RemakeIfCut()) {
        for (int32_t i = 0; i < tagCount_; ++i) {
            SHARED_TAG_READ* tag = Tag(i);
            if (tag && tag->declaredType == kTypeString) StoreByte(tag->valueType, kTypeNone);
        }
    }
    if (writeTag_.RemakeIfCut()) {
        auto* mailbox = static_cast<SHARED_TAG_WRITE*>(writeTag_.data());
        if (LoadByte(mailbox->busy) != 0) {
            StoreByte(mailbox->busy, 0);
            plat::ReportNamedObjectNotice("orbelink-dropped:" + RegionName(kWriteTagName, mapNumber_),
                                          "a write request waiting in " + RegionName(kWriteTagName, mapNumber_) +
                                              " when it was cut is dropped");
        }
    }
}

void TagServer::Init(int32_t tagCount, int32_t maxStringLength) {
    UnInit();
    declared_.clear();
    tagCount_ = tagCount;
    maxStringLength_ = maxStringLength;
    stringCount_ = 0;
    mapNumber_ = (PublishedMapNumber() + 1) % 256;

    if (!CreateRegion(information_, RegionName(kInformationName, mapNumber_),
                      sizeof(SHARED_TAG_MAP_INFO)))
        return;
    WriteHeader(0);

    if (tagCount_ > 0) {
        // A new block is zero-filled: every tag starts with no name, no type and no value.
        CreateRegion(memory_, RegionName(kMemoryName, mapNumber_),
                     static_cast<uint64_t>(tagCount_) * sizeof(SHARED_TAG_READ));
    }
    if (CreateRegion(writeTag_, RegionName(kWriteTagName, mapNumber_), sizeof(SHARED_TAG_WRITE)))
        std::memset(writeTag_.data(), 0, sizeof(SHARED_TAG_WRITE));
}

void TagServer::WriteHeader(int32_t stringCount) {
    if (!information_.isOpen()) return;
    SHARED_TAG_MAP_INFO header{};
    header.tagCount = tagCount_;
    header.stringCount = stringCount;
    header.maxStringLength = maxStringLength_;
    header.headerSum = Checksum16(&header, static_cast<int>(kHeaderSumBytes));
    std::memcpy(information_.data(), &header, sizeof header);
}

SHARED_TAG_READ* TagServer::Tag(int32_t index) const {
    if (!memory_.isOpen() || index < 0 || index >= tagCount_) return nullptr;
    return static_cast<SHARED_TAG_READ*>(memory_.data()) + index;
}

void TagServer::InitTag(int32_t index, const char16_t* name, int32_t type) {
    RemakeCutRegions();
    SHARED_TAG_READ* tag = Tag(index);
    if (!tag || !name) return;
    // A name that does not fit its field is refused rather than cut: a cut name would publish
    // the tag under a name nobody asked for.
    int length = FittingLength(name, kNameUnits);
    if (length < 0) return;
    PutText(tag->tagName, name, static_cast<size_t>(length));
    tag->declaredType = static_cast<uint8_t>(type);
    if (declared_.size() < static_cast<size_t>(tagCount_)) declared_.resize(static_cast<size_t>(tagCount_));
    declared_[static_cast<size_t>(index)] = Declared{std::u16string(name, static_cast<size_t>(length)), tag->declaredType, -1};
}

void TagServer::InitString() {
    RemakeCutRegions();
    int32_t slots = 0;
    for (int32_t i = 0; i < tagCount_; ++i) {
        SHARED_TAG_READ* tag = Tag(i);
        if (!tag) break;
        if (tag->declaredType != kTypeString) continue;
        std::memcpy(tag->value, &slots, sizeof slots);
        if (static_cast<size_t>(i) < declared_.size()) declared_[static_cast<size_t>(i)].slot = slots;
        ++slots;
    }
    stringCount_ = slots;
    WriteHeader(slots);

    // Without a usable slot length there is nowhere to keep a text; the STRING tags then stay
    // without values.
    if (stringCount_ > 0 && maxStringLength_ > 0) {
        CreateRegion(stringMemory_, RegionName(kStringMemoryName, mapNumber_),
                     static_cast<uint64_t>(maxStringLength_) * 2 * static_cast<uint64_t>(stringCount_));
    }

    // Last: writing the number is what makes the new set visible to clients.
    if (!CreateRegion(mapNumberRegion_, kMapNumberName, sizeof(SHARED_TAG_MAP_NUMBER))) return;
    WriteMapNumber();
}

void TagServer::WriteMapNumber() {
    auto* record = static_cast<SHARED_TAG_MAP_NUMBER*>(mapNumberRegion_.data());
    record->reserved2 = 0;
    record->reserved3 = 0;
    std::memset(record->reserved4, 0, sizeof record->reserved4);
    StoreByte(record->published, 1);
    StoreByte(record->mapNumber, static_cast<uint8_t>(mapNumber_));
}

void TagServer::SetDouble(int32_t index, double value) {
    RemakeCutRegions();
    SHARED_TAG_READ* tag = Tag(index);
    // A STRING tag keeps its slot number where a DOUBLE would go; overwriting it would send a
    // later text into somebody else's slot.
    if (!tag || tag->declaredType == kTypeString) return;
    std::memcpy(tag->value, &value, sizeof value);
    StoreByte(tag->valueType, kTypeDouble);
}

void TagServer::SetString(int32_t index, const char16_t* text) {
    RemakeCutRegions();
    SHARED_TAG_READ* tag = Tag(index);
    if (!tag || !text || tag->declaredType != kTypeString || !stringMemory_.isOpen()) return;
    int32_t slot;
    std::memcpy(&slot, tag->value, sizeof slot);
    // The slot number lies in a region others can map for writing: it is checked like any
    // outside input.
    if (slot < 0 || slot >= stringCount_) return;
    size_t slotUnits = static_cast<size_t>(maxStringLength_);
    char16_t* field = static_cast<char16_t*>(stringMemory_.data()) + static_cast<size_t>(slot) * slotUnits;
    size_t length = FieldLength(text, slotUnits - 1);
    PutText(field, text, length);
    StoreByte(tag->valueType, kTypeString);
}

int32_t TagServer::GetWriteItem(void* buffer, uint32_t size) {
    RemakeCutRegions();
    if (size < sizeof(SHARED_TAG_WRITE) || !buffer) return 0;
    if (!writeTag_.isOpen()) return 0;
    auto* mailbox = static_cast<SHARED_TAG_WRITE*>(writeTag_.data());
    if (LoadByte(mailbox->busy) == 0) return 0;
    // The busy byte is the hand-shake itself; it is not copied with the rest but set in the copy.
    auto* out = static_cast<uint8_t*>(buffer);
    out[0] = 1;
    std::memcpy(out + 1, reinterpret_cast<const uint8_t*>(mailbox) + 1, sizeof(SHARED_TAG_WRITE) - 1);
    // A request the copy found cut is part of one: it is not handed on (the next call drops it).
    if (writeTag_.cut()) return 0;
    StoreByte(mailbox->busy, 0);
    return 1;
}

void TagServer::UnInit() {
    mapNumberRegion_.Close();
    information_.Close();
    memory_.Close();
    stringMemory_.Close();
    writeTag_.Close();
}

}  // namespace tagshare
