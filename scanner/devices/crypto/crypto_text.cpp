#include "scanner/devices/crypto/crypto_text.h"

#include <openssl/crypto.h>

namespace crypto_detail {

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // lone surrogate
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string AsciiToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
    return out;
}

uint8_t HexDigitW(char16_t c) {
    if (c >= u'0' && c <= u'9') return static_cast<uint8_t>(c - u'0');
    if (c >= u'A' && c <= u'F') return static_cast<uint8_t>(c - u'A' + 10);
    return 0;
}

std::vector<uint8_t> HexTextToBytesW(const std::u16string& text) {
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>((HexDigitW(text[2 * i]) << 4) | HexDigitW(text[2 * i + 1]));
    }
    return out;
}

bool ParseHexSetting(const std::string& text, size_t bytes, std::vector<uint8_t>& out) {
    out.clear();
    if (text.size() != 2 * bytes) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        int hi = digit(text[2 * i]);
        int lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            OPENSSL_cleanse(out.data(), out.size());
            out.clear();
            return false;
        }
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

std::u16string WideFieldReader::Next() {
    std::u16string field;
    while (position_ < line_.size()) {
        char16_t c = line_[position_++];
        if (c == u',' || c == u'\r' || c == u'\n') break;
        if (field.empty() && (c == u' ' || c == u'\t')) continue;
        field.push_back(c);
    }
    return field;
}

int32_t WideFieldReader::NextInt() {
    std::u16string field = Next();
    if (field.size() > 9) field.resize(9);
    size_t i = 0;
    while (i < field.size() && (field[i] == u' ' || field[i] == u'\t')) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) negative = field[i++] == u'-';
    int64_t value = 0;  // 9 digits at most, so no overflow
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) value = value * 10 + (field[i] - u'0');
    return static_cast<int32_t>(negative ? -value : value);
}

bool WideFieldReader::NextBool() {
    std::u16string field = Next();
    static const char16_t kTrue[] = u"TRUE";
    if (field.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        char16_t c = field[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != kTrue[i]) return false;
    }
    return true;
}

void WipeText(std::u16string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}  // namespace crypto_detail
