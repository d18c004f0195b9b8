#pragma once
// Conversions between UTF-8 (our narrow texts and every file-system name) and UTF-16 (the
// 16-bit texts of records shared with other programs). Malformed input never fails: a bad
// sequence becomes U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Appends the UTF-8 bytes of one code point (at most U+10FFFF; a surrogate is written as it is,
// for callers that keep lone surrogates on purpose).
void AppendUtf8(std::string& out, uint32_t cp);

// Length of a zero-terminated 16-bit text, at most max units (max = 0: unbounded).
size_t U16Length(const char16_t* text, size_t max = 0);

}  // namespace plat
