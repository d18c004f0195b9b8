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

// One value per cell from `first` on, each in WORD, DWORD, FLOAT and DOUBLE memory, as the
// four-way stores write them.
inline std::vector<StoreExpect> WDFD(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (int type : {DATA_TYPE_WORD, DATA_TYPE_DWORD, DATA_TYPE_FLOAT, DATA_TYPE_DOUBLE}) {
            out.push_back({type, first, v, {}});
        }
        ++first;
    }
    return out;
}

}  // namespace lighting::test
