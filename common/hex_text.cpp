#include "common/hex_text.h"

namespace {

unsigned HexDigitValue(unsigned c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // lower case and everything else: 0, keeping its place
}

template <typename Ch>
int HexToIntT(const Ch* text, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 4) + HexDigitValue(static_cast<unsigned>(text[i]));
    return static_cast<int>(value);
}

}  // namespace

int HexToInt(const char* text, int n) { return HexToIntT(reinterpret_cast<const unsigned char*>(text), n); }
int HexToIntW(const char16_t* text, int n) { return HexToIntT(text, n); }
uint8_t HexToByte(const char* text) { return static_cast<uint8_t>(HexToInt(text, 2)); }
uint8_t HexToByteW(const char16_t* text) { return static_cast<uint8_t>(HexToIntW(text, 2)); }
uint16_t HexToWord(const char* text) { return static_cast<uint16_t>(HexToInt(text, 4)); }

bool HexDigitsAsDecimal(uint32_t value, uint32_t& out) {
    uint32_t number = 0;
    uint32_t scale = 1;
    for (int i = 0; i < 8; ++i, value >>= 4, scale *= 10) {
        const uint32_t digit = value & 0xF;
        if (digit > 9) return false;
        number += digit * scale;
    }
    out = number;
    return true;
}

int AppendHex(char* out, const uint8_t* bytes, int n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return n > 0 ? 2 * n : 0;
}
