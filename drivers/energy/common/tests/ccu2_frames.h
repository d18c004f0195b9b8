#pragma once
// The CCU2 frames of Xantrex inverters as the tests build them from the inverter's rules, never
// with the drivers' code: DLE STX, the command, the data with every 10h doubled, DLE ETX and the
// XOR of the command and the data (not doubled); numbers most significant byte first. The login
// signs "BELMURO" as 216h and the played inverter answers the challenge 12345678h.
#include <cstdint>

#include "drivers/framework/testkit/bytes.h"

namespace energy::test {

inline vl::testkit::Bytes Ccu2Wire(uint8_t command, const vl::testkit::Bytes& data) {
    vl::testkit::Bytes out{0x10, 0x02, command};
    uint8_t bcc = command;
    for (uint8_t b : data) {
        out.push_back(b);
        if (b == 0x10) out.push_back(b);
        bcc ^= b;
    }
    for (uint8_t b : {uint8_t{0x10}, uint8_t{0x03}, bcc}) out.push_back(b);
    return out;
}

inline vl::testkit::Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

constexpr uint32_t kCcu2Sign = 0x216, kCcu2Challenge = 0x12345678;

}  // namespace energy::test
