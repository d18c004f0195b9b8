#pragma once
// Expected stores for the Modbus driver tables.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace vl::modbustest {

// Values of one data type stored at consecutive buffer addresses from `first`.
inline std::vector<vl::testkit::StoreExpect> Values(int type, int32_t first, std::initializer_list<double> values) {
    std::vector<vl::testkit::StoreExpect> out;
    for (double v : values) out.push_back(vl::testkit::StoreExpect{type, first++, v, {}});
    return out;
}

}  // namespace vl::modbustest
