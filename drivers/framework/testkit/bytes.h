#pragma once
// Bytes as the kit's tables write them: hexadecimal pairs, with ASCII text in single quotes.
#include <cstdint>
#include <string>
#include <vector>

namespace vl::testkit {

using Bytes = std::vector<uint8_t>;

// "E0 11 00 0A", "E0110A" or "'ABC' 0D": hexadecimal byte pairs, blanks ignored; a part in single
// quotes is taken as ASCII text. A malformed text throws std::invalid_argument.
Bytes Hex(const std::string& text);
std::string ToHex(const Bytes& bytes);  // "E0 11 00"

}  // namespace vl::testkit
