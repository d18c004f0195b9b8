// S.D PUMPCON (pdrv141): reads of '.'-separated decimal fields, switch and CE bit writes, setting
// word writes with their field widths and the staged fields of several-field settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv141";

std::string Frame(const std::string& text) { return "02 '" + text + "' 03 0D"; }
const std::string kOk = Frame("OK");

Method Item(const char* type, int size) { return Method().Type(type).Buffer(10).Size(size); }

TEST(Pumpcon, Reads) {
    ASSERT_EQ(ToHex(Hex(Frame("RCA"))), "02 52 43 41 03 0D");
    const Case cases[] = {
        {"three fields", Item("CA", 3), {{Frame("RCA"), {Frame("012.345.6")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {12, 345, 6})},
        {"read size 0 reads one", Item("CA", 0), {{Frame("RCA"), {Frame("7.8")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {7})},
        {"trailing letters, a sign, a missing field", Item("XY", 3).Data(DATA_TYPE_FLOAT), {{Frame("RXY"), {Frame("12a.-3")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 10, {12, -3, 0})},
        {"by the method's data type; the point separates fields", Item("CB", 1).Data(DATA_TYPE_FLOAT), {{Frame("RCB"), {Frame("1.5")}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 10, {1})},
        {"a CR alone does not end the answer", Item("CA", 1), {{Frame("RCA"), {"02 '4' 0D", "03 0D"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {4})},
        {.name = "bytes after ETX CR are left",
         .call = Item("CA", 1),
         .exchanges = {{Frame("RCA"), {Frame("5") + " 41 42"}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {5}),
         .unread = 2},
        {"no STX", Item("CA", 1), {{Frame("RCA"), {"41 '1' 03 0D"}}}, PROTOCOL_CODE_BAD},
        {"silence", Item("CA", 1), {{Frame("RCA")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pumpcon, BitWrites) {
    const Case cases[] = {
        {"WA 7 sends 1", WriteBit(0, 0, 7, "WA"), {{Frame("WWA1"), {kOk}}}, PROTOCOL_OK},
        {"CC 0; further characters are not sent", WriteBit(0, 0, 0, "CCX"), {{Frame("WCC0"), {kOk}}}, PROTOCOL_OK},
        {"WB alone", WriteBit(0, 0, 1, "WB"), {{Frame("WWB"), {kOk}}}, PROTOCOL_OK},
        {"an answer without STX", WriteBit(0, 0, 1, "TB"), {{Frame("WTB1"), {"41 03 0D 0D 03 0D"}}},
         PROTOCOL_CODE_BAD},
        {"silence", WriteBit(0, 0, 1, "YA"), {{Frame("WYA1")}}, PROTOCOL_TIMEOUT},
        {"an analog command is refused unsent", WriteBit(0, 0, 1, "CA"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Command Type Is Analog."},
        {"wa is not WA", WriteBit(0, 0, 1, "wa"), {}, PROTOCOL_DRIVER_ERROR, {}, "Command Type Is Analog."},
        {"an empty command is refused unsent", WriteBit(0, 0, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Command Type Error. Input Command Type. (WA, WB, WC, CC ...)"},
        {"CE past output 5 is refused unsent", WriteBit(0, 6, 1, "CE"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Address Input Error. (address = 0 ~ 5)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// CE outputs 0..4 are kept and sent with output 5.
TEST(Pumpcon, CeOutputsGoTogether) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const int values[] = {1, 0, 1, 0, 1};
    for (int a = 0; a < 5; ++a) EXPECT_EQ(driver.WriteBit(0, a, values[a], "CE"), PROTOCOL_WRITE_CONSUMED);
    EXPECT_TRUE(port.Device().Sent().empty());
    ScriptExchanges(port, {{Frame("WCE101011"), {kOk}}});
    EXPECT_EQ(driver.WriteBit(0, 5, 1, "CE"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Pumpcon, WordWrites) {
    const Case cases[] = {
        {"CA in three digits", WriteWord(0, 0, 5.9, "CA"), {{Frame("WCA005"), {kOk}}}, PROTOCOL_OK},
        {"a longer value is sent whole", WriteWord(0, 0, 98765, "CA"), {{Frame("WCA98765"), {kOk}}}, PROTOCOL_OK},
        {"a negative value with its sign", WriteWord(0, 0, -5, "CA"), {{Frame("WCA-05"), {kOk}}}, PROTOCOL_OK},
        {"a value that is no number is refused unsent", WriteWord(0, 0, std::nan(""), "CA"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"an unknown command: one digit", WriteWord(0, 0, 7, "XY"), {{Frame("WXY7"), {kOk}}}, PROTOCOL_OK},
        {"a field of a several-field command is staged", WriteWord(0, 9, 4, "YD"), {}, PROTOCOL_OK},
        {"past the fields all are sent, the value unused", WriteWord(0, 10, 4, "YD"),
         {{Frame("WYD00.0.00.00.00.00.00.00.000.000000"), {kOk}}}, PROTOCOL_OK},
        {"another text of a several-field row: width 1", WriteWord(0, 7, 0, "CB2"),
         {{Frame("WCB0.0.0.0.0.0.0"), {kOk}}}, PROTOCOL_OK},
        {"an empty command is refused unsent", WriteWord(0, 0, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Command Type Error. Input Command Type. (WA, WB, WC, CC ...)"},
        {"silence", WriteWord(0, 0, 1, "SA"), {{Frame("WSA01")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Staged fields of one port go out together; the written value of the sending write is not used.
TEST(Pumpcon, StagedFields) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(0, 0, 5, "IH"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 1, 10, "IH"), PROTOCOL_OK);
    // A field that is no number is refused and the field staged before it kept.
    EXPECT_EQ(driver.WriteWord(0, 0, HUGE_VAL, "IH"), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_TRUE(port.Device().Sent().empty());
    ScriptExchanges(port, {{Frame("WIH05.10"), {kOk}}});
    EXPECT_EQ(driver.WriteWord(0, 2, 99, "IH"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Pumpcon, PresentsItself) {
    const auto look =
        other::test::LookOf(kPlugin, Item("CA", 2).Station(3).Start(0x1A, true), "S.D PUMPCON", 7);
    ASSERT_EQ(look.title.size(), 1u);
    EXPECT_EQ(look.title[0].text, "station, type, address, buf address, read size (SD PUMPCON)");
    // Every number "%3d", the start address too although it was written in hexadecimal, at 0,
    // 4, 9, 13 and 17 units (a unit of 9 pixels).
    ASSERT_EQ(look.row.size(), 5u);
    const char* const cells[] = {"  3", "CA", " 26", " 10", "  2"};
    const int units[] = {0, 4, 9, 13, 17};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(look.row[i].text, cells[i]) << i;
        EXPECT_EQ(look.row[i].x, units[i] * 9) << i;
    }
}

}  // namespace
