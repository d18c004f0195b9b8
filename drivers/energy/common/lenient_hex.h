#pragma once
// Hexadecimal text of a device reply read as the old drivers read it: n characters, the first
// most significant, '0'-'9', 'A'-'F' and 'a'-'f' counting, any other character counting as 0 in
// its place (for devices whose digits come in either case).
#include <cstdint>

namespace energy {

uint32_t LenientHex(const uint8_t* text, int n);

}  // namespace energy
