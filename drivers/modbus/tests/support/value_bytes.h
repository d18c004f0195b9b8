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

// The device's 222-byte status record ("TRANS") with 65 values that differ, laid by the record's
// layout: registers 1 and 2, the BCD pair 20 24, BCD bytes 12, 2A (the nibble A counts 0), 05 and
// 59, registers 7 to 13, the 32-bit integer FFFFFFFEh, registers 15 and 16, the floats 70000.7
// and k + 0.5 for k = 18 to 63, and register 64.
std::string TransRecordData();
// Its WORD, DWORD and FLOAT stores from `first` on, in the record's order; the integers stored as
// signed (FFFFFFFEh is -2 in FLOAT) or as unsigned (4294967294).
std::vector<vl::testkit::StoreExpect> TransRecordStores(int32_t first, bool unsignedIntegers);

}  // namespace vl::modbustest
