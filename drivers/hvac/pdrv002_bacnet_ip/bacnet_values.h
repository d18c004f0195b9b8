#pragma once
// BACnet string primitives, the value record that holds any one application datatype, its
// encoding and decoding (application or context form), and the conversions between a value and a
// double that the driver stores and writes with.
//
//   bacnet::BacnetValue v;
//   int n = bacnet::DecodeApplicationData(data, length, &v);      // 44 41 20 00 00: REAL 10.0
//   bool ok = false;
//   double d = bacnet::ApplicationValueToDouble(v.tag, v, &ok);   // 10.0, ok
//
// Encoders write into a buffer of kMaxApdu octets (any one value fits) and answer the octets
// written, 0 when they refuse; decoders read at most `length` octets.
#include <cstdint>

#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_tags.h"

namespace bacnet {

struct OctetString {
    uint32_t length = 0;
    uint8_t value[1470] = {};

    static constexpr uint32_t Capacity() { return 1470; }
    bool Set(const uint8_t* octets, uint32_t n);  // false when n is past the capacity
    bool Append(const uint8_t* octets, uint32_t n);
    bool SetLength(uint32_t n);
    const uint8_t* Value() const { return value; }
    uint32_t Length() const { return length; }
    bool Equals(const OctetString& other) const;
};

struct CharacterString {
    uint32_t length = 0;
    uint8_t encoding = 0;  // the character-set octet; 0 is ANSI X3.4 / UTF-8
    char value[1470] = {};

    static constexpr uint32_t Capacity() { return 1469; }
    // Refuses 1470 characters or more; the rest of the area is zeroed.
    bool Set(uint8_t characterSet, const char* characters, uint32_t n);
    bool SetText(const char* text);  // a zero-terminated text, character set 0
    bool Append(const char* characters, uint32_t n);
    bool SetLength(uint32_t n);
    const char* Value() const { return value; }
    uint32_t Length() const { return length; }
    uint8_t Encoding() const { return encoding; }
    bool Equals(const CharacterString& other) const;
    bool EqualsText(const char* text) const;
    // Into out (size bytes, terminated); refused when the character set is not 0 or out is short.
    bool CopyOut(char* out, uint32_t size) const;
};

// Bit n lives in byte n / 8 at bit n % 8 (least significant first).
struct BitString {
    uint8_t bitsUsed = 0;
    uint8_t value[15] = {};

    static constexpr uint32_t Capacity() { return 120; }
    void Init();
    void SetBit(uint32_t bit, bool on);  // bits past 119 ignored; raises bitsUsed
    bool Bit(uint32_t bit) const;
    uint8_t BitsUsed() const { return bitsUsed; }
    uint32_t BytesUsed() const;          // (bitsUsed - 1) / 8 + 1, 0 when empty
    uint8_t Byte(uint32_t index) const;  // 0 past index 14
    bool SetByte(uint32_t index, uint8_t octet);
    bool SetBitsUsed(uint8_t bytes, uint8_t unusedBits);
    void Copy(const BitString& other) { *this = other; }
};

struct BacnetValue {
    uint8_t contextSpecific = 0;
    uint8_t contextTag = 0;
    uint8_t tag = kTagNull;
    union Value {
        uint8_t boolean;
        uint32_t unsignedValue;
        int32_t signedValue;
        float real;
        double doubleValue;
        OctetString octetString;
        CharacterString characterString;
        BitString bitString;
        uint32_t enumerated;
        BacnetDate date;
        BacnetTime time;
        BacnetObjectId objectId;
        Value() : doubleValue(0) {}
    } type;
    BacnetValue* next = nullptr;
};

struct BacnetDateTime {
    BacnetDate date;
    BacnetTime time;
};

// ---- Strings, tagged ------------------------------------------------------------------------------
// Refused when tag octets and contents would reach kMaxApdu.
int EncodeApplicationOctetString(uint8_t* p, const OctetString& s);
int EncodeContextOctetString(uint8_t* p, uint8_t tagNumber, const OctetString& s);
int EncodeApplicationCharacterString(uint8_t* p, const CharacterString& s);
int EncodeContextCharacterString(uint8_t* p, uint8_t tagNumber, const CharacterString& s);
int EncodeApplicationBitString(uint8_t* p, const BitString& s);
int EncodeContextBitString(uint8_t* p, uint8_t tagNumber, const BitString& s);
// Contents decoders (lenValue octets of at most `length`); -1 when refused.
int DecodeOctetString(const uint8_t* p, int length, uint32_t lenValue, OctetString* out);
int DecodeCharacterString(const uint8_t* p, int length, uint32_t lenValue, CharacterString* out);
int DecodeBitString(const uint8_t* p, int length, uint32_t lenValue, BitString* out);  // 1 to 16 octets

// Opening tag, application Date, application Time, closing tag.
int EncodeDateTime(uint8_t* p, uint8_t tagNumber, const BacnetDateTime& dt);
// Application Date then application Time; -1 otherwise.
int DecodeDateTime(const uint8_t* p, int length, BacnetDateTime* out);
// The same between opening and closing tag tagNumber.
int DecodeContextDateTime(const uint8_t* p, int length, uint8_t tagNumber, BacnetDateTime* out);

// ---- Value records -----------------------------------------------------------------------------------
int EncodeApplicationData(uint8_t* p, const BacnetValue& v);                    // tags 0 to 12
int EncodeContextData(uint8_t* p, uint8_t tagNumber, const BacnetValue& v);
int EncodeValue(uint8_t* p, const BacnetValue& v);  // context form when contextSpecific
int EncodeContextValue(uint8_t* p, const BacnetValue& v, uint32_t property);
// 0 when the first octet is context-specific or the item does not decode; else octets consumed.
int DecodeApplicationData(const uint8_t* p, int length, BacnetValue* out);
// The contents alone (BOOLEAN from the length field).
int DecodeApplicationContents(const uint8_t* p, int length, uint8_t tag, uint32_t lenValue, BacnetValue* out);
// A context-tagged value whose type the property tells; 0 when it does not.
int DecodeContextValue(const uint8_t* p, int length, BacnetValue* out, uint32_t property);
// The application tag of a context tag of a property, 16 when the property does not tell.
uint8_t ContextTagType(uint32_t property, uint8_t tagNumber);
bool CopyValue(BacnetValue* destination, const BacnetValue& source);
// The octets between the opening tag at p and its closing tag (nested pairs of the same number
// counted); -1 when an item does not decode or the data end first.
int EnclosedDataLength(const uint8_t* p, int length, uint32_t property);

// ---- Conversions ------------------------------------------------------------------------------------
// ok is false for NULL and tags above 12 (value 0); Date, Time and object identifiers give 0, ok.
double ApplicationValueToDouble(uint8_t tag, const BacnetValue& v, bool* ok);
// Fills v (its tag set) from d; false, v unchanged, for NULL, Date, Time, object identifiers and
// unknown tags.
bool DoubleToApplicationValue(BacnetValue* v, double d);

}  // namespace bacnet
