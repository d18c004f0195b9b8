#pragma once
// Expected stores of meters that put every value into WORD, DWORD and FLOAT memory at one cell.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "drivers/framework/testkit/cases.h"

namespace vl::testkit {

// Each value at its own cell from `first` on, as WORD, DWORD and FLOAT.
inline std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> all;
    for (double v : values) {
        for (const StoreExpect& e : WordDwordFloat(first++, v)) all.push_back(e);
    }
    return all;
}

}  // namespace vl::testkit
