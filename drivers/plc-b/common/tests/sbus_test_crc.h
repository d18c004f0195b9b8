#pragma once
// The S-Bus drivers' tests compute the CRC of their frames themselves (CRC-16/XMODEM, bit by
// bit), not with the table the drivers use.
#include <cstdint>

#include "drivers/framework/testkit/bytes.h"

namespace sbus::testing {

inline uint16_t Crc(const vl::testkit::Bytes& b) {
    uint16_t crc = 0;
    for (uint8_t byte : b) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : crc << 1;
    }
    return crc;
}

}  // namespace sbus::testing
