/*
 * Wraps platform shared memory in a block object and in a bare handle with free functions.
 * CreateEx and Open both go through AttachBlock, which closes the old mapping, tries the new one
 * and records the status. The mapping is owned by whoever holds the pointer, and view points into
 * it, so the two are set and cleared together.
 */
#include "common/system/shared_memory_block.h"

#include "platform/shared_memory.h"
#include "platform/utf.h"

#include <new>
#include <string>

namespace {

// The name must not be null; both callers test it first.
std::string NameOf(const char16_t* name) {
    return plat::Utf16ToUtf8(std::u16string_view(name, plat::U16Length(name)));
}

// Runs attach (Create or Open) on a new mapping; keeps the mapping when it worked, and what it
// found either way.
template <typename Attach>
void AttachBlock(SharedMemoryBlock& block, const char16_t* name, Attach attach) {
    block.Close();  // a held mapping would otherwise leak
    block.status = plat::NamedObjectStatus{};
    if (!name || !*name) return;
    auto* m = new (std::nothrow) plat::SharedMemory();
    if (!m) return;
    const bool attached = attach(*m, NameOf(name));
    // Copied before a failed mapping is deleted, since the status is read from that object.
    block.status = m->status();
    if (!attached) {
        delete m;
        return;
    }
    block.mapping = m;
    block.view = m->data();
}

}  // namespace

void SharedMemoryBlock::CreateEx(const char16_t* name, uint32_t size, uint8_t* createdNew, uint32_t leastSize) {
    // Cleared first so that an empty name or a failed attach also reports 0.
    if (createdNew) *createdNew = 0;
    bool created = false;
    AttachBlock(*this, name, [&](plat::SharedMemory& m, const std::string& text) {
        return m.Create(text, size, &created, leastSize);
    });
    if (createdNew && view) *createdNew = created ? 1 : 0;
}

void SharedMemoryBlock::Create(const char16_t* name, uint32_t size, uint32_t leastSize) {
    CreateEx(name, size, nullptr, leastSize);
}

void SharedMemoryBlock::Open(const char16_t* name) {
    AttachBlock(*this, name, [](plat::SharedMemory& m, const std::string& text) { return m.Open(text, true); });
}

void SharedMemoryBlock::Close() {
    // The view would dangle once the mapping is deleted, so it is cleared first.
    view = nullptr;
    CloseNamedMapping(mapping);
    mapping = nullptr;
}

size_t SharedMemoryBlock::Size() const { return mapping ? mapping->size() : 0; }

// The caller owns the result. The reason for a failure is lost with the deleted object;
// SharedMemoryBlock::Open keeps it in status.
NamedMapping* OpenNamedMapping(uint32_t /*desiredAccess*/, int /*inherit*/, const char16_t* name) {
    if (!name || !*name) return nullptr;
    auto* m = new (std::nothrow) plat::SharedMemory();
    if (!m) return nullptr;
    if (!m->Open(NameOf(name), true)) {
        delete m;
        return nullptr;
    }
    return m;
}

void* NamedMappingView(NamedMapping* mapping) { return mapping ? mapping->data() : nullptr; }

void CloseNamedMapping(NamedMapping* mapping) { delete mapping; }
