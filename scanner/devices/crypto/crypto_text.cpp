#include "scanner/devices/crypto/crypto_text.h"

#include <openssl/crypto.h>

namespace crypto_detail {

bool ParseHexSetting(const std::u16string& text, size_t bytes, std::vector<uint8_t>& out) {
    out.clear();
    if (text.size() != 2 * bytes) return false;
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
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

void WipeText(std::u16string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}  // namespace crypto_detail
