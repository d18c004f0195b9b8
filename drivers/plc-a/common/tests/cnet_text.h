#pragma once
// Glofa Cnet frame texts for the family's driver tables: the start byte, the characters, the end
// byte and the BCC over all three as two hexadecimal digits.
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace plca_test {

inline std::string SumDigits(const vl::testkit::Bytes& bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    char t[4];
    std::snprintf(t, sizeof t, "%02X", sum & 0xFF);
    return t;
}
inline std::string CnetFramed(const std::string& start, const std::string& chars, const std::string& end) {
    const std::string body = start + " '" + chars + "' " + end;
    return body + " '" + SumDigits(vl::testkit::Hex(body)) + "'";
}
inline std::string CnetEnq(const std::string& chars) { return CnetFramed("05", chars, "04"); }
inline std::string CnetAck(const std::string& chars) { return CnetFramed("06", chars, "03"); }
inline std::string CnetNak(const std::string& chars) { return CnetFramed("15", chars, "03"); }

}  // namespace plca_test
