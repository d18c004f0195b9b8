#pragma once
// Reply data whose bytes differ, so that a table case shows the byte and word order a driver
// reads (all-zero data would pass in any order). The bytes are laid here with plain shifts, never
// with a driver's own codec.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "drivers/framework/testkit/cases.h"

namespace vl::modbustest {

// How a 32-bit value lies in two registers (A = most significant byte).
enum class Order32 {
    HighWordFirst,  // A B C D (d, f)
    LowWordFirst,   // C D A B (D, F)
    Reversed,       // D C B A (F2)
    BytesSwapped,   // B A D C (f2)
};

// The values as register data, separated by blanks (Hex() form).
std::string Words32(std::initializer_list<uint32_t> values, Order32 order);
std::string Floats32(std::initializer_list<float> values, Order32 order);

// n 32-bit values whose bytes all differ: value i is 1i 2i 3i 4i (hexadecimal digits, i < 16).
std::vector<uint32_t> DistinctWords32(int n);
std::string DistinctWords32Data(int n, Order32 order);
// The stores of those values (or of their low 16 bits into WORD cells) from `first` on.
std::vector<vl::testkit::StoreExpect> DistinctWords32Stores(int dataType, int32_t first, int n);

// n registers whose two bytes differ from each other and from every other register's:
// register i is (11h + i) x 256 + A0h + i, high byte first on the wire; and their WORD stores.
std::string DistinctRegistersData(int n);
std::vector<vl::testkit::StoreExpect> DistinctRegisterStores(int32_t first, int n);

}  // namespace vl::modbustest
