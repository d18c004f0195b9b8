#pragma once
// The built-in protocols and the "#MEM#" writes take an address written in hexadecimal and read
// its digits back as a decimal number (address 0123h means 123). An address whose hexadecimal
// digits include A to F has no such reading; these helpers refuse it rather than cut the number
// at the letter, which would quietly aim the write at another address.
#include <cstdint>

// The "%0*X" text of value (at least minDigits digits) read as a decimal number. false when a
// digit A to F appears or the number does not fit 32 bits.
bool HexDigitsAsDecimal(uint32_t value, int minDigits, uint32_t& out);
