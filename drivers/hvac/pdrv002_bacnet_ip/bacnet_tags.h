#pragma once
// BACnet tag octets and primitive values (ASHRAE 135 clause 20.2): big-endian packing, the tag
// octet with its extended tag number and length, and the contents of NULL, BOOLEAN, Unsigned,
// Signed, REAL, Double, Enumerated, Date, Time and object identifiers in application-tagged and
// context-tagged form. The strings and the value record are in bacnet_values.h.
//
//   uint8_t out[16];
//   int n = bacnet::EncodeApplicationUnsigned(out, 256);       // 22 01 00, n = 3
//   uint8_t tag; uint32_t lenValue;
//   int t = bacnet::DecodeTagNumberAndLength(out, n, &tag, &lenValue);   // t = 1, tag 2, 2 octets
//
// Encoders write into a caller's buffer, which holds kMaxPrimitiveOctets for any one primitive,
// and answer the octets written (0 when they refuse). Every decoder is told how many octets it may
// read and answers the octets it took, 0 or -1 when it refuses: nothing is read past `length`.
#include <cstdint>

namespace bacnet {

enum BacnetApplicationTag : uint8_t {
    kTagNull = 0,
    kTagBoolean = 1,
    kTagUnsigned = 2,
    kTagSigned = 3,
    kTagReal = 4,
    kTagDouble = 5,
    kTagOctetString = 6,
    kTagCharacterString = 7,
    kTagBitString = 8,
    kTagEnumerated = 9,
    kTagDate = 10,
    kTagTime = 11,
    kTagObjectId = 12,
    kTagNoType = 16,
};

constexpr int kMaxApdu = 1476;
constexpr int kMaxPrimitiveOctets = 16;  // the longest tagged primitive but the strings
constexpr uint32_t kMaxInstance = 0x3FFFFF;
constexpr uint32_t kMaxObjectType = 0x3FF;

// ---- Big-endian packing (each answers its octet count) ------------------------------------------
int PutBigEndianWord(uint8_t* p, uint16_t v);
int PutBigEndian24(uint8_t* p, uint32_t v);
int PutBigEndian32(uint8_t* p, uint32_t v);
int PutBigEndian64(uint8_t* p, uint64_t v);
int PutSigned8(uint8_t* p, int32_t v);
int PutSigned16(uint8_t* p, int32_t v);
int PutSigned24(uint8_t* p, int32_t v);
int PutSigned32(uint8_t* p, int32_t v);
// A null out still reports the count.
int GetBigEndianWord(const uint8_t* p, uint16_t* out);
int GetBigEndian24(const uint8_t* p, uint32_t* out);
int GetBigEndian32(const uint8_t* p, uint32_t* out);
int GetBigEndian64(const uint8_t* p, uint64_t* out);
int GetSigned8(const uint8_t* p, int32_t* out);   // sign extended
int GetSigned16(const uint8_t* p, int32_t* out);
int GetSigned24(const uint8_t* p, int32_t* out);
int GetSigned32(const uint8_t* p, int32_t* out);

// ---- Tags ------------------------------------------------------------------------------------------
// The tag octet(s): numbers above 14 as F_h plus an octet; lengths 0-4 in the octet, 5-253 in one
// more octet, FEh and two octets up to 65535, FFh and four octets above. At most 7 octets.
int EncodeTag(uint8_t* p, uint8_t tagNumber, bool contextSpecific, uint32_t lenValue);
int EncodeOpeningTag(uint8_t* p, uint8_t tagNumber);  // tag * 16 + 0Eh, or FEh and the number
int EncodeClosingTag(uint8_t* p, uint8_t tagNumber);  // tag * 16 + 0Fh, or FFh and the number
// The octets of the tag (opening and closing tags report length 0), or 0 when they do not fit.
int DecodeTagNumber(const uint8_t* p, int length, uint8_t* tagNumber);
int DecodeTagNumberAndLength(const uint8_t* p, int length, uint8_t* tagNumber, uint32_t* lenValue);

inline bool IsContextSpecificTag(uint8_t octet) { return (octet & 0x08) != 0; }
inline bool IsExtendedTagNumber(uint8_t octet) { return (octet & 0xF0) == 0xF0; }
inline bool IsExtendedLength(uint8_t octet) { return (octet & 0x07) == 5; }
inline bool IsOpeningTag(uint8_t octet) { return (octet & 0x07) == 6; }
inline bool IsClosingTag(uint8_t octet) { return (octet & 0x07) == 7; }
// A context tag (not opening or closing) of that number at p; the second form also gives its octets.
bool IsContextTag(const uint8_t* p, int length, uint8_t tagNumber);
bool IsContextTagWithLength(const uint8_t* p, int length, uint8_t tagNumber, int* tagOctets);
bool IsOpeningTagNumber(const uint8_t* p, int length, uint8_t tagNumber);
bool IsClosingTagNumber(const uint8_t* p, int length, uint8_t tagNumber);

// ---- Primitive records ----------------------------------------------------------------------------
// A year of 2155, and 255 in any other field, stand for any value.
struct BacnetDate {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, weekday = 0;
};
struct BacnetTime {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
struct BacnetObjectId {
    uint16_t type = 0;
    uint32_t instance = 0;
};

// ---- Contents (no tag): encoders answer octets written; decoders take lenValue octets --------------
int EncodeUnsignedContents(uint8_t* p, uint32_t v);  // shortest form, 1 to 4 octets
int EncodeSignedContents(uint8_t* p, int32_t v);     // 1, 2, 3 (to +-8,388,607) or 4 octets
int EncodeRealContents(uint8_t* p, float v);
int EncodeDoubleContents(uint8_t* p, double v);
// Year - 1900 (a year below 256 is taken as already offset); -1 and nothing written for the years
// 256 to 1899 and after 2155, which one octet cannot carry.
int EncodeDateContents(uint8_t* p, const BacnetDate& d);
int EncodeTimeContents(uint8_t* p, const BacnetTime& t);
// 0 when the type or instance does not fit its 10 or 22 bits.
int EncodeObjectIdContents(uint8_t* p, uint16_t type, uint32_t instance);

// Decoders of contents: lenValue octets from p, at most `length` available; -1 when they are not.
// Integers of a length outside 1 to 4 give 0.
int DecodeUnsigned(const uint8_t* p, int length, uint32_t lenValue, uint32_t* out);
int DecodeSigned(const uint8_t* p, int length, uint32_t lenValue, int32_t* out);
int DecodeReal(const uint8_t* p, int length, uint32_t lenValue, float* out);     // needs 4
int DecodeDouble(const uint8_t* p, int length, uint32_t lenValue, double* out);  // needs 8
int DecodeDate(const uint8_t* p, int length, uint32_t lenValue, BacnetDate* out);
int DecodeTime(const uint8_t* p, int length, uint32_t lenValue, BacnetTime* out);
int DecodeObjectId(const uint8_t* p, int length, uint32_t lenValue, BacnetObjectId* out);

// ---- Tagged primitives ------------------------------------------------------------------------------
// Application form, then context form (tag number first; context forms refuse numbers above 14).
int EncodeApplicationNull(uint8_t* p);
int EncodeContextNull(uint8_t* p, uint8_t tagNumber);
int EncodeApplicationBoolean(uint8_t* p, bool v);
int EncodeContextBoolean(uint8_t* p, uint8_t tagNumber, bool v);
int EncodeApplicationUnsigned(uint8_t* p, uint32_t v);
int EncodeContextUnsigned(uint8_t* p, uint8_t tagNumber, uint32_t v);
int EncodeApplicationSigned(uint8_t* p, int32_t v);
int EncodeContextSigned(uint8_t* p, uint8_t tagNumber, int32_t v);
int EncodeApplicationEnumerated(uint8_t* p, uint32_t v);
int EncodeContextEnumerated(uint8_t* p, uint8_t tagNumber, uint32_t v);
int EncodeApplicationReal(uint8_t* p, float v);
int EncodeContextReal(uint8_t* p, uint8_t tagNumber, float v);
int EncodeApplicationDouble(uint8_t* p, double v);
int EncodeContextDouble(uint8_t* p, uint8_t tagNumber, double v);
int EncodeApplicationDate(uint8_t* p, const BacnetDate& d);  // 0 when the contents are refused
int EncodeContextDate(uint8_t* p, uint8_t tagNumber, const BacnetDate& d);
int EncodeApplicationTime(uint8_t* p, const BacnetTime& t);
int EncodeContextTime(uint8_t* p, uint8_t tagNumber, const BacnetTime& t);
int EncodeApplicationObjectId(uint8_t* p, uint16_t type, uint32_t instance);
int EncodeContextObjectId(uint8_t* p, uint8_t tagNumber, uint16_t type, uint32_t instance);

// Context decoders: the whole item (tag and contents) of context tag tagNumber at p; -1 when it
// is another tag or does not fit in length.
int DecodeContextBoolean(const uint8_t* p, int length, uint8_t tagNumber, bool* out);
int DecodeContextUnsigned(const uint8_t* p, int length, uint8_t tagNumber, uint32_t* out);
int DecodeContextSigned(const uint8_t* p, int length, uint8_t tagNumber, int32_t* out);
int DecodeContextEnumerated(const uint8_t* p, int length, uint8_t tagNumber, uint32_t* out);
int DecodeContextReal(const uint8_t* p, int length, uint8_t tagNumber, float* out);
int DecodeContextDouble(const uint8_t* p, int length, uint8_t tagNumber, double* out);
int DecodeContextDate(const uint8_t* p, int length, uint8_t tagNumber, BacnetDate* out);
int DecodeContextTime(const uint8_t* p, int length, uint8_t tagNumber, BacnetTime* out);
int DecodeContextObjectId(const uint8_t* p, int length, uint8_t tagNumber, BacnetObjectId* out);
// Application decoders of the same: the item of that application tag at p, or -1.
int DecodeApplicationUnsigned(const uint8_t* p, int length, uint32_t* out);
int DecodeApplicationEnumerated(const uint8_t* p, int length, uint32_t* out);
int DecodeApplicationObjectId(const uint8_t* p, int length, BacnetObjectId* out);

}  // namespace bacnet
