#pragma once
// Frame texts for the family's driver tables (the kit's Hex() form).
#include <cstddef>
#include <cstdio>
#include <string>

namespace plca_test {

// A 16-bit field low byte first: Le16(0x1234) = "34 12".
inline std::string Le16(size_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "%02X %02X", static_cast<unsigned>(v & 0xFF), static_cast<unsigned>((v >> 8) & 0xFF));
    return t;
}

}  // namespace plca_test
