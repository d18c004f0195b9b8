#pragma once
// The compressor controllers' 32-bit counters: eight hexadecimal characters, two 16-bit halves
// most significant first, each read as HexToWord reads them (upper-case digits; any other
// character counts 0). The value is unsigned: FFFFFFFF is 4294967295.
#include <cstdint>

#include "common/hex_text.h"

namespace other {

inline uint32_t TextPairToDword(const char* text) {
    return static_cast<uint32_t>(HexToWord(text)) << 16 | HexToWord(text + 4);
}

}  // namespace other
