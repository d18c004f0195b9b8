// KEP SuperTrol II (pdrv153): item reads by group, replies of other stations dropped, the value
// check, writes with the value field, the group and item refusals and the pause after a write.
#include <gtest/gtest.h>

#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Drives the pdrv153 driver through scripted exchanges and checks the frames it sends, the cells
// it stores and the errors it reports. Request and Reply wrap the text of the two directions, and
// AllNumbers lists the cells one good read must fill. The pause after a write would slow the write
// table, so its successful cases pass option 0 and a separate test measures the pause on a fake
// clock. The expected texts repeat the driver's own messages and captions, which ties the two
// files together.
const char* kPlugin = "pdrv153";

// A request has a CR at both ends, as BuildRequest writes it; a reply has only the closing one.
std::string Request(const std::string& text) { return "0D '" + text + "' 0D"; }
std::string Reply(const std::string& text) { return "'" + text + "' 0D"; }

// One read pokes the same value as five number types at one address. The INT64 cell loses the
// fraction, so 876.5 is expected there as 876.
std::vector<StoreExpect> AllNumbers(int32_t address, double value) {
    std::vector<StoreExpect> s = WordDwordFloat(address, value);
    s.push_back({DATA_TYPE_DOUBLE, address, value});
    s.push_back({DATA_TYPE_INT64, address, static_cast<double>(static_cast<int64_t>(value))});
    return s;
}

// The value text starts at byte 10, after the nine characters of D05V03,12 and one more byte. With
// a single digit and the CR that makes 12 bytes, the shortest reply the driver takes. Only the
// station digits and the V decide whether a reply is dropped, and letter case does not matter.
TEST(Pdrv153, Reads) {
    // Read addresses are plain decimal, so start 12 asks for item 12. The write cases give theirs
    // in hex notation instead.
    const Method item = Method().Station(5).Type("3").Start(12).Buffer(7);
    // In the early CR case the first CR is byte 11, below the minimum of 12, so collecting goes on
    // to byte 13; the value text is then CR and 5, and the value check lets a CR through. The
    // overlong reply begins with D because bytes before a D are discarded and would not count
    // toward the 1024.
    const Case cases[] = {
        {.name = "one item into every number memory",
         .call = item,
         .exchanges = {{Request("D05V03,12"), {Reply("D05V03,12 876.5")}}},
         .result = PROTOCOL_OK,
         .stores = AllNumbers(7, 876.5),
         .lineEnds = "SR"},
        {"a group outside 0 to 99 reads group 0", Method().Station(5).Type("150").Start(1),
         {{Request("D05V00,01"), {Reply("d05v00,01    12")}}}, PROTOCOL_OK, AllNumbers(0, 12)},
        {"a type text without a number reads group 0", Method().Station(5).Type("ABC").Start(1),
         {{Request("D05V00,01"), {Reply("D05V00,01  3.25")}}}, PROTOCOL_OK, AllNumbers(0, 3.25)},
        {"station and item modulo 100", Method().Station(105).Type("7").Start(112),
         {{Request("D05V07,12"), {Reply("D05V07,12 1")}}}, PROTOCOL_OK, AllNumbers(0, 1)},
        {"bytes before D are dropped", item, {{Request("D05V03,12"), {"0A 41 " + Reply("D05V03,12 2")}}},
         PROTOCOL_OK, AllNumbers(7, 2)},
        {"another station's reply and one without V are dropped", item,
         {{Request("D05V03,12"), {Reply("D06V03,12 1"), Reply("D05X03,12 1"), Reply("D05V03,12 9")}}},
         PROTOCOL_OK, AllNumbers(7, 9)},
        {"a minus sign is not a value", item, {{Request("D05V03,12"), {Reply("D05V03,12 -87.5")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Code Error. Data = -87.5"},
        {"letters are not a value", item, {{Request("D05V03,12"), {Reply("D05V03,12 ERR")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Code Error. Data = ERR"},
        {"a reply in pieces", item, {{Request("D05V03,12"), {"'D05V03'", "',12 4'", "'2' 0D"}}}, PROTOCOL_OK,
         AllNumbers(7, 42)},
        {"a CR before the twelfth byte does not end the reply", item,
         {{Request("D05V03,12"), {"'D05V03,12 ' 0D '5' 0D"}}}, PROTOCOL_OK, AllNumbers(7, 5)},
        {"silence", item, {{Request("D05V03,12")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", item, {{Request("D05V03,12"), {"'D' " + Repeat(0x31, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Addresses are read by their hex digits as a decimal number: 0x10 is item 10, 0x150 is item 150
// and refused, and 0x1A has no decimal reading. Group, item and value are checked in that order
// before the frame is built, so refused cases expect nothing on the line.
TEST(Pdrv153, Writes) {
    // Matches the first case; others reuse it whatever value they send, since a write reply is
    // kept without a look at its value.
    const std::string ok = Reply("D05V03,0712.500");
    // The value is printed with three decimals and cut to six characters: 12.5 gives 12.500,
    // 2345.6789 gives 2345.6 and 123456.7 gives 123456. With 1234567 the point would come after
    // seven digits, so cutting would change the number and the write is refused. The closing "0"
    // is the option text that turns the pause off; the refusals and the silent case return before
    // the pause and do not need it.
    const Case cases[] = {
        {"a value of group 3, item 7", WriteWord(5, 0x07, 12.5, "3"), {{Request("D05V03,0712.500"), {ok}}},
         PROTOCOL_OK, {}, "", "0"},
        {"the first six characters of the value", WriteWord(5, 0x07, 2345.6789, "3"),
         {{Request("D05V03,072345.6"), {ok}}}, PROTOCOL_OK, {}, "", "0"},
        {"six digits before the point", WriteWord(5, 0x07, 123456.7, "3"), {{Request("D05V03,07123456"), {ok}}},
         PROTOCOL_OK, {}, "", "0"},
        {"a negative value", WriteWord(5, 0x07, -1, "3"), {{Request("D05V03,07-1.000"), {ok}}}, PROTOCOL_OK, {}, "",
         "0"},
        {"a bit", WriteBit(5, 0x10, 1, "3"), {{Request("D05V03,1001.000"), {ok}}}, PROTOCOL_OK, {}, "", "0"},
        {"a group text without a number writes group 0", WriteWord(5, 0x07, 1, "ABC"),
         {{Request("D05V00,0701.000"), {ok}}}, PROTOCOL_OK, {}, "", "0"},
        {"another station's reply is dropped", WriteWord(5, 0x07, 1, "3"),
         {{Request("D05V03,0701.000"), {Reply("D06V03,07 1"), ok}}}, PROTOCOL_OK, {}, "", "0"},
        {"the reply's value is not checked", WriteWord(5, 0x07, 1, "3"),
         {{Request("D05V03,0701.000"), {Reply("D05V03,07 ERR")}}}, PROTOCOL_OK, {}, "", "0"},
        {"group 100 is refused", WriteWord(5, 0x07, 1, "100"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write command group number input error. Group no. = 0 ~ 99."},
        {"no group is refused", WriteWord(5, 0x07, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write command group number input error. Group no. = 0 ~ 99."},
        {"an item past two digits is refused", WriteWord(5, 0x150, 1, "3"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Item = 150, Limit = 99"},
        {"an item with a digit A-F is refused", WriteWord(5, 0x1A, 1, "3"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"the whole address is the item: 10007h is item 10007, past two digits", WriteWord(5, 0x10007, 1, "3"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Item = 10007, Limit = 99"},
        {"a value whose whole part does not fit", WriteWord(5, 0x07, 1234567, "3"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Error. Value = 1.23457e+06 does not fit its field of 6 characters."},
        {"silence", WriteWord(5, 0x07, 1, "3"), {{Request("D05V03,0701.000")}}, PROTOCOL_TIMEOUT, {}},
        {"block writes are refused", WriteBlock(1, 0, Bytes{1}, 11), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = string)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The pause after a good write: 500 ms by default and for an option past 3000, none for 0.
TEST(Pdrv153, PauseAfterAWrite) {
    struct Row {
        const char* option;
        uint32_t pauseMs;
    } const rows[] = {{"", 500}, {"0", 0}, {"1200", 1200}, {"5000", 500}};
    for (const Row& row : rows) {
        // Declared before the port and the driver, the fake clock is in place when they are built
        // and outlives them.
        plat::ScopedFakeClock clock;
        KitPort port;
        // DriverInit reads the option once, so each row needs a driver of its own.
        DriverUnderTest driver(kPlugin, port, {.optionText = row.option});
        ASSERT_TRUE(driver.Bound());
        // Station 1, group 2, item 3 and the value 1 as 01.000. The reply must be one the driver
        // keeps, because a failed exchange returns without pausing.
        ScriptExchanges(port, {{Request("D01V02,0301.000"), {Reply("D01V02,03 1")}}});
        const uint32_t before = plat::TickCount();
        EXPECT_EQ(driver.WriteWord(1, 3, 1, "2"), PROTOCOL_OK) << row.option;
        const uint32_t took = plat::TickCount() - before;
        EXPECT_GE(took, row.pauseMs) << row.option;
        // The 50 ms of slack leave room for the exchange itself and are still far below the gap
        // between any two different pauses in the table.
        EXPECT_LT(took, row.pauseMs + 50) << row.option;
    }
}

TEST(Pdrv153, TitleGenerationAndList) {
    // Title and captions repeat the strings of DriverGetTitle and DriverDrawMethodTitle, so both
    // files change together.
    cards::test::ExpectListLook(kPlugin, {"KEP SuperTrol II", 9,
                                          {"station,", "data type,", "start address,", "buf address,",
                                           "read Size(KEP SuperTrol II)"},
                                          54, 104, 58, 108});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
