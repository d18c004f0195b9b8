#pragma once
// Texts in English with an optional Korean twin, chosen by the user-interface language, and
// tables of them keyed by a device's code (error codes, status codes, exception codes).
#include <cstddef>
#include <cstdint>

namespace drv {

// True when the user-interface language is Korean; asked once per library and kept.
bool UiIsKorean();

// The Korean twin when korean is set and a twin exists, else the English text.
inline const char* PickText(const char* english, const char* koreanTwin, bool korean) {
    return (korean && koreanTwin) ? koreanTwin : english;
}
inline const char* PickText(const char* english, const char* koreanTwin) {
    return PickText(english, koreanTwin, UiIsKorean());
}

struct CodeText {
    int32_t code;
    const char* english;
    const char* korean;  // null: the English text serves both
};

// The entry for code, or null. First match wins.
const CodeText* FindCodeText(const CodeText* table, size_t count, int32_t code);

template <size_t N>
const CodeText* FindCodeText(const CodeText (&table)[N], int32_t code) {
    return FindCodeText(table, N, code);
}

// The text for code in the language in use; fallback (an entry whose code is ignored) when the
// table has none.
const char* CodeTextFor(const CodeText* table, size_t count, int32_t code,
                        const CodeText& fallback, bool korean);

template <size_t N>
const char* CodeTextFor(const CodeText (&table)[N], int32_t code, const CodeText& fallback) {
    return CodeTextFor(table, N, code, fallback, UiIsKorean());
}

}  // namespace drv
