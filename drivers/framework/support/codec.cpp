#include "drivers/framework/support/codec.h"

#include <cstring>

namespace drv {

uint16_t GetBigEndianWord(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint16_t GetLittleEndianWord(const uint8_t* p) { return static_cast<uint16_t>((p[1] << 8) | p[0]); }

uint32_t GetBigEndianDword(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t GetLittleEndianDword(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

uint32_t GetDword(const uint8_t* p, ByteOrder order) {
    switch (order) {
        case ByteOrder::BigEndian: return GetBigEndianDword(p);
        case ByteOrder::LittleEndian: return GetLittleEndianDword(p);
        case ByteOrder::WordSwapped:
            return (uint32_t{GetBigEndianWord(p + 2)} << 16) | GetBigEndianWord(p);
        case ByteOrder::ByteSwapped:
            return (uint32_t{GetLittleEndianWord(p)} << 16) | GetLittleEndianWord(p + 2);
    }
    return 0;
}

uint64_t GetQword(const uint8_t* p, ByteOrder order) {
    uint64_t v = 0;
    switch (order) {
        case ByteOrder::BigEndian:
            for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
            return v;
        case ByteOrder::LittleEndian:
            for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
            return v;
        case ByteOrder::WordSwapped:
            for (int w = 3; w >= 0; --w) v = (v << 16) | GetBigEndianWord(p + 2 * w);
            return v;
        case ByteOrder::ByteSwapped:
            for (int w = 0; w < 4; ++w) v = (v << 16) | GetLittleEndianWord(p + 2 * w);
            return v;
    }
    return 0;
}

float GetFloat(const uint8_t* p, ByteOrder order) {
    uint32_t bits = GetDword(p, order);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double GetDouble(const uint8_t* p, ByteOrder order) {
    uint64_t bits = GetQword(p, order);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void PutBigEndianWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutLittleEndianWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutDword(uint8_t* p, uint32_t v, ByteOrder order) {
    uint16_t hi = static_cast<uint16_t>(v >> 16), lo = static_cast<uint16_t>(v);
    switch (order) {
        case ByteOrder::BigEndian: PutBigEndianWord(p, hi); PutBigEndianWord(p + 2, lo); break;
        case ByteOrder::LittleEndian: PutLittleEndianWord(p, lo); PutLittleEndianWord(p + 2, hi); break;
        case ByteOrder::WordSwapped: PutBigEndianWord(p, lo); PutBigEndianWord(p + 2, hi); break;
        case ByteOrder::ByteSwapped: PutLittleEndianWord(p, hi); PutLittleEndianWord(p + 2, lo); break;
    }
}

void PutQword(uint8_t* p, uint64_t v, ByteOrder order) {
    for (int w = 0; w < 4; ++w) {
        // w counts 16-bit words from the most significant one.
        uint16_t word = static_cast<uint16_t>(v >> (48 - 16 * w));
        switch (order) {
            case ByteOrder::BigEndian: PutBigEndianWord(p + 2 * w, word); break;
            case ByteOrder::LittleEndian: PutLittleEndianWord(p + 6 - 2 * w, word); break;
            case ByteOrder::WordSwapped: PutBigEndianWord(p + 6 - 2 * w, word); break;
            case ByteOrder::ByteSwapped: PutLittleEndianWord(p + 2 * w, word); break;
        }
    }
}

void PutFloat(uint8_t* p, float v, ByteOrder order) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutDword(p, bits, order);
}

void PutDouble(uint8_t* p, double v, ByteOrder order) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutQword(p, bits, order);
}

bool BcdToByte(uint8_t bcd, uint8_t& out) {
    uint8_t hi = bcd >> 4, lo = bcd & 0x0F;
    if (hi > 9 || lo > 9) return false;
    out = static_cast<uint8_t>(hi * 10 + lo);
    return true;
}

uint8_t DecodeBcdByte(uint8_t bcd) {
    uint8_t hi = bcd >> 4, lo = bcd & 0x0F;
    if (hi > 9) return 0;
    if (lo > 9) return hi;
    return static_cast<uint8_t>(hi * 10 + lo);
}

uint8_t ByteToBcd(uint32_t value) {
    value %= 100;
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

bool BcdToValue(const uint8_t* p, int n, uint32_t& out) {
    // Up to 8 digits fit 32 bits.
    if (!p || n < 0 || n > 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b;
        if (!BcdToByte(p[i], b)) return false;
        v = v * 100 + b;
    }
    out = v;
    return true;
}

void ValueToBcd(uint32_t value, uint8_t* out, int n) {
    for (int i = n - 1; i >= 0; --i) {
        out[i] = ByteToBcd(value % 100);
        value /= 100;
    }
}

int HexDigitUpper(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int HexDigitAnyCase(char c) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return HexDigitUpper(c);
}

namespace {

template <int (*Digit)(char)>
bool ParseHex(const char* text, int n, uint32_t& out) {
    if (!text || n < 1 || n > 8) return false;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int d = Digit(text[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

}  // namespace

bool ParseHexUpper(const char* text, int n, uint32_t& out) { return ParseHex<HexDigitUpper>(text, n, out); }
bool ParseHexAnyCase(const char* text, int n, uint32_t& out) {
    return ParseHex<HexDigitAnyCase>(text, n, out);
}

void PutHexByte(char* out, uint8_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    out[0] = kDigits[value >> 4];
    out[1] = kDigits[value & 0x0F];
}

void PutHexWord(char* out, uint16_t value) {
    PutHexByte(out, static_cast<uint8_t>(value >> 8));
    PutHexByte(out + 2, static_cast<uint8_t>(value));
}

int64_t ParseLongField(const char* text, int length) {
    if (!text || length <= 0) return 0;
    if (length > 20) length = 20;
    int i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate negatively so the most negative value fits; 19 digits cannot overflow int64 here
    // except at the very end, which saturates.
    int64_t v = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        int d = text[i] - '0';
        if (v < (INT64_MIN + d) / 10) return negative ? INT64_MIN : INT64_MAX;
        v = v * 10 - d;
    }
    if (negative) return v;
    return v == INT64_MIN ? INT64_MAX : -v;
}

int PutFrameByteDle(uint8_t* area, int capacity, int position, uint8_t byte) {
    int need = byte == kDle ? 2 : 1;
    if (!area || position < 0 || position + need > capacity) return -1;
    area[position++] = byte;
    if (byte == kDle) area[position++] = byte;
    return position;
}

int UndoDleDoubling(const uint8_t* in, int length, uint8_t* out, int capacity) {
    int n = 0;
    for (int i = 0; i < length; ++i) {
        uint8_t b = in[i];
        if (b == kDle) {
            if (i + 1 >= length || in[i + 1] != kDle) return -1;
            ++i;
        }
        if (n >= capacity) return -1;
        out[n++] = b;
    }
    return n;
}

}  // namespace drv
