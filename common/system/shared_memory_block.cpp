#include "common/system/shared_memory_block.h"

#include "platform/shared_memory.h"
#include "platform/utf.h"

#include <new>
#include <string>

namespace {

std::string NameOf(const char16_t* name) {
    return plat::Utf16ToUtf8(std::u16string_view(name, plat::U16Length(name)));
}

}  // namespace

void SharedMemoryBlock::CreateEx(const char16_t* name, uint32_t size, uint8_t* createdNew) {
    if (createdNew) *createdNew = 0;
    Close();  // a held mapping would otherwise leak
    status = plat::NamedObjectStatus{};
    if (!name || !*name) return;
    auto* m = new (std::nothrow) plat::SharedMemory();
    if (!m) return;
    bool created = false;
    const bool made = m->Create(NameOf(name), size, &created);
    status = m->status();
    if (!made) {
        delete m;
        return;
    }
    mapping = m;
    view = m->data();
    if (createdNew) *createdNew = created ? 1 : 0;
}

void SharedMemoryBlock::Create(const char16_t* name, uint32_t size) { CreateEx(name, size, nullptr); }

void SharedMemoryBlock::Open(const char16_t* name) {
    Close();
    status = plat::NamedObjectStatus{};
    if (!name || !*name) return;
    auto* m = new (std::nothrow) plat::SharedMemory();
    if (!m) return;
    const bool opened = m->Open(NameOf(name), true);
    status = m->status();
    if (!opened) {
        delete m;
        return;
    }
    mapping = m;
    view = m->data();
}

void SharedMemoryBlock::Close() {
    view = nullptr;
    CloseNamedMapping(mapping);
    mapping = nullptr;
}

size_t SharedMemoryBlock::Size() const { return mapping ? mapping->size() : 0; }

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
