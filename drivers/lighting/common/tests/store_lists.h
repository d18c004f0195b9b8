#pragma once
// Expected stores of the lighting drivers' tables, joined with +: W(10, {1, 2}) + W(20, {3}).
#include <initializer_list>
#include <vector>

#include "drivers/framework/testkit/cases.h"

namespace lighting::test {

using vl::testkit::StoreExpect;

inline std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// WORD cells from `first` on.
inline std::vector<StoreExpect> W(int32_t first, std::initializer_list<double> values) {
    return vl::testkit::Values(DATA_TYPE_WORD, first, values);
}

}  // namespace lighting::test
