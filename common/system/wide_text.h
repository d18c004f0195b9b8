#pragma once
// Copying 16-bit texts into fixed buffers the way the panel's callers size them.
#include <string>
#include <string_view>

// Copies text into out (size characters, terminator included), cut to size - 1 characters.
// Returns the number of characters copied. Nothing is written when out is null or size <= 0.
inline int CopyWideText(char16_t* out, int size, std::u16string_view text) {
    if (!out || size <= 0) return 0;
    const size_t n = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size) - 1;
    text.copy(out, n);
    out[n] = 0;
    return static_cast<int>(n);
}
