#pragma once
// Frame texts for the Modbus driver tables: CRC and LRC appended by an implementation other than
// the drivers' own (common/checksum.h), registers as hexadecimal text.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/checksum.h"
#include "drivers/framework/testkit/kit.h"

namespace vl::modbustest {

// "01 03 00 00 00 0A" -> "01 03 00 00 00 0A C5 CD" (CRC-16/MODBUS, low byte first).
inline std::string WithCrc(const std::string& hex) {
    vl::testkit::Bytes b = vl::testkit::Hex(hex);
    uint16_t crc = Crc16Modbus(b.data(), static_cast<int>(b.size()));
    b.push_back(static_cast<uint8_t>(crc));
    b.push_back(static_cast<uint8_t>(crc >> 8));
    return vl::testkit::ToHex(b);
}

// The same with the CRC high byte first.
inline std::string WithCrcHighFirst(const std::string& hex) {
    vl::testkit::Bytes b = vl::testkit::Hex(hex);
    uint16_t crc = Crc16Modbus(b.data(), static_cast<int>(b.size()));
    b.push_back(static_cast<uint8_t>(crc >> 8));
    b.push_back(static_cast<uint8_t>(crc));
    return vl::testkit::ToHex(b);
}

inline std::string Registers(std::initializer_list<uint16_t> values) {
    std::string s;
    char b[8];
    for (uint16_t v : values) {
        std::snprintf(b, sizeof b, "%s%02X %02X", s.empty() ? "" : " ", v >> 8, v & 0xFF);
        s += b;
    }
    return s;
}

// n bytes of value v as hexadecimal text.
inline std::string Repeat(uint8_t v, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", v);
        s += b;
    }
    return s;
}

// A Modbus ASCII line: ':' + the bytes as upper-case hexadecimal + LRC + CR LF, as Hex() text.
inline std::string AsciiLine(const std::string& hex) {
    vl::testkit::Bytes b = vl::testkit::Hex(hex);
    uint8_t sum = 0;
    std::string text = ":";
    char d[4];
    for (uint8_t v : b) {
        sum = static_cast<uint8_t>(sum + v);
        std::snprintf(d, sizeof d, "%02X", v);
        text += d;
    }
    std::snprintf(d, sizeof d, "%02X", static_cast<uint8_t>(-sum));
    text += d;
    return "'" + text + "' 0D 0A";
}

}  // namespace vl::modbustest
