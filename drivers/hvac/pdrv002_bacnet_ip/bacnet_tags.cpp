#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_tags.h"

#include <cstring>

namespace bacnet {

int PutBigEndianWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    return 2;
}
int PutBigEndian24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    PutBigEndianWord(p + 1, static_cast<uint16_t>(v));
    return 3;
}
int PutBigEndian32(uint8_t* p, uint32_t v) {
    PutBigEndianWord(p, static_cast<uint16_t>(v >> 16));
    PutBigEndianWord(p + 2, static_cast<uint16_t>(v));
    return 4;
}
int PutBigEndian64(uint8_t* p, uint64_t v) {
    PutBigEndian32(p, static_cast<uint32_t>(v >> 32));
    PutBigEndian32(p + 4, static_cast<uint32_t>(v));
    return 8;
}
int PutSigned8(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    return 1;
}
int PutSigned16(uint8_t* p, int32_t v) { return PutBigEndianWord(p, static_cast<uint16_t>(v)); }
int PutSigned24(uint8_t* p, int32_t v) { return PutBigEndian24(p, static_cast<uint32_t>(v)); }
int PutSigned32(uint8_t* p, int32_t v) { return PutBigEndian32(p, static_cast<uint32_t>(v)); }

int GetBigEndianWord(const uint8_t* p, uint16_t* out) {
    if (out) *out = static_cast<uint16_t>(p[0] << 8 | p[1]);
    return 2;
}
int GetBigEndian24(const uint8_t* p, uint32_t* out) {
    if (out) *out = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    return 3;
}
int GetBigEndian32(const uint8_t* p, uint32_t* out) {
    if (out) *out = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return 4;
}
int GetBigEndian64(const uint8_t* p, uint64_t* out) {
    uint32_t hi = 0, lo = 0;
    GetBigEndian32(p, &hi);
    GetBigEndian32(p + 4, &lo);
    if (out) *out = uint64_t{hi} << 32 | lo;
    return 8;
}
int GetSigned8(const uint8_t* p, int32_t* out) {
    if (out) *out = static_cast<int8_t>(p[0]);
    return 1;
}
int GetSigned16(const uint8_t* p, int32_t* out) {
    if (out) *out = static_cast<int16_t>(p[0] << 8 | p[1]);
    return 2;
}
int GetSigned24(const uint8_t* p, int32_t* out) {
    uint32_t v = 0;
    GetBigEndian24(p, &v);
    if (out) *out = (v & 0x800000u) ? static_cast<int32_t>(v | 0xFF000000u) : static_cast<int32_t>(v);
    return 3;
}
int GetSigned32(const uint8_t* p, int32_t* out) {
    uint32_t v = 0;
    GetBigEndian32(p, &v);
    if (out) *out = static_cast<int32_t>(v);
    return 4;
}

// ---- Tags -------------------------------------------------------------------------------------------

int EncodeTag(uint8_t* p, uint8_t tagNumber, bool contextSpecific, uint32_t lenValue) {
    int n = 1;
    p[0] = contextSpecific ? 0x08 : 0x00;
    if (tagNumber <= 14) {
        p[0] |= static_cast<uint8_t>(tagNumber << 4);
    } else {
        p[0] |= 0xF0;
        p[n++] = tagNumber;
    }
    if (lenValue <= 4) {
        p[0] |= static_cast<uint8_t>(lenValue);
    } else {
        p[0] |= 5;
        if (lenValue <= 253) {
            p[n++] = static_cast<uint8_t>(lenValue);
        } else if (lenValue <= 65535) {
            p[n++] = 254;
            n += PutBigEndianWord(p + n, static_cast<uint16_t>(lenValue));
        } else {
            p[n++] = 255;
            n += PutBigEndian32(p + n, lenValue);
        }
    }
    return n;
}

namespace {
int PairedTag(uint8_t* p, uint8_t tagNumber, uint8_t low) {
    if (tagNumber <= 14) {
        p[0] = static_cast<uint8_t>(tagNumber << 4 | low);
        return 1;
    }
    p[0] = static_cast<uint8_t>(0xF0 | low);
    p[1] = tagNumber;
    return 2;
}
}  // namespace

int EncodeOpeningTag(uint8_t* p, uint8_t tagNumber) { return PairedTag(p, tagNumber, 0x0E); }
int EncodeClosingTag(uint8_t* p, uint8_t tagNumber) { return PairedTag(p, tagNumber, 0x0F); }

int DecodeTagNumber(const uint8_t* p, int length, uint8_t* tagNumber) {
    if (!p || length < 1) return 0;
    if (IsExtendedTagNumber(p[0])) {
        if (length < 2) return 0;
        if (tagNumber) *tagNumber = p[1];
        return 2;
    }
    if (tagNumber) *tagNumber = static_cast<uint8_t>(p[0] >> 4);
    return 1;
}

int DecodeTagNumberAndLength(const uint8_t* p, int length, uint8_t* tagNumber, uint32_t* lenValue) {
    int n = DecodeTagNumber(p, length, tagNumber);
    if (n == 0) return 0;
    uint32_t v = p[0] & 0x07;
    if (IsOpeningTag(p[0]) || IsClosingTag(p[0])) {
        v = 0;
    } else if (IsExtendedLength(p[0])) {
        if (length < n + 1) return 0;
        const uint8_t first = p[n++];
        if (first == 254) {
            if (length < n + 2) return 0;
            uint16_t w = 0;
            n += GetBigEndianWord(p + n, &w);
            v = w;
        } else if (first == 255) {
            if (length < n + 4) return 0;
            n += GetBigEndian32(p + n, &v);
        } else {
            v = first;
        }
    }
    if (lenValue) *lenValue = v;
    return n;
}

bool IsContextTagWithLength(const uint8_t* p, int length, uint8_t tagNumber, int* tagOctets) {
    uint8_t number = 0;
    const int n = DecodeTagNumber(p, length, &number);
    if (n == 0 || !IsContextSpecificTag(p[0]) || IsOpeningTag(p[0]) || IsClosingTag(p[0])) return false;
    if (tagOctets) *tagOctets = n;
    return number == tagNumber;
}
bool IsContextTag(const uint8_t* p, int length, uint8_t tagNumber) {
    return IsContextTagWithLength(p, length, tagNumber, nullptr);
}
bool IsOpeningTagNumber(const uint8_t* p, int length, uint8_t tagNumber) {
    uint8_t number = 0;
    return DecodeTagNumber(p, length, &number) > 0 && IsOpeningTag(p[0]) && number == tagNumber;
}
bool IsClosingTagNumber(const uint8_t* p, int length, uint8_t tagNumber) {
    uint8_t number = 0;
    return DecodeTagNumber(p, length, &number) > 0 && IsClosingTag(p[0]) && number == tagNumber;
}

// ---- Contents --------------------------------------------------------------------------------------

int EncodeUnsignedContents(uint8_t* p, uint32_t v) {
    if (v <= 0xFF) {
        p[0] = static_cast<uint8_t>(v);
        return 1;
    }
    if (v <= 0xFFFF) return PutBigEndianWord(p, static_cast<uint16_t>(v));
    if (v <= 0xFFFFFF) return PutBigEndian24(p, v);
    return PutBigEndian32(p, v);
}

int EncodeSignedContents(uint8_t* p, int32_t v) {
    if (v >= -128 && v <= 127) return PutSigned8(p, v);
    if (v >= -32768 && v <= 32767) return PutSigned16(p, v);
    if (v >= -8388607 && v <= 8388607) return PutSigned24(p, v);
    return PutSigned32(p, v);
}

int EncodeRealContents(uint8_t* p, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return PutBigEndian32(p, bits);
}

int EncodeDoubleContents(uint8_t* p, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    return PutBigEndian64(p, bits);
}

int EncodeDateContents(uint8_t* p, const BacnetDate& d) {
    int year = d.year;
    if (year >= 1900) year -= 1900;
    if (year > 255) return -1;  // 256..1899 and past 2155: not one octet
    p[0] = static_cast<uint8_t>(year);
    p[1] = d.month;
    p[2] = d.day;
    p[3] = d.weekday;
    return 4;
}

int EncodeTimeContents(uint8_t* p, const BacnetTime& t) {
    p[0] = t.hour;
    p[1] = t.minute;
    p[2] = t.second;
    p[3] = t.hundredths;
    return 4;
}

int EncodeObjectIdContents(uint8_t* p, uint16_t type, uint32_t instance) {
    // A type or instance past its bits would name another object: refused, not cut.
    if (type > kMaxObjectType || instance > kMaxInstance) return 0;
    return PutBigEndian32(p, uint32_t{type} << 22 | instance);
}

namespace {
bool Fits(int length, uint32_t lenValue) { return length >= 0 && lenValue <= static_cast<uint32_t>(length); }
}  // namespace

int DecodeUnsigned(const uint8_t* p, int length, uint32_t lenValue, uint32_t* out) {
    if (!Fits(length, lenValue)) return -1;
    uint32_t v = 0;
    switch (lenValue) {
        case 1: v = p[0]; break;
        case 2: { uint16_t w = 0; GetBigEndianWord(p, &w); v = w; break; }
        case 3: GetBigEndian24(p, &v); break;
        case 4: GetBigEndian32(p, &v); break;
        default: v = 0; break;
    }
    if (out) *out = v;
    return static_cast<int>(lenValue);
}

int DecodeSigned(const uint8_t* p, int length, uint32_t lenValue, int32_t* out) {
    if (!Fits(length, lenValue)) return -1;
    int32_t v = 0;
    switch (lenValue) {
        case 1: GetSigned8(p, &v); break;
        case 2: GetSigned16(p, &v); break;
        case 3: GetSigned24(p, &v); break;
        case 4: GetSigned32(p, &v); break;
        default: v = 0; break;
    }
    if (out) *out = v;
    return static_cast<int>(lenValue);
}

int DecodeReal(const uint8_t* p, int length, uint32_t lenValue, float* out) {
    if (lenValue != 4 || !Fits(length, 4)) return -1;
    uint32_t bits = 0;
    GetBigEndian32(p, &bits);
    if (out) std::memcpy(out, &bits, 4);
    return 4;
}

int DecodeDouble(const uint8_t* p, int length, uint32_t lenValue, double* out) {
    if (lenValue != 8 || !Fits(length, 8)) return -1;
    uint64_t bits = 0;
    GetBigEndian64(p, &bits);
    if (out) std::memcpy(out, &bits, 8);
    return 8;
}

int DecodeDate(const uint8_t* p, int length, uint32_t lenValue, BacnetDate* out) {
    if (lenValue != 4 || !Fits(length, 4)) return -1;
    if (out) *out = BacnetDate{static_cast<uint16_t>(p[0] + 1900), p[1], p[2], p[3]};
    return 4;
}

int DecodeTime(const uint8_t* p, int length, uint32_t lenValue, BacnetTime* out) {
    if (lenValue != 4 || !Fits(length, 4)) return -1;
    if (out) *out = BacnetTime{p[0], p[1], p[2], p[3]};
    return 4;
}

int DecodeObjectId(const uint8_t* p, int length, uint32_t lenValue, BacnetObjectId* out) {
    if (lenValue != 4 || !Fits(length, 4)) return -1;
    uint32_t v = 0;
    GetBigEndian32(p, &v);
    if (out) *out = BacnetObjectId{static_cast<uint16_t>(v >> 22), v & kMaxInstance};
    return 4;
}

// ---- Tagged primitives -----------------------------------------------------------------------------

namespace {

// The tag, then contents written by `contents` into a scratch area (so the tag can carry their
// length); 0 when the contents are refused.
template <typename Contents>
int Tagged(uint8_t* p, uint8_t tagNumber, bool context, Contents contents) {
    if (context && tagNumber > 14) return 0;
    uint8_t scratch[8];
    const int n = contents(scratch);
    if (n <= 0) return 0;
    const int t = EncodeTag(p, tagNumber, context, static_cast<uint32_t>(n));
    std::memcpy(p + t, scratch, static_cast<size_t>(n));
    return t + n;
}

// The item of a given tag at p: its tag octets and contents length, or -1.
int ItemOf(const uint8_t* p, int length, uint8_t tagNumber, bool context, uint32_t* lenValue) {
    if (!p || length < 1 || IsContextSpecificTag(p[0]) != context) return -1;
    if (IsOpeningTag(p[0]) || IsClosingTag(p[0])) return -1;
    uint8_t number = 0;
    const int t = DecodeTagNumberAndLength(p, length, &number, lenValue);
    if (t == 0 || number != tagNumber) return -1;
    return t;
}

template <typename T, typename Decode>
int DecodeItem(const uint8_t* p, int length, uint8_t tagNumber, bool context, T* out, Decode decode) {
    uint32_t lenValue = 0;
    const int t = ItemOf(p, length, tagNumber, context, &lenValue);
    if (t < 0) return -1;
    const int n = decode(p + t, length - t, lenValue, out);
    return n < 0 ? -1 : t + n;
}

}  // namespace

int EncodeApplicationNull(uint8_t* p) {
    p[0] = 0x00;
    return 1;
}
int EncodeContextNull(uint8_t* p, uint8_t tagNumber) {
    return tagNumber > 14 ? 0 : EncodeTag(p, tagNumber, true, 0);
}
int EncodeApplicationBoolean(uint8_t* p, bool v) { return EncodeTag(p, kTagBoolean, false, v ? 1 : 0); }
int EncodeContextBoolean(uint8_t* p, uint8_t tagNumber, bool v) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { s[0] = v ? 1 : 0; return 1; });
}
int EncodeApplicationUnsigned(uint8_t* p, uint32_t v) {
    return Tagged(p, kTagUnsigned, false, [&](uint8_t* s) { return EncodeUnsignedContents(s, v); });
}
int EncodeContextUnsigned(uint8_t* p, uint8_t tagNumber, uint32_t v) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { return EncodeUnsignedContents(s, v); });
}
int EncodeApplicationSigned(uint8_t* p, int32_t v) {
    return Tagged(p, kTagSigned, false, [&](uint8_t* s) { return EncodeSignedContents(s, v); });
}
int EncodeContextSigned(uint8_t* p, uint8_t tagNumber, int32_t v) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { return EncodeSignedContents(s, v); });
}
int EncodeApplicationEnumerated(uint8_t* p, uint32_t v) {
    return Tagged(p, kTagEnumerated, false, [&](uint8_t* s) { return EncodeUnsignedContents(s, v); });
}
int EncodeContextEnumerated(uint8_t* p, uint8_t tagNumber, uint32_t v) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { return EncodeUnsignedContents(s, v); });
}
int EncodeApplicationReal(uint8_t* p, float v) {
    return Tagged(p, kTagReal, false, [&](uint8_t* s) { return EncodeRealContents(s, v); });
}
int EncodeContextReal(uint8_t* p, uint8_t tagNumber, float v) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { return EncodeRealContents(s, v); });
}
int EncodeApplicationDouble(uint8_t* p, double v) {
    return Tagged(p, kTagDouble, false, [&](uint8_t* s) { return EncodeDoubleContents(s, v); });
}
int EncodeContextDouble(uint8_t* p, uint8_t tagNumber, double v) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { return EncodeDoubleContents(s, v); });
}
int EncodeApplicationDate(uint8_t* p, const BacnetDate& d) {
    return Tagged(p, kTagDate, false, [&](uint8_t* s) { return EncodeDateContents(s, d); });
}
int EncodeContextDate(uint8_t* p, uint8_t tagNumber, const BacnetDate& d) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { return EncodeDateContents(s, d); });
}
int EncodeApplicationTime(uint8_t* p, const BacnetTime& t) {
    return Tagged(p, kTagTime, false, [&](uint8_t* s) { return EncodeTimeContents(s, t); });
}
int EncodeContextTime(uint8_t* p, uint8_t tagNumber, const BacnetTime& t) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { return EncodeTimeContents(s, t); });
}
int EncodeApplicationObjectId(uint8_t* p, uint16_t type, uint32_t instance) {
    return Tagged(p, kTagObjectId, false, [&](uint8_t* s) { return EncodeObjectIdContents(s, type, instance); });
}
int EncodeContextObjectId(uint8_t* p, uint8_t tagNumber, uint16_t type, uint32_t instance) {
    return Tagged(p, tagNumber, true, [&](uint8_t* s) { return EncodeObjectIdContents(s, type, instance); });
}

int DecodeContextBoolean(const uint8_t* p, int length, uint8_t tagNumber, bool* out) {
    return DecodeItem(p, length, tagNumber, true, out, [](const uint8_t* c, int avail, uint32_t lv, bool* o) {
        if (lv != 1 || avail < 1) return -1;
        if (o) *o = c[0] != 0;
        return 1;
    });
}
int DecodeContextUnsigned(const uint8_t* p, int length, uint8_t tagNumber, uint32_t* out) {
    return DecodeItem(p, length, tagNumber, true, out, DecodeUnsigned);
}
int DecodeContextSigned(const uint8_t* p, int length, uint8_t tagNumber, int32_t* out) {
    return DecodeItem(p, length, tagNumber, true, out, DecodeSigned);
}
int DecodeContextEnumerated(const uint8_t* p, int length, uint8_t tagNumber, uint32_t* out) {
    return DecodeItem(p, length, tagNumber, true, out, DecodeUnsigned);
}
int DecodeContextReal(const uint8_t* p, int length, uint8_t tagNumber, float* out) {
    return DecodeItem(p, length, tagNumber, true, out, DecodeReal);
}
int DecodeContextDouble(const uint8_t* p, int length, uint8_t tagNumber, double* out) {
    return DecodeItem(p, length, tagNumber, true, out, DecodeDouble);
}
int DecodeContextDate(const uint8_t* p, int length, uint8_t tagNumber, BacnetDate* out) {
    return DecodeItem(p, length, tagNumber, true, out, DecodeDate);
}
int DecodeContextTime(const uint8_t* p, int length, uint8_t tagNumber, BacnetTime* out) {
    return DecodeItem(p, length, tagNumber, true, out, DecodeTime);
}
int DecodeContextObjectId(const uint8_t* p, int length, uint8_t tagNumber, BacnetObjectId* out) {
    return DecodeItem(p, length, tagNumber, true, out, DecodeObjectId);
}
int DecodeApplicationUnsigned(const uint8_t* p, int length, uint32_t* out) {
    return DecodeItem(p, length, kTagUnsigned, false, out, DecodeUnsigned);
}
int DecodeApplicationEnumerated(const uint8_t* p, int length, uint32_t* out) {
    return DecodeItem(p, length, kTagEnumerated, false, out, DecodeUnsigned);
}
int DecodeApplicationObjectId(const uint8_t* p, int length, BacnetObjectId* out) {
    return DecodeItem(p, length, kTagObjectId, false, out, DecodeObjectId);
}

}  // namespace bacnet
