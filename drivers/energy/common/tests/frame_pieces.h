#pragma once
// Pieces of a frame text (the kit's Hex() form) for reply chunks that split a frame anywhere.
#include <algorithm>
#include <string>

#include "drivers/framework/testkit/bytes.h"

namespace energy::test {

// Bytes [from, from + n) of a frame text (fewer at its end).
inline std::string Piece(const std::string& frame, size_t from, size_t n) {
    const vl::testkit::Bytes b = vl::testkit::Hex(frame);
    from = std::min(from, b.size());
    return vl::testkit::ToHex(vl::testkit::Bytes(b.begin() + static_cast<long>(from),
                                                 b.begin() + static_cast<long>(std::min(b.size(), from + n))));
}

}  // namespace energy::test
