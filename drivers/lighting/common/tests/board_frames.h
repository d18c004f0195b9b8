#pragma once
// Test support of the write-only display boards: text frames as hexadecimal, raw 32-bit values of
// their side files, and the check that the device got exactly its script.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace lighting::test {

inline std::string Ascii(const std::string& text) {
    return vl::testkit::ToHex(vl::testkit::Bytes(text.begin(), text.end()));
}

// A 32-bit value as a side file holds it, low byte first.
inline std::string Le32(int32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return out;
}

// Every scripted request sent as scripted, and nothing else.
inline void ExpectAllSent(const vl::testkit::ScriptedDevice& device) {
    EXPECT_TRUE(device.Faults().empty()) << ::testing::PrintToString(device.Faults());
    EXPECT_TRUE(device.Done()) << ::testing::PrintToString(device.Leftovers());
}

}  // namespace lighting::test
