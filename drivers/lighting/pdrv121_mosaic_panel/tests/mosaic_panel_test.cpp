// JARADA mosaic panel (pdrv121) through the real plug-in: lamp rows and meter digits as sent,
// the range refusals, the WORD mirror of the lamp types, the meter's shown value, and the lamp
// state file across restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/store_lists.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv121";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// STX, the check byte's index, 05h, the body, the LRC of bytes 1 on, ETX CR LF.
std::string F(const std::string& body) {
    Bytes b = Hex("05 " + body);
    b.insert(b.begin(), static_cast<uint8_t>(b.size() + 2));
    uint8_t sum = 0;
    for (uint8_t c : b) sum = static_cast<uint8_t>(sum + c);
    b.insert(b.begin(), 0x02);
    b.push_back(static_cast<uint8_t>(-sum));
    for (uint8_t c : {0x03, 0x0D, 0x0A}) b.push_back(c);
    return ToHex(b);
}
// The lamp row of a card: every lamp off (42h) but those given.
std::string Row(int card, std::initializer_list<std::pair<int, uint8_t>> lamps) {
    Bytes codes(64, 0x42);
    for (auto [lamp, code] : lamps) codes[lamp] = code;
    char head[16];
    std::snprintf(head, sizeof head, "81 30 %02X ", 0x30 + card);
    return F(head + ToHex(codes));
}
std::string Meter(int card, int point, const std::string& digits) {
    char head[16];
    std::snprintf(head, sizeof head, "91 %02X %02X ", card + 0x80, point + 0x80);
    return F(head + digits);
}

void RunFresh(const Case& c) {
    std::filesystem::remove(ScanFolder::Path() / "SAVE_OLD.000");
    RunCase(kPlugin, c);
}

TEST(MosaicPanel, Writes) {
    const Case cases[] = {
        {"FRED on lamp 5 of card 2; any answer byte", WriteBit(2, 0x0005, 1, "FRED"), {{Row(2, {{5, 0x72}}), {"00"}}},
         PROTOCOL_OK, W(205, {1})},
        {"a bit of 0 turns the lamp off", WriteBit(2, 0x0005, 0, "RED"), {{Row(2, {}), {"86"}}}, PROTOCOL_OK,
         W(205, {0})},
        {"keywords in any case, GRE", WriteBit(1, 0x0063, 1, "green"), {{Row(1, {{63, 0x53}}), {"86"}}}, PROTOCOL_OK,
         W(163, {6})},
        {"no keyword: Extra2 is the type", WriteBit(0, 0x0001, 1, "", 5), {{Row(0, {{1, 0x76}}), {"86"}}},
         PROTOCOL_OK, W(1, {5})},
        {"M word write: stored, nothing sent", WriteWord(0, 0x0010, 3, "M1"), {}, PROTOCOL_WRITE_CONSUMED, W(10, {3})},
        {"B word write: the value is the type, sent", WriteWord(0, 0x0010, 4, "B1"), {{Row(0, {{10, 0x52}}), {"86"}}},
         PROTOCOL_OK, W(10, {4})},
        {"B word write of NaN is no type: refused unsent", WriteWord(0, 0x0010, std::nan(""), "B1"), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Lamp Data Type Error.\n Lamp Data Type = 0 : OFF, 1 : RED FLICKER, 2 : YELLOW FLICKER, \n 3 : GREEN "
         "FLICKER, 4 : RED ON, 5 : YELLOW ON, 6 : GREEN ON."},
        {"type 7", WriteBit(0, 1, 1, "", 7), {}, PROTOCOL_DRIVER_ERROR, {},
         "Lamp Data Type Error.\n Lamp Data Type = 0 : OFF, 1 : RED FLICKER, 2 : YELLOW FLICKER, \n 3 : GREEN "
         "FLICKER, 4 : RED ON, 5 : YELLOW ON, 6 : GREEN ON."},
        {"card 90", WriteBit(90, 1, 1, "RED"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Card Number Range Error.\n Card Number = 0 ~ 89."},
        {"lamp 64", WriteBit(0, 0x64, 1, "RED"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Lamp Data Number Range Error.\n Lamp Data Number = 0 ~ 63."},
        {"address 10005h is lamp 10005", WriteBit(0, 0x10005, 1, "RED"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Lamp Data Number Range Error.\n Lamp Data Number = 0 ~ 63."},
        {"an address with a digit A-F", WriteBit(0, 0x1A, 1, "RED"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"no answer byte", WriteBit(0, 1, 1, "RED"), {{Row(0, {{1, 0x52}})}}, PROTOCOL_TIMEOUT, {}},

        {"meter 5678 with dot 2", WriteWord(3, 0x12, 5678, "", 2), {{Meter(3, 12, "0A 0A 35 F6 37 38"), {"86"}}},
         PROTOCOL_OK, {}},
        {"meter 12 with dot 2", WriteWord(3, 0x12, 12, "", 2), {{Meter(3, 12, "0A 0A 0A F0 31 32"), {"86"}}},
         PROTOCOL_OK, {}},
        {"meter -5 with dot 0", WriteWord(3, 0x12, -5, "", 0), {{Meter(3, 12, "0A 0A 0A 0A 0B 35"), {"86"}}},
         PROTOCOL_OK, {}},
        {"meter -123456: the minus over the first digit", WriteWord(3, 0, -123456, "", 0),
         {{Meter(3, 0, "0B 32 33 34 35 36"), {"86"}}}, PROTOCOL_OK, {}},
        {"meter 0 with dot 0", WriteWord(127, 0x19, 0, "", 0), {{Meter(127, 19, "0A 0A 0A 0A 0A 30"), {"86"}}},
         PROTOCOL_OK, {}},
        {"meter answer other than 86h", WriteWord(3, 0x12, 12, "", 0), {{Meter(3, 12, "0A 0A 0A 0A 31 32"), {"15"}}},
         PROTOCOL_CODE_BAD, {}},
        {"dot 5", WriteWord(3, 0x12, 12, "", 5), {}, PROTOCOL_DRIVER_ERROR, {},
         "Dot Position Range Error.\n Dot Position Range = 0 ~ 4."},
        {"meter card 128", WriteWord(128, 0, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Card Number Range Error.\n Card Number = 0 ~ 127."},
        {"meter point 20", WriteWord(0, 0x20, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Meter Point Number Range Error.\n Meter Point Number = 0 ~ 19."},
        {"address 10005h is meter point 10005", WriteWord(0, 0x10005, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Meter Point Number Range Error.\n Meter Point Number = 0 ~ 19."},
        {"a meter value past six digits", WriteWord(0, 0, 1000000), {}, PROTOCOL_DRIVER_ERROR, {},
         "Meter Value Range Error.\n Meter Value = -999999 ~ 999999."},
        {.name = "reads carry nothing and end at the second call",
         .call = Method().Station(1),
         .results = {2, 1}},
    };
    for (const Case& c : cases) RunFresh(c);
}

TEST(MosaicPanel, MeterShownValue) {
    KitPort port(0, PortSizes{.floats = 3000});
    port.Device().Expect(Hex(Meter(3, 12, "0A 0A 35 F6 37 38")), {Hex("86")});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(3, 0x12, 5678.9, "", 2), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(port.Float(3 * 20 + 12), 56.78f);
    EXPECT_FALSE(port.Written(DATA_TYPE_FLOAT, 3 * 20 + 12));
}

TEST(MosaicPanel, LampStatesKeptAcrossRestarts) {
    const auto file = ScanFolder::Path() / "SAVE_OLD.004";
    std::filesystem::remove(file);
    {
        KitPort port(4);
        port.Device().Expect(Hex(Row(1, {{2, 0x73}})), {Hex("86")});
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_TRUE(port.Stores().empty());
        EXPECT_EQ(driver.WriteBit(1, 2, 1, "FGRE"), PROTOCOL_OK);
    }
    std::ifstream in(file, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    std::string off;
    for (int i = 0; i < 64; ++i) off += "066,";
    std::string card1 = off;
    card1.replace(8, 4, "115,");
    EXPECT_EQ(saved.size(), 90u * (64 * 4 + 1));
    EXPECT_EQ(saved.substr(0, 2 * 257), off + "\n" + card1 + "\n");

    // A shorter file: its lamps come back, an unknown code is kept without a WORD cell, an empty
    // field ends the line.
    WriteScanFile("SAVE_OLD.004", "082,099,,083\n066,118\n");
    KitPort port(4);
    port.Device().Expect(Hex(Row(0, {{0, 0x52}, {1, 99}, {5, 0x53}})), {Hex("86")});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(port.Stores().size(), 3u);
    EXPECT_EQ(port.Word(0), 4);
    EXPECT_EQ(port.Word(101), 5);
    EXPECT_EQ(driver.WriteBit(0, 5, 1, "GRE"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().AllRequestsSent());
}

TEST(MosaicPanel, Title) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "JARADA MOSAIC");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

// Seven columns: the start address in decimal however it was written, then the line's sixth and
// seventh fields.
TEST(MosaicPanel, MethodRow) {
    KitPort port;
    Method m = Method().Station(3).Type("L").Start(0x12, true).Buffer(10).Size(2);
    m.m.extraParam[0] = 4;
    m.m.extraParam[1] = 56;
    port.AddMethod(m);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    std::vector<std::string> texts;
    for (const auto& c : row.Calls()) texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"  3", "L", " 18", " 10", "  2", "  4", " 56"}));
}

}  // namespace
