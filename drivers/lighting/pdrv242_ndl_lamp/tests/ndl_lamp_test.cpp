// NDL lamp controller through the real plug-in: writes send the 4-byte command unanswered and
// mirror the level into WORD memory.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv242";

TEST(NdlLamp, WritesByTable) {
    // Floor 3 and room 2 give 2 + 3 x 16 = 50, sent as 32h, and the level is mirrored in cell 3 x
    // 100 + 2 = 302. The command byte and the cell are cut differently: floor 123 and room 105
    // give 2073 (819h), sent as 19h, while the cell takes 23 and 5 and becomes 2305. A word of 300
    // is cut to 44 before the level code is chosen, so it sends 02 and mirrors 44. Those two large
    // cells need more WORD memory; 10000 words hold any mirror cell, as the highest is 99 x 100 +
    // 99.
    const Case cases[] = {
        {"word 50 to floor 3, room 2", WriteWord(9, 3, 50, "", 2), {{"32 FF 02 20"}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 302, {50})},
        {"bit 1 is level 100", WriteBit(0, 1, 1, "", 1), {{"11 FF 08 20"}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 101, {100})},
        {"bit 0 is level 0", WriteBit(0, 1, 0, "", 1), {{"11 FF 00 20"}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 101, {0})},
        {"level 5 code 00", WriteWord(0, 0, 5, "", 1), {{"01 FF 00 20"}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 1, {5})},
        {"level 6 code 01", WriteWord(0, 0, 6, "", 1), {{"01 FF 01 20"}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 1, {6})},
        {"level 95 code 04", WriteWord(0, 0, 95, "", 1), {{"01 FF 04 20"}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 1, {95})},
        {"level 96 code 08", WriteWord(0, 0, 96, "", 1), {{"01 FF 08 20"}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 1, {96})},
        {"NaN is no level: refused, nothing sent or mirrored", WriteWord(0, 0, std::nan(""), "", 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"300 is level 44", WriteWord(0, 0, 300, "", 1), {{"01 FF 02 20"}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 1, {44})},
        {.name = "floor 20 room 3 keeps 8 bits of 323",
         .call = WriteWord(0, 20, 70, "", 3),
         .exchanges = {{"43 FF 04 20"}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 2003, {70}),
         .sizes = {.words = 10000}},
        {.name = "floor and room past 99 mirror their last two digits",
         .call = WriteWord(0, 123, 10, "", 105),
         .exchanges = {{"19 FF 01 20"}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 2305, {10}),
         .sizes = {.words = 10000}},
        {"reads send nothing", Method().Station(1), {}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(NdlLamp, TitleAndRow) {
    KitPort port;
    // The buffer address 302 fills its three-character column completely, so the row is also
    // checked without padding there.
    const int m = port.AddMethod(Method().Station(3).Type("L").Start(0x12, true).Buffer(302).Size(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "NDL Lamp Controller");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "floor, , room, buf address, read size");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 0, 0);
    // Stops the test before the loop would index a call that was not recorded.
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* const texts[] = {"  3", "L", " 18", "302", "  1"};  // the start in decimal, written in hex
    // Offsets in character units, the same five columns as the shared decimal row: the buffer
    // address starts at 11 x 9 = 99.
    const int units[] = {0, 4, 7, 11, 15};
    for (int i = 0; i < 5; ++i) {
        // The index is added to the failure message, so a mismatch names its column.
        EXPECT_EQ(row.Calls()[i].text, texts[i]) << i;
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9) << i;
    }
}

}  // namespace
