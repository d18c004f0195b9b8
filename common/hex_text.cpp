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
