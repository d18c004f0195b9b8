#include "scanner/devices/crypto/crypto_text.h"

#include <openssl/crypto.h>

namespace crypto_detail {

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
