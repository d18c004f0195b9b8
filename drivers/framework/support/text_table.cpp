#include "drivers/framework/support/text_table.h"

#include "common/system/language.h"

namespace drv {

bool UiIsKorean() { return LangIsKorean() != 0; }

const CodeText* FindCodeText(const CodeText* table, size_t count, int32_t code) {
    if (!table) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == code) return &table[i];
    }
    return nullptr;
}

const char* CodeTextFor(const CodeText* table, size_t count, int32_t code,
                        const CodeText& fallback, bool korean) {
    const CodeText* entry = FindCodeText(table, count, code);
    if (!entry) entry = &fallback;
    return PickText(entry->english, entry->korean, korean);
}

}  // namespace drv
