#include "tagshare/TagClient.h"

#include <algorithm>
#include <cstring>

#include "common/checksum.h"
#include "common/timers.h"
#include "platform/clock.h"
#include "platform/named_sync.h"
#include "tagshare/TagRegion.h"
#include "tagshare/TagText.h"

namespace tagshare {

namespace {

constexpr uint32_t kMailboxWaitMs = 1000;

// Held by the one client that is filling the mailbox. The busy byte alone cannot keep two
// clients apart: both can see it free and then interleave their fields, handing the server one
// client's name with the other's value.
constexpr const char* kPostLockName = "TagShare_WritePost";

bool FitsOrNull(const char16_t* text, int fieldUnits) {
    return !text || FittingLength(text, fieldUnits) >= 0;
}

// A missing text is an empty one. The text was checked to fit before the mailbox was taken.
void PutOptionalText(char16_t* field, size_t fieldUnits, const char16_t* text) {
    size_t length = text ? FieldLength(text, fieldUnits - 1) : 0;
    PutText(field, text, length);
}

// Waits, up to the mailbox's time-out, until this client alone may fill a free mailbox.
bool TakeMailbox(plat::NamedMutex& lock, const SHARED_TAG_WRITE* mailbox) {
    TickStopwatch waited;
    waited.Reset();
    while (!lock.TryAcquire(kPostLockName) || LoadByte(mailbox->busy) != 0) {
        lock.Release();
        plat::SleepMs(1);
        if (waited.IsExpired(kMailboxWaitMs)) return false;
    }
    return true;
}

}  // namespace

void TagClient::Init() {
    UnInit();
    if (OpenRegion(mapNumberRegion_, kMapNumberName, sizeof(SHARED_TAG_MAP_NUMBER), false) !=
        OpenResult::Opened)
        return;
    mapNumber_ = LoadByte(static_cast<const SHARED_TAG_MAP_NUMBER*>(mapNumberRegion_.data())->mapNumber);

    switch (OpenRegion(information_, RegionName(kInformationName, mapNumber_),
                       sizeof(SHARED_TAG_MAP_INFO), false)) {
    case OpenResult::Opened: break;
    case OpenResult::Absent: return;    // tried again when the number changes
    case OpenResult::TooSmall: UnInit(); return;
    }
    // One copy of the header is checked and kept; the counts are never re-read from the region,
    // so the sizes checked below stay the sizes the reads rely on.
    SHARED_TAG_MAP_INFO header;
    std::memcpy(&header, information_.data(), sizeof header);
    if (Checksum16(&header, static_cast<int>(kHeaderSumBytes)) != header.headerSum) {
        UnInit();
        return;
    }
    const int32_t tagCount = std::max(header.tagCount, 0);
    const int32_t stringCount = std::max(header.stringCount, 0);
    maxStringLength_ = header.maxStringLength;

    if (tagCount > 0) {
        switch (OpenRegion(memory_, RegionName(kMemoryName, mapNumber_),
                           static_cast<uint64_t>(tagCount) * sizeof(SHARED_TAG_READ), false)) {
        case OpenResult::Opened: tagCount_ = tagCount; break;
        case OpenResult::Absent: return;
        case OpenResult::TooSmall: UnInit(); return;
        }
    }
    if (stringCount > 0) {
        if (maxStringLength_ < 1) return;   // no server makes slots of that length
        switch (OpenRegion(stringMemory_, RegionName(kStringMemoryName, mapNumber_),
                           static_cast<uint64_t>(maxStringLength_) * 2 * static_cast<uint64_t>(stringCount),
                           false)) {
        case OpenResult::Opened: stringCount_ = stringCount; break;
        case OpenResult::Absent: return;
        case OpenResult::TooSmall: UnInit(); return;
        }
    }
    if (OpenRegion(writeTag_, RegionName(kWriteTagName, mapNumber_), sizeof(SHARED_TAG_WRITE),
                   true) == OpenResult::TooSmall)
        UnInit();
}

void TagClient::RemakeCutRegions() {
    for (plat::SharedMemory* region : {&mapNumberRegion_, &information_, &memory_, &stringMemory_, &writeTag_}) {
        region->RemakeIfCut();
    }
}

void TagClient::CheckMapChanged() {
    RemakeCutRegions();
    if (!mapNumberRegion_.isOpen()) {
        Init();
        return;
    }
    int published = LoadByte(static_cast<const SHARED_TAG_MAP_NUMBER*>(mapNumberRegion_.data())->mapNumber);
    if (published != mapNumber_) {
        UnInit();
        Init();
    }
}

const SHARED_TAG_READ* TagClient::Lookup(const char16_t* name, int32_t* indexHint) const {
    int32_t hint = *indexHint;
    if (hint < 0 || hint >= tagCount_) hint = -1;
    // A name too long for the record's field matches no record.
    const int length = FittingLength(name, kNameUnits);
    const auto* records = static_cast<const SHARED_TAG_READ*>(memory_.data());
    // Name and terminating zero compared together: equal exactly when the record holds this name.
    auto matches = [&](int32_t i) {
        return std::memcmp(records[i].tagName, name, (static_cast<size_t>(length) + 1) * 2) == 0;
    };
    if (length < 0) {
        hint = -1;
    } else if (hint == -1 || !matches(hint)) {
        hint = -1;
        for (int32_t i = 0; i < tagCount_; ++i) {
            if (matches(i)) {
                hint = i;
                break;
            }
        }
    }
    *indexHint = hint;
    return hint < 0 ? nullptr : records + hint;
}

int32_t TagClient::GetDouble(const char16_t* name, int32_t* indexHint, double* value) {
    RemakeCutRegions();
    if (!name || !indexHint || !value || !information_.isOpen()) return 0;
    const SHARED_TAG_READ* tag = Lookup(name, indexHint);
    *value = 0.0;
    if (!tag) return 0;
    if (LoadByte(tag->valueType) == kTypeDouble) std::memcpy(value, tag->value, sizeof *value);
    if (ReadsCut()) {
        *value = 0.0;
        return 0;
    }
    return 1;
}

int32_t TagClient::GetString(const char16_t* name, int32_t* indexHint, char16_t* buffer,
                             int32_t count) {
    RemakeCutRegions();
    if (!name || !indexHint || !buffer || count < 1 || !information_.isOpen()) return 0;
    const SHARED_TAG_READ* tag = Lookup(name, indexHint);
    const char16_t* text = nullptr;
    size_t length = 0;
    if (tag && LoadByte(tag->valueType) == kTypeString) {
        int32_t slot;
        std::memcpy(&slot, tag->value, sizeof slot);
        // The slot number comes from another program's memory: only a slot inside the string
        // view is read, and only up to its end.
        if (slot >= 0 && slot < stringCount_) {
            const size_t slotUnits = static_cast<size_t>(maxStringLength_);
            text = static_cast<const char16_t*>(stringMemory_.data()) + static_cast<size_t>(slot) * slotUnits;
            length = FieldLength(text, slotUnits);
        }
    }
    length = std::min(length, static_cast<size_t>(count) - 1);
    PutText(buffer, text, length);
    if (ReadsCut()) {
        buffer[0] = 0;
        return 0;
    }
    return text ? 1 : 0;
}

SHARED_TAG_WRITE* TagClient::BeginWrite(const char16_t* name, const char16_t* text2,
                                        const char16_t* text3) {
    RemakeCutRegions();
    if (!writeTag_.isOpen() || !name) return nullptr;
    // Texts that do not fit their fields are refused whole: a cut name or text would be a
    // different request from the one asked for.
    if (FittingLength(name, kNameUnits) < 0 || !FitsOrNull(text2, kWriteText2Units) ||
        !FitsOrNull(text3, kWriteText3Units))
        return nullptr;
    return static_cast<SHARED_TAG_WRITE*>(writeTag_.data());
}

void TagClient::EndWrite(SHARED_TAG_WRITE* mailbox, const char16_t* text2,
                         const char16_t* text3) {
    PutOptionalText(mailbox->text2, kWriteText2Units, text2);
    PutOptionalText(mailbox->text3, kWriteText3Units, text3);
    // The field has no agreed content; it is left 0 and passed on by the server untouched.
    mailbox->packedQuad = 0;
    StoreByte(mailbox->busy, 1);
}

int32_t TagClient::WriteDouble(const char16_t* name, double value, const char16_t* text2,
                               const char16_t* text3) {
    SHARED_TAG_WRITE* mailbox = BeginWrite(name, text2, text3);
    if (!mailbox) return 0;
    plat::NamedMutex lock;
    if (!TakeMailbox(lock, mailbox)) return 0;
    PutText(mailbox->tagName, name, static_cast<size_t>(FittingLength(name, kNameUnits)));
    mailbox->valueType = kTypeDouble;
    std::memcpy(mailbox->value.bytes, &value, sizeof value);
    EndWrite(mailbox, text2, text3);
    // Posted into zero pages that took the place of a cut, the request reaches nobody.
    return writeTag_.cut() ? 0 : 1;
}

int32_t TagClient::WriteString(const char16_t* name, const char16_t* value, int32_t length,
                               const char16_t* text2, const char16_t* text3) {
    if (length < 0 || (length > 0 && !value)) return 0;
    SHARED_TAG_WRITE* mailbox = BeginWrite(name, text2, text3);
    if (!mailbox) return 0;
    plat::NamedMutex lock;
    if (!TakeMailbox(lock, mailbox)) return 0;
    PutText(mailbox->tagName, name, static_cast<size_t>(FittingLength(name, kNameUnits)));
    mailbox->valueType = kTypeString;
    // Counted copy: the caller says how many units, zeros included.
    const size_t units = std::min<size_t>(static_cast<size_t>(length), kWriteValueUnits - 1);
    PutText(mailbox->value.text, value, units);
    EndWrite(mailbox, text2, text3);
    return writeTag_.cut() ? 0 : 1;
}

void TagClient::UnInit() {
    mapNumberRegion_.Close();
    information_.Close();
    memory_.Close();
    stringMemory_.Close();
    writeTag_.Close();
    tagCount_ = 0;
    stringCount_ = 0;
    maxStringLength_ = 0;
}

}  // namespace tagshare
