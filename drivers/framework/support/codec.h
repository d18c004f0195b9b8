#pragma once
// Field codecs of device frames: multi-byte numbers in the byte orders devices use, BCD, ASCII
// hexadecimal and decimal text, and DLE doubling. Every reader takes its bytes from a buffer the
// caller has already checked to hold them; every writer is told the room it has.
#include <cstddef>
#include <cstdint>

namespace drv {

// Order of the bytes of a 32- or 64-bit field as it lies on the wire.
enum class ByteOrder {
    BigEndian,     // ABCD: most significant byte first
    LittleEndian,  // DCBA
    WordSwapped,   // CDAB: 16-bit words least significant first, each word big-endian
    ByteSwapped,   // BADC: words most significant first, each word little-endian
};

uint16_t GetBigEndianWord(const uint8_t* p);
uint16_t GetLittleEndianWord(const uint8_t* p);
uint32_t GetBigEndianDword(const uint8_t* p);
uint32_t GetLittleEndianDword(const uint8_t* p);
uint32_t GetDword(const uint8_t* p, ByteOrder order);
uint64_t GetQword(const uint8_t* p, ByteOrder order);
float GetFloat(const uint8_t* p, ByteOrder order);    // IEEE-754 single from 4 bytes
double GetDouble(const uint8_t* p, ByteOrder order);  // IEEE-754 double from 8 bytes

void PutBigEndianWord(uint8_t* p, uint16_t v);
void PutLittleEndianWord(uint8_t* p, uint16_t v);
void PutDword(uint8_t* p, uint32_t v, ByteOrder order);
void PutQword(uint8_t* p, uint64_t v, ByteOrder order);
void PutFloat(uint8_t* p, float v, ByteOrder order);
void PutDouble(uint8_t* p, double v, ByteOrder order);

// ---- BCD ------------------------------------------------------------------------------------------
// Strict: both nibbles must be 0..9; false (out untouched) otherwise.
bool BcdToByte(uint8_t bcd, uint8_t& out);
// The panel's reading: the byte printed with "%02X" and read back as a decimal number, so the
// reading stops at the first nibble above 9 (1Ah gives 1, A5h gives 0). Drivers whose device
// texts rely on it use this one.
uint8_t DecodeBcdByte(uint8_t bcd);
// 0..99 to one BCD byte; values above 99 keep their last two decimal digits.
uint8_t ByteToBcd(uint32_t value);
// n BCD bytes, most significant first, to a number; false when a nibble is above 9 or n > 4.
bool BcdToValue(const uint8_t* p, int n, uint32_t& out);
// The value's last 2n decimal digits as n BCD bytes, most significant first.
void ValueToBcd(uint32_t value, uint8_t* out, int n);

// ---- ASCII hexadecimal ----------------------------------------------------------------------------
// Two reader families, kept apart on purpose: devices that send upper-case digits only are read
// with the Upper forms, where 'a'..'f' is not a digit (the panel's HexToByte counted it as 0;
// here it fails the field), and devices that may send either case with the AnyCase forms.
int HexDigitUpper(char c);    // 0..15, or -1 for anything but '0'-'9' and 'A'-'F'
int HexDigitAnyCase(char c);  // 0..15, or -1 for anything but '0'-'9', 'A'-'F' and 'a'-'f'
// n characters (1..8) to a number; false when one is not a digit of the family.
bool ParseHexUpper(const char* text, int n, uint32_t& out);
bool ParseHexAnyCase(const char* text, int n, uint32_t& out);
// Writes upper-case digits, no terminator: 2 or 4 characters.
void PutHexByte(char* out, uint8_t value);
void PutHexWord(char* out, uint16_t value);

// ---- ASCII decimal --------------------------------------------------------------------------------
// The decimal value of the first length characters (at most 20 used, no terminator needed),
// read like atol: leading blanks, an optional sign, then digits up to the first non-digit;
// 0 when length is 0 or less.
int64_t ParseLongField(const char* text, int length);

// ---- DLE doubling ---------------------------------------------------------------------------------
constexpr uint8_t kDle = 0x10;
// Stores the byte at area[position], doubling a DLE; answers the next free position, or -1
// (nothing written) when the byte or its double does not fit the capacity.
int PutFrameByteDle(uint8_t* area, int capacity, int position, uint8_t byte);
// Undoes the doubling: every DLE DLE pair becomes one DLE. Answers the length written, or -1 when
// the output does not have room or a lone DLE ends the input.
int UndoDleDoubling(const uint8_t* in, int length, uint8_t* out, int capacity);

}  // namespace drv
