#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/support/convert.h"

namespace bacnet {

// ---- Strings ------------------------------------------------------------------------------------------

bool OctetString::Set(const uint8_t* octets, uint32_t n) {
    if (n > Capacity() || (n && !octets)) return false;
    if (n) std::memcpy(value, octets, n);
    length = n;
    return true;
}
bool OctetString::Append(const uint8_t* octets, uint32_t n) {
    if (n > Capacity() - length || (n && !octets)) return false;
    if (n) std::memcpy(value + length, octets, n);
    length += n;
    return true;
}
bool OctetString::SetLength(uint32_t n) {
    if (n > Capacity()) return false;
    length = n;
    return true;
}
bool OctetString::Equals(const OctetString& other) const {
    return length == other.length && std::memcmp(value, other.value, length) == 0;
}

bool CharacterString::Set(uint8_t characterSet, const char* characters, uint32_t n) {
    if (n > Capacity() || (n && !characters)) return false;
    std::memset(value, 0, sizeof value);
    if (n) std::memcpy(value, characters, n);
    length = n;
    encoding = characterSet;
    return true;
}
bool CharacterString::SetText(const char* text) {
    return Set(0, text, text ? static_cast<uint32_t>(strnlen(text, Capacity() + 1)) : 0);
}
bool CharacterString::Append(const char* characters, uint32_t n) {
    if (n > Capacity() - length || (n && !characters)) return false;
    if (n) std::memcpy(value + length, characters, n);
    length += n;
    return true;
}
bool CharacterString::SetLength(uint32_t n) {
    if (n > Capacity()) return false;
    length = n;
    return true;
}
bool CharacterString::Equals(const CharacterString& other) const {
    return length == other.length && encoding == other.encoding && std::memcmp(value, other.value, length) == 0;
}
bool CharacterString::EqualsText(const char* text) const {
    return text && strnlen(text, Capacity() + 1) == length && std::memcmp(value, text, length) == 0;
}
bool CharacterString::CopyOut(char* out, uint32_t size) const {
    if (!out || encoding != 0 || size <= length) return false;
    std::memcpy(out, value, length);
    out[length] = '\0';
    return true;
}

void BitString::Init() { *this = BitString{}; }
void BitString::SetBit(uint32_t bit, bool on) {
    if (bit >= Capacity()) return;
    if (bit + 1 > bitsUsed) bitsUsed = static_cast<uint8_t>(bit + 1);
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    value[bit / 8] = on ? (value[bit / 8] | mask) : (value[bit / 8] & ~mask);
}
bool BitString::Bit(uint32_t bit) const { return bit < bitsUsed && (value[bit / 8] >> (bit % 8) & 1) != 0; }
uint32_t BitString::BytesUsed() const { return bitsUsed ? (bitsUsed - 1u) / 8 + 1 : 0; }
uint8_t BitString::Byte(uint32_t index) const { return index < 15 ? value[index] : 0; }
bool BitString::SetByte(uint32_t index, uint8_t octet) {
    if (index >= 15) return false;
    value[index] = octet;
    return true;
}
bool BitString::SetBitsUsed(uint8_t bytes, uint8_t unusedBits) {
    if (bytes > 15 || unusedBits > 7 || (bytes == 0 && unusedBits)) return false;
    bitsUsed = static_cast<uint8_t>(bytes * 8 - unusedBits);
    return true;
}

namespace {

uint8_t Reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r << 1 | (b >> i & 1));
    return r;
}

// The tag of a string and its contents (already measured) when they stay below kMaxApdu.
int TaggedString(uint8_t* p, uint8_t tagNumber, bool context, uint32_t contentsLength, uint32_t limitedLength,
                 const uint8_t* head, int headLength, const void* body, uint32_t bodyLength) {
    if (context && tagNumber > 14) return 0;
    uint8_t tagOctets[8];
    const int t = EncodeTag(tagOctets, tagNumber, context, contentsLength);
    if (static_cast<uint32_t>(t) + limitedLength >= static_cast<uint32_t>(kMaxApdu)) return 0;
    std::memcpy(p, tagOctets, static_cast<size_t>(t));
    int n = t;
    if (headLength) std::memcpy(p + n, head, static_cast<size_t>(headLength));
    n += headLength;
    if (bodyLength) std::memcpy(p + n, body, bodyLength);
    return n + static_cast<int>(bodyLength);
}

int OctetStringTagged(uint8_t* p, uint8_t tagNumber, bool context, const OctetString& s) {
    if (s.length > OctetString::Capacity()) return 0;
    return TaggedString(p, tagNumber, context, s.length, s.length, nullptr, 0, s.value, s.length);
}

int CharacterStringTagged(uint8_t* p, uint8_t tagNumber, bool context, const CharacterString& s) {
    if (s.length > CharacterString::Capacity()) return 0;
    return TaggedString(p, tagNumber, context, s.length + 1, s.length, &s.encoding, 1, s.value, s.length);
}

int BitStringTagged(uint8_t* p, uint8_t tagNumber, bool context, const BitString& s) {
    const uint32_t octets = s.BytesUsed();
    if (octets > 15) return 0;
    uint8_t body[16];
    body[0] = static_cast<uint8_t>(octets * 8 - s.bitsUsed);
    for (uint32_t i = 0; i < octets; ++i) body[1 + i] = Reversed(s.value[i]);
    return TaggedString(p, tagNumber, context, octets + 1, octets + 1, nullptr, 0, body, octets + 1);
}

}  // namespace

int EncodeApplicationOctetString(uint8_t* p, const OctetString& s) { return OctetStringTagged(p, kTagOctetString, false, s); }
int EncodeContextOctetString(uint8_t* p, uint8_t tagNumber, const OctetString& s) {
    return OctetStringTagged(p, tagNumber, true, s);
}
int EncodeApplicationCharacterString(uint8_t* p, const CharacterString& s) {
    return CharacterStringTagged(p, kTagCharacterString, false, s);
}
int EncodeContextCharacterString(uint8_t* p, uint8_t tagNumber, const CharacterString& s) {
    return CharacterStringTagged(p, tagNumber, true, s);
}
int EncodeApplicationBitString(uint8_t* p, const BitString& s) { return BitStringTagged(p, kTagBitString, false, s); }
int EncodeContextBitString(uint8_t* p, uint8_t tagNumber, const BitString& s) {
    return BitStringTagged(p, tagNumber, true, s);
}

int DecodeOctetString(const uint8_t* p, int length, uint32_t lenValue, OctetString* out) {
    if (length < 0 || lenValue > static_cast<uint32_t>(length) || lenValue > OctetString::Capacity()) return -1;
    if (out && !out->Set(p, lenValue)) return -1;
    return static_cast<int>(lenValue);
}

int DecodeCharacterString(const uint8_t* p, int length, uint32_t lenValue, CharacterString* out) {
    if (length < 0 || lenValue < 1 || lenValue > static_cast<uint32_t>(length)) return -1;
    if (lenValue - 1 > CharacterString::Capacity()) return -1;
    if (out && !out->Set(p[0], reinterpret_cast<const char*>(p + 1), lenValue - 1)) return -1;
    return static_cast<int>(lenValue);
}

int DecodeBitString(const uint8_t* p, int length, uint32_t lenValue, BitString* out) {
    if (length < 0 || lenValue < 1 || lenValue > 16 || lenValue > static_cast<uint32_t>(length)) return -1;
    const uint32_t octets = lenValue - 1;
    if (p[0] > 7 || (octets == 0 && p[0] != 0)) return -1;
    if (out) {
        out->Init();
        for (uint32_t i = 0; i < octets; ++i) out->value[i] = Reversed(p[1 + i]);
        out->bitsUsed = static_cast<uint8_t>(octets * 8 - p[0]);
    }
    return static_cast<int>(lenValue);
}

int EncodeDateTime(uint8_t* p, uint8_t tagNumber, const BacnetDateTime& dt) {
    uint8_t date[8];
    const int d = EncodeApplicationDate(date, dt.date);
    if (d == 0) return 0;
    int n = EncodeOpeningTag(p, tagNumber);
    std::memcpy(p + n, date, static_cast<size_t>(d));
    n += d;
    n += EncodeApplicationTime(p + n, dt.time);
    return n + EncodeClosingTag(p + n, tagNumber);
}

int DecodeDateTime(const uint8_t* p, int length, BacnetDateTime* out) {
    BacnetValue date, time;
    const int d = DecodeApplicationData(p, length, &date);
    if (d <= 0 || date.tag != kTagDate) return -1;
    const int t = DecodeApplicationData(p + d, length - d, &time);
    if (t <= 0 || time.tag != kTagTime) return -1;
    if (out) *out = BacnetDateTime{date.type.date, time.type.time};
    return d + t;
}

int DecodeContextDateTime(const uint8_t* p, int length, uint8_t tagNumber, BacnetDateTime* out) {
    if (!IsOpeningTagNumber(p, length, tagNumber)) return -1;
    const int open = DecodeTagNumber(p, length, nullptr);
    const int inner = DecodeDateTime(p + open, length - open, out);
    if (inner < 0 || !IsClosingTagNumber(p + open + inner, length - open - inner, tagNumber)) return -1;
    return open + inner + DecodeTagNumber(p + open + inner, length - open - inner, nullptr);
}

// ---- Value records -----------------------------------------------------------------------------------

namespace {

int EncodeData(uint8_t* p, const BacnetValue& v, bool context, uint8_t tagNumber) {
    const uint8_t t = context ? tagNumber : v.tag;
    switch (v.tag) {
        case kTagNull: return context ? EncodeContextNull(p, t) : EncodeApplicationNull(p);
        case kTagBoolean:
            return context ? EncodeContextBoolean(p, t, v.type.boolean != 0) : EncodeApplicationBoolean(p, v.type.boolean != 0);
        case kTagUnsigned:
            return context ? EncodeContextUnsigned(p, t, v.type.unsignedValue) : EncodeApplicationUnsigned(p, v.type.unsignedValue);
        case kTagSigned:
            return context ? EncodeContextSigned(p, t, v.type.signedValue) : EncodeApplicationSigned(p, v.type.signedValue);
        case kTagReal: return context ? EncodeContextReal(p, t, v.type.real) : EncodeApplicationReal(p, v.type.real);
        case kTagDouble:
            return context ? EncodeContextDouble(p, t, v.type.doubleValue) : EncodeApplicationDouble(p, v.type.doubleValue);
        case kTagOctetString: return OctetStringTagged(p, t, context, v.type.octetString);
        case kTagCharacterString: return CharacterStringTagged(p, t, context, v.type.characterString);
        case kTagBitString: return BitStringTagged(p, t, context, v.type.bitString);
        case kTagEnumerated:
            return context ? EncodeContextEnumerated(p, t, v.type.enumerated) : EncodeApplicationEnumerated(p, v.type.enumerated);
        case kTagDate: return context ? EncodeContextDate(p, t, v.type.date) : EncodeApplicationDate(p, v.type.date);
        case kTagTime: return context ? EncodeContextTime(p, t, v.type.time) : EncodeApplicationTime(p, v.type.time);
        case kTagObjectId:
            return context ? EncodeContextObjectId(p, t, v.type.objectId.type, v.type.objectId.instance)
                           : EncodeApplicationObjectId(p, v.type.objectId.type, v.type.objectId.instance);
        default: return 0;
    }
}

}  // namespace

int EncodeApplicationData(uint8_t* p, const BacnetValue& v) { return p ? EncodeData(p, v, false, 0) : 0; }
int EncodeContextData(uint8_t* p, uint8_t tagNumber, const BacnetValue& v) {
    return p ? EncodeData(p, v, true, tagNumber) : 0;
}
int EncodeValue(uint8_t* p, const BacnetValue& v) {
    return v.contextSpecific ? EncodeContextData(p, v.contextTag, v) : EncodeApplicationData(p, v);
}
int EncodeContextValue(uint8_t* p, const BacnetValue& v, uint32_t property) {
    if (ContextTagType(property, v.contextTag) > 15) return 0;
    return EncodeContextData(p, v.contextTag, v);
}

int DecodeApplicationContents(const uint8_t* p, int length, uint8_t tag, uint32_t lenValue, BacnetValue* out) {
    BacnetValue& v = *out;
    v.tag = tag;
    switch (tag) {
        case kTagNull: return 0;
        case kTagBoolean: v.type.boolean = lenValue ? 1 : 0; return 0;
        case kTagUnsigned: return DecodeUnsigned(p, length, lenValue, &v.type.unsignedValue);
        case kTagSigned: return DecodeSigned(p, length, lenValue, &v.type.signedValue);
        case kTagReal: return DecodeReal(p, length, lenValue, &v.type.real);
        case kTagDouble: return DecodeDouble(p, length, lenValue, &v.type.doubleValue);
        case kTagOctetString: return DecodeOctetString(p, length, lenValue, &v.type.octetString);
        case kTagCharacterString: return DecodeCharacterString(p, length, lenValue, &v.type.characterString);
        case kTagBitString: return DecodeBitString(p, length, lenValue, &v.type.bitString);
        case kTagEnumerated: return DecodeUnsigned(p, length, lenValue, &v.type.enumerated);
        case kTagDate: return DecodeDate(p, length, lenValue, &v.type.date);
        case kTagTime: return DecodeTime(p, length, lenValue, &v.type.time);
        case kTagObjectId: return DecodeObjectId(p, length, lenValue, &v.type.objectId);
        default:
            // A reserved tag: passed over by its length, its value unknown.
            return length >= 0 && lenValue <= static_cast<uint32_t>(length) ? static_cast<int>(lenValue) : -1;
    }
}

int DecodeApplicationData(const uint8_t* p, int length, BacnetValue* out) {
    if (!p || !out || length < 1 || IsContextSpecificTag(p[0])) return 0;
    uint8_t tag = 0;
    uint32_t lenValue = 0;
    const int t = DecodeTagNumberAndLength(p, length, &tag, &lenValue);
    if (t == 0) return 0;
    *out = BacnetValue{};
    const int n = DecodeApplicationContents(p + t, length - t, tag, lenValue, out);
    return n < 0 ? 0 : t + n;
}

int DecodeContextValue(const uint8_t* p, int length, BacnetValue* out, uint32_t property) {
    if (!p || !out || length < 1 || !IsContextSpecificTag(p[0]) || IsOpeningTag(p[0]) || IsClosingTag(p[0])) return 0;
    uint8_t number = 0;
    uint32_t lenValue = 0;
    const int t = DecodeTagNumberAndLength(p, length, &number, &lenValue);
    if (t == 0) return 0;
    const uint8_t tag = ContextTagType(property, number);
    if (tag > 15) return 0;
    *out = BacnetValue{};
    out->contextSpecific = 1;
    out->contextTag = number;
    // A context BOOLEAN carries its value in an octet, not in the length field.
    if (tag == kTagBoolean) {
        if (lenValue != 1 || length < t + 1) return 0;
        out->tag = kTagBoolean;
        out->type.boolean = p[t] ? 1 : 0;
        return t + 1;
    }
    const int n = DecodeApplicationContents(p + t, length - t, tag, lenValue, out);
    return n < 0 ? 0 : t + n;
}

uint8_t ContextTagType(uint32_t property, uint8_t tagNumber) {
    switch (property) {
        case 2:  // action
            switch (tagNumber) {
                case 0: case 1: return kTagObjectId;
                case 2: return kTagEnumerated;
                case 3: case 5: case 6: return kTagUnsigned;
                case 7: case 8: return kTagBoolean;
                default: return kTagNoType;
            }
        case 38:  // exception-schedule
            return tagNumber == 1 ? kTagObjectId : tagNumber == 3 ? kTagUnsigned : kTagNoType;
        case 218:  // requested-shed-level
            return tagNumber <= 1 ? kTagUnsigned : tagNumber == 2 ? kTagReal : kTagNoType;
        default: return kTagNoType;
    }
}

bool CopyValue(BacnetValue* destination, const BacnetValue& source) {
    if (!destination || source.tag > kTagObjectId) return false;
    *destination = source;
    return true;
}

int EnclosedDataLength(const uint8_t* p, int length, uint32_t) {
    uint8_t number = 0;
    if (!p || length < 1 || !IsOpeningTag(p[0])) return -1;
    const int open = DecodeTagNumber(p, length, &number);
    if (open == 0) return -1;
    int pos = open;
    int depth = 1;
    while (pos < length) {
        uint8_t n = 0;
        uint32_t lenValue = 0;
        const int t = DecodeTagNumberAndLength(p + pos, length - pos, &n, &lenValue);
        if (t == 0) return -1;
        const uint8_t first = p[pos];
        if (IsOpeningTag(first) || IsClosingTag(first)) {
            if (n == number) depth += IsOpeningTag(first) ? 1 : -1;
            if (depth == 0) return pos - open;
            pos += t;
            continue;
        }
        // An application BOOLEAN keeps its value in the length field: no contents.
        const uint32_t contents = (!IsContextSpecificTag(first) && n == kTagBoolean) ? 0 : lenValue;
        if (contents > static_cast<uint32_t>(length - pos - t)) return -1;
        pos += t + static_cast<int>(contents);
    }
    return -1;
}

// ---- Conversions ------------------------------------------------------------------------------------

namespace {

// Octets read as a decimal text, like atof: a text that is no number gives 0.
double DecimalText(const void* octets, size_t n) {
    char text[1472];
    if (n > sizeof text - 1) n = sizeof text - 1;
    std::memcpy(text, octets, n);
    text[n] = '\0';
    return std::strtod(text, nullptr);
}

}  // namespace

double ApplicationValueToDouble(uint8_t tag, const BacnetValue& v, bool* ok) {
    bool good = true;
    double d = 0;
    switch (tag) {
        case kTagNull: good = false; break;
        case kTagBoolean: d = v.type.boolean; break;
        case kTagUnsigned: d = v.type.unsignedValue; break;
        case kTagSigned: d = v.type.signedValue; break;
        case kTagReal: d = v.type.real; break;
        case kTagDouble: d = v.type.doubleValue; break;
        case kTagOctetString: d = DecimalText(v.type.octetString.value, v.type.octetString.length); break;
        case kTagCharacterString:
            d = DecimalText(v.type.characterString.value, v.type.characterString.length);
            break;
        case kTagBitString: {
            // The record itself, from its bitsUsed octet on, read as text.
            uint8_t record[16];
            record[0] = v.type.bitString.bitsUsed;
            std::memcpy(record + 1, v.type.bitString.value, 15);
            d = DecimalText(record, strnlen(reinterpret_cast<const char*>(record), sizeof record));
            break;
        }
        case kTagEnumerated: d = v.type.enumerated; break;
        case kTagDate: case kTagTime: case kTagObjectId: d = 0; break;
        default: good = false; break;
    }
    if (ok) *ok = good;
    return d;
}

bool DoubleToApplicationValue(BacnetValue* v, double d) {
    if (!v) return false;
    char text[400];
    switch (v->tag) {
        case kTagBoolean: v->type.boolean = drv::WrapToU16(d) != 0 ? 1 : 0; return true;
        case kTagUnsigned: v->type.unsignedValue = drv::WrapToU32(d); return true;
        case kTagSigned: v->type.signedValue = drv::WrapToI32(d); return true;
        case kTagEnumerated: v->type.enumerated = drv::WrapToU32(d); return true;
        case kTagReal: v->type.real = static_cast<float>(d); return true;
        case kTagDouble: v->type.doubleValue = d; return true;
        case kTagOctetString: {
            const int n = std::snprintf(text, sizeof text, "%1f", d);
            return v->type.octetString.Set(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(n));
        }
        case kTagCharacterString:
            std::snprintf(text, sizeof text, "%1f", d);
            return v->type.characterString.SetText(text);
        case kTagBitString: {
            std::snprintf(text, sizeof text, "%1d", drv::WrapToI32(d));
            v->type.bitString.Init();
            std::memcpy(v->type.bitString.value, text, strnlen(text, 15));
            v->type.bitString.bitsUsed = 1;
            return true;
        }
        default: return false;
    }
}

}  // namespace bacnet
