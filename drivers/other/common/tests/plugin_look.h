#pragma once
// How a plug-in of the family presents itself: bound through the real loader on a port with one
// read method, its title and framework generation checked, its caption line and the method's row
// drawn on the kit's context (a character unit of 9 pixels) for the test to look at. Header only:
//
//   const auto look = other::test::LookOf("pdrv177", Method().Type("AUTO"), "PSDTech TOID System", 7);
//   ASSERT_EQ(look.row.size(), 5u);
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace other::test {

struct PluginLook {
    std::vector<vl::testkit::RecordingDraw::Call> title;
    std::vector<vl::testkit::RecordingDraw::Call> row;
};

inline PluginLook LookOf(const char* plugin, const vl::testkit::Method& method, const std::string& title,
                         int minorVersion) {
    using namespace vl::testkit;
    KitPort port;
    const int m = port.AddMethod(method);
    DriverUnderTest driver(plugin, port);
    PluginLook look;
    EXPECT_TRUE(driver.Bound()) << plugin;
    if (!driver.Bound()) return look;
    EXPECT_EQ(driver.Title(), title);
    EXPECT_EQ(driver.MinorVersion(), minorVersion);
    RecordingDraw captions, row;
    driver.DrawTitle(captions);
    driver.DrawMethod(row, m);
    look.title = captions.Calls();
    look.row = row.Calls();
    return look;
}

}  // namespace other::test
