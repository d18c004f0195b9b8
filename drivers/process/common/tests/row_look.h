#pragma once
// How a plug-in of the family draws one read method's row: bound through the real loader on a
// port with that method, the row drawn at (0, 0) on the kit's context (a character unit of 9
// pixels). Header only:
//
//   const auto row = proc::testing::RowOf("pdrv041", Method().Start(0x1F, true));
//   EXPECT_EQ(row.calls[2].text, " 1Fh");
//   proc::testing::ExpectColumnRow("pdrv192", "READ", 15 + 15 + 12 + 14);
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace proc::testing {

struct RowLook {
    std::vector<vl::testkit::RecordingDraw::Call> calls;
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& c : calls) texts.push_back(c.text);
        return texts;
    }
};

inline RowLook RowOf(const char* plugin, const vl::testkit::Method& method) {
    using namespace vl::testkit;
    KitPort port;
    const int m = port.AddMethod(method);
    DriverUnderTest driver(plugin, port);
    RowLook look;
    EXPECT_TRUE(driver.Bound()) << plugin;
    if (!driver.Bound()) return look;
    RecordingDraw row;
    driver.DrawMethod(row, m);
    look.calls = row.Calls();
    return look;
}

// The column row of a method written in hexadecimal (station "1", the type text, start 1Fh,
// buffer 10, read size 1): its five texts, and the read size's cell from 4 units past the fourth
// column, whose right edge stands fourColumns units right of x.
inline void ExpectColumnRow(const char* plugin, const char* type, int fourColumns) {
    const RowLook row =
        RowOf(plugin, vl::testkit::Method().Station(1, "1").Type(type).Start(0x1F, true).Buffer(10).Size(1));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{"1", type, " 1Fh", " 10", "  1"})) << plugin;
    ASSERT_EQ(row.calls.size(), 5u) << plugin;
    EXPECT_EQ(row.calls[4].rect.left, (fourColumns + 4) * 9) << plugin;
}

}  // namespace proc::testing
