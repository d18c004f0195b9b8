#pragma once
// Frames of the Sin Young unit family for the driver tables: a request framed by STX and ETX and
// an answer by SOH and EOT, each with its BCC (the XOR of the bytes before it, bit 7 set),
// computed here from the bytes, never with a driver's own code.
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/bytes.h"

namespace cards::test {

inline std::string WithXorBit7(const std::string& hex) {
    unsigned x = 0;
    for (uint8_t b : vl::testkit::Hex(hex)) x ^= b;
    char bcc[12];
    std::snprintf(bcc, sizeof bcc, "%02X", x | 0x80);
    return hex + " " + bcc;
}

// "B0 35" -> "02 B0 35 87 03"
inline std::string UnitRequest(const std::string& body) { return WithXorBit7("02 " + body) + " 03"; }
// "A1 35 '12'" -> "01 A1 35 '12' BCC 04"
inline std::string UnitAnswer(const std::string& body) { return WithXorBit7("01 " + body) + " 04"; }

}  // namespace cards::test
