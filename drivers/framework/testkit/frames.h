#pragma once
// Frame texts for driver tables (Hex() form). The check codes are computed here, with the utility
// library's sums and CRCs or plainly, never with a driver's own code: a driver and its table must
// not share a mistake.
#include <cstdint>
#include <initializer_list>
#include <string>

namespace vl::testkit {

// "01 03 00 00 00 0A" -> "01 03 00 00 00 0A C5 CD": CRC-16/MODBUS appended, low byte first.
std::string WithCrc(const std::string& hex);
// The same with the CRC's high byte first.
std::string WithCrcHighFirst(const std::string& hex);
// The 8-bit sum, or the XOR, of the bytes from `skip` on appended ("02 31 32" skip 1 -> "... 63").
std::string WithSum(const std::string& hex, int skip = 0);
std::string WithXor(const std::string& hex, int skip = 0);
// n bytes of one value: Repeat(0, 3) = "00 00 00".
std::string Repeat(uint8_t value, int n);
// 16-bit values, high byte first: Registers({1, 0x1234}) = "00 01 12 34".
std::string Registers(std::initializer_list<uint16_t> values);
// A Modbus ASCII line: ':', the bytes as upper-case hexadecimal digits, their LRC, CR LF.
std::string ModbusAsciiLine(const std::string& hex);

}  // namespace vl::testkit
