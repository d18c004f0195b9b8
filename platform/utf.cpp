/*
 * Converts text one code point at a time: each decoder reads a code point, puts U+FFFD in place of
 * a malformed one, and hands it to the append function of the other encoding. The append functions
 * check nothing themselves, so range and surrogate checks belong in the decoders. No state is kept
 * between calls.
 */
#include "platform/utf.h"

#include <cstdint>

namespace plat {
namespace {

void AppendUtf16(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600 here; its upper ten bits (0x3D) and lower ten (0x200) give the
        // pair D83D DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Without a low surrogate next, only this unit is replaced; the following one is read
            // on its own in the next round.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        uint32_t cp;
        size_t extra;
        // Smallest value that needs this sequence length: C0 80 decodes to 0, below 0x80, so the
        // overlong form is refused further down.
        uint32_t min;
        if (b < 0x80) { cp = b; extra = 0; min = 0; }
        else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; extra = 3; min = 0x10000; }
        else { AppendUtf16(out, kReplacement); ++i; continue; }
        size_t j = 1;
        for (; j <= extra; ++j) {
            if (i + j >= n) break;
            const uint8_t cb = static_cast<uint8_t>(text[i + j]);
            if ((cb & 0xC0) != 0x80) break;
            cp = (cp << 6) | (cb & 0x3F);
        }
        if (j <= extra) {  // truncated or broken sequence: replace what was consumed
            AppendUtf16(out, kReplacement);
            // j counts the lead byte and the good continuation bytes, so the byte that broke the
            // sequence is read again as a start: E2 82 41 gives U+FFFD, then 'A'.
            i += j;
            continue;
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        AppendUtf16(out, cp);
        i += extra + 1;
    }
    return out;
}

// Null counts as empty. The limit is tested before the unit is read, so a full buffer without a
// zero is not read past max.
size_t U16Length(const char16_t* text, size_t max) {
    if (!text) return 0;
    size_t n = 0;
    while ((max == 0 || n < max) && text[n] != 0) ++n;
    return n;
}

}  // namespace plat
