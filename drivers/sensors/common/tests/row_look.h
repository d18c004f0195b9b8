#pragma once
// The start-address cell of a read method's row: a method whose address was written in
// hexadecimal (12h) drawn on the kit's recording context, for the drivers whose rows print it
// "%3Xh" and those that print it "%3d" whatever the operator wrote.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace sensors::test {

inline void ExpectHexWrittenStartCell(const char* plugin, const std::string& expected, size_t cell = 2) {
    using namespace vl::testkit;
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("ANY").Start(0x12, true).Buffer(10).Size(2));
    DriverUnderTest driver(plugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_GT(row.Calls().size(), cell);
    EXPECT_EQ(row.Calls()[cell].text, expected);
}

}  // namespace sensors::test
