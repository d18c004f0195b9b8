#include "scanner/host/write_entry.h"

#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/utf.h"

void NarrowTypeText(const char16_t (&typeText)[kWriteTypeTextChars], char (&out)[kWriteTypeTextChars + 1]) {
    std::size_t units = plat::U16Length(typeText, kWriteTypeTextChars);
    std::string text = plat::Utf16ToUtf8(std::u16string_view(typeText, units));
    std::size_t n = text.size();
    if (n > kWriteTypeTextChars) {
        n = kWriteTypeTextChars;
        // Cut before a continuation byte so no half character is left at the end.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void WidenTypeText(const char* text, char16_t (&typeText)[kWriteTypeTextChars]) {
    std::memset(typeText, 0, sizeof typeText);
    if (text == nullptr) return;
    std::u16string wide = plat::Utf8ToUtf16(std::string_view(text, strnlen(text, 4 * kWriteTypeTextChars)));
    std::size_t n = wide.size() < kWriteTypeTextChars ? wide.size() : kWriteTypeTextChars;
    std::memcpy(typeText, wide.data(), n * sizeof(char16_t));
}

bool TypeTextIs(const char16_t (&typeText)[kWriteTypeTextChars], const char* keyword) {
    std::size_t n = std::strlen(keyword);
    if (n > kWriteTypeTextChars) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!plat::AsciiEqualNoCase(typeText[i], keyword[i])) return false;
    }
    return n == kWriteTypeTextChars || typeText[n] == u'\0';
}
