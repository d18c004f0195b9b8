#include "drivers/framework/testkit/frames.h"

#include <cstdio>

#include "common/checksum.h"
#include "drivers/framework/testkit/bytes.h"

namespace vl::testkit {

namespace {

std::string WithCrcOrder(const std::string& hex, bool lowFirst) {
    Bytes b = Hex(hex);
    uint16_t crc = Crc16Modbus(b.data(), static_cast<int>(b.size()));
    uint8_t low = static_cast<uint8_t>(crc), high = static_cast<uint8_t>(crc >> 8);
    b.push_back(lowFirst ? low : high);
    b.push_back(lowFirst ? high : low);
    return ToHex(b);
}

// The bytes from `skip` on (none when skip passes the end).
Bytes From(const Bytes& b, int skip) {
    size_t first = skip > 0 ? static_cast<size_t>(skip) : 0;
    return first < b.size() ? Bytes(b.begin() + static_cast<long>(first), b.end()) : Bytes();
}

}  // namespace

std::string WithCrc(const std::string& hex) { return WithCrcOrder(hex, true); }
std::string WithCrcHighFirst(const std::string& hex) { return WithCrcOrder(hex, false); }

std::string WithSum(const std::string& hex, int skip) {
    Bytes b = Hex(hex);
    Bytes covered = From(b, skip);
    b.push_back(ByteSum8(covered.data(), static_cast<int>(covered.size())));
    return ToHex(b);
}

std::string WithXor(const std::string& hex, int skip) {
    Bytes b = Hex(hex);
    uint8_t x = 0;
    for (uint8_t v : From(b, skip)) x ^= v;
    b.push_back(x);
    return ToHex(b);
}

std::string Repeat(uint8_t value, int n) { return ToHex(Bytes(n > 0 ? static_cast<size_t>(n) : 0, value)); }

std::string Registers(std::initializer_list<uint16_t> values) {
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return ToHex(b);
}

std::string ModbusAsciiLine(const std::string& hex) {
    Bytes b = Hex(hex);
    uint8_t lrc = static_cast<uint8_t>(-ByteSum8(b.data(), static_cast<int>(b.size())));
    b.push_back(lrc);
    std::string text = ":";
    char digits[3];
    for (uint8_t v : b) {
        std::snprintf(digits, sizeof digits, "%02X", v);
        text += digits;
    }
    return "'" + text + "' 0D 0A";
}

}  // namespace vl::testkit
