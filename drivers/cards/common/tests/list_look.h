#pragma once
// How a plug-in presents itself: its title, its framework generation, and the caption line and a
// row of its read-method list (and the start address of a method written in hexadecimal), drawn
// on the kit's context (a character unit of 9 pixels). The cells' edges are given in units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace cards::test {

struct ListLook {
    std::string title;
    int minorVersion;
    std::string captions[5];
    int lastCaptionLeft, lastCaptionRight;
    int lastCellLeft, lastCellRight;  // the row's
};

inline void ExpectListLook(const char* plugin, const ListLook& look) {
    using namespace vl::testkit;
    constexpr int kUnit = 9;
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("ANY").Start(3).Buffer(10).Size(2));
    const int hex = port.AddMethod(Method().Station(1).Type("ANY").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(plugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), look.title);
    EXPECT_EQ(driver.MinorVersion(), look.minorVersion);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(title.Calls()[i].text, look.captions[i]);
    EXPECT_EQ(title.Calls()[4].rect.left, look.lastCaptionLeft * kUnit);
    EXPECT_EQ(title.Calls()[4].rect.right, look.lastCaptionRight * kUnit);
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "ANY");
    EXPECT_EQ(row.Calls()[4].rect.left, look.lastCellLeft * kUnit);
    EXPECT_EQ(row.Calls()[4].rect.right, look.lastCellRight * kUnit);
    // The start address of a method written in hexadecimal is drawn so.
    RecordingDraw hexRow;
    driver.DrawMethod(hexRow, hex, 0, 0);
    ASSERT_EQ(hexRow.Calls().size(), 5u);
    EXPECT_EQ(hexRow.Calls()[2].text, " 1Fh");
}

// For a list whose rows are drawn in the captions' own cells: every cell of a row, the read size
// too, starts where its caption starts.
inline void ExpectRowInCaptionCells(const char* plugin) {
    using namespace vl::testkit;
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("ANY").Start(3).Buffer(10).Size(2));
    DriverUnderTest driver(plugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m), (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

}  // namespace cards::test
