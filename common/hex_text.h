#pragma once
// Fixed-length hexadecimal text to numbers, most significant character first. Only '0'-'9' and
// upper-case 'A'-'F' count their value; any other character (lower-case letters and the
// terminator included) counts 0 but still takes its 4-bit place. Exactly n characters are read:
// the text must hold them.
#include <cstdint>

int HexToInt(const char* text, int n);
int HexToIntW(const char16_t* text, int n);
uint8_t HexToByte(const char* text);      // 2 characters
uint8_t HexToByteW(const char16_t* text); // 2 characters
uint16_t HexToWord(const char* text);     // 4 characters

// The write-address turnaround: the host hands a write's address as the number whose hexadecimal
// digits are the digits the operator typed (typed 4321 arrives as 4321h); this reads those digits
// back as the decimal number they spell. false when a digit is A-F: such an address has no
// decimal reading, and cutting it at the letter would aim the write at another address.
// (Eight decimal digits at most: the result always fits.)
bool HexDigitsAsDecimal(uint32_t value, uint32_t& out);

// The bytes as upper-case hexadecimal text, two digits each, into out (2 * n characters, no
// terminator); answers 2 * n.
int AppendHex(char* out, const uint8_t* bytes, int n);
