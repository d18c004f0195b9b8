#pragma once
// How a plug-in of the family draws one read method's row: bound through the real loader on a
// port with that method, the row drawn at (0, 0) on the kit's context (a character unit of 9
// pixels). Header only:
//
//   const auto row = proc::testing::RowOf("pdrv041", Method().Start(0x1F, true));
//   EXPECT_EQ(row.Texts(), (std::vector<std::string>{"", "", " 1Fh", "  0", "  0"}));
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

}  // namespace proc::testing
