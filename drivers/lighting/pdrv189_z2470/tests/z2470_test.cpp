// Z2470 master (pdrv189) through the real plug-in: the DIM frame with its station, typed address,
// level and XOR; no answer awaited, one byte already on the line taken; the command and address
// refusals; reads, and block writes that are not carried out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv189";

TEST(Z2470, DimWrites) {
    const Case cases[] = {
        {.name = "200 to station 3, address 0012h; nothing received, no received line",
         .call = WriteWord(3, 0x12, 200, "DIM"),
         .exchanges = {{"7E 06 11 01 03 03 0C C8 D2 7F"}},
         .result = PROTOCOL_OK,
         .lineEnds = "S"},
        {"a level of 300 goes as 2Ch", WriteWord(3, 0x12, 300, "DIM"), {{"7E 06 11 01 03 03 0C 2C 36 7F"}},
         PROTOCOL_OK},
        {"address 10012 kept in 16 bits goes out as its low byte 1Ch", WriteWord(3, 0x10012, 200, "DIM"),
         {{"7E 06 11 01 03 03 1C C8 C2 7F"}}, PROTOCOL_OK},
        {.name = "station 261 goes out as its low byte 05h; a byte already on the line is taken and ends the line",
         .call = WriteBit(261, 0x99, 1, "DIM"),
         .exchanges = {{"7E 06 11 01 03 05 63 01 72 7F", {"06"}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SR"},
        {"a level of NaN is refused unsent", WriteWord(3, 0x12, std::nan(""), "DIM"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"dim in lower case", WriteWord(3, 0x12, 200, "dim"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. \nCommand = DIM"},
        {"an address with a digit A-F", WriteWord(3, 0x1A, 200, "DIM"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {.name = "block writes are not carried out: 0 at once, no text",
         .call = WriteBlock(3, 0x12, Hex("01 00"), 4, "DIM"),
         .result = 0,
         .noErrorText = true},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Z2470, TitleColumnsAndReads) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("ANY").Buffer(10));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Z2470 MASTER");
    EXPECT_EQ(driver.MinorVersion(), 9);
    EXPECT_EQ(driver.Read(0), std::vector<int32_t>{PROTOCOL_OK});
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read type,");
    EXPECT_EQ(title.Calls()[4].text, "read size(OVAL NF500 Series)");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    EXPECT_EQ(title.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);  // unit 9
    port.AddMethod(Method().Station(3).Type("DIM").Start(0x12, true).Buffer(4).Size(2));
    RecordingDraw row;
    driver.DrawMethod(row, 1);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* const cells[] = {"3", "DIM", " 12h", "  4", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
    // The standard row in the same columns: the read size at its column's left edge, not set in
    // as its caption is.
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (15 + 15 + 12 + 14 + 50) * 9);
}

}  // namespace
