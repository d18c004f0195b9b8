#pragma once
// Expected stores of the card drivers' tables: a number into several memories of one cell (in the
// order the multi-memory stores write them), bytes one a cell, a text into a STRING cell, and
// lists joined in order.
#include <initializer_list>
#include <string>
#include <vector>

#include "drivers/framework/support/convert.h"
#include "drivers/framework/testkit/kit.h"

namespace cards::test {

using vl::testkit::StoreExpect;
using Stores = std::vector<StoreExpect>;

// How many memories a number goes to: WORD, DWORD, FLOAT, then DOUBLE, then INT64.
enum Memories { kWordDwordFloat = 3, kWithDouble = 4, kWithInt64 = 5 };

inline Stores Number(int32_t cell, double value, Memories memories) {
    Stores s = {{DATA_TYPE_WORD, cell, static_cast<double>(drv::WrapToU16(value)), {}},
                {DATA_TYPE_DWORD, cell, static_cast<double>(drv::WrapToU32(value)), {}},
                {DATA_TYPE_FLOAT, cell, value, {}}};
    if (memories >= kWithDouble) s.push_back({DATA_TYPE_DOUBLE, cell, value, {}});
    if (memories >= kWithInt64) s.push_back({DATA_TYPE_INT64, cell, value, {}});
    return s;
}

inline Stores operator+(Stores a, const Stores& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Numbers of consecutive cells from first.
inline Stores Numbers(int32_t first, std::initializer_list<double> values, Memories memories) {
    Stores s;
    for (double v : values) s = s + Number(first++, v, memories);
    return s;
}

// The bytes of a text, one a cell from first.
inline Stores ByteCells(int32_t first, const std::string& bytes, Memories memories) {
    Stores s;
    for (unsigned char c : bytes) s = s + Number(first++, c, memories);
    return s;
}

inline Stores Text(int32_t cell, std::string text) { return {{DATA_TYPE_STRING, cell, 0, std::move(text)}}; }

}  // namespace cards::test
