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
