// Flotron NF560 (pdrv133): queries after the selection line, the identification query alone,
// answers of other controllers passed over, items into numbers and texts, the BV write with its
// decimals and OK answer and the BH, BR and BC writes, with their refusals.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv133";

std::vector<StoreExpect> Item(int32_t cell, const char* text, double number) {
    std::vector<StoreExpect> s{StoreExpect{DATA_TYPE_STRING, cell, 0, text}};
    for (auto& e : WordDwordFloat(cell, number)) s.push_back(e);
    s.push_back({DATA_TYPE_DOUBLE, cell, number});
    return s;
}

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Pdrv133, Reads) {
    const Method total = Method().Station(5).Type("t?").Buffer(10);
    const std::string request = "'ID05' 0D 'T?' 0D";
    const Case cases[] = {
        {.name = "items after the controller number",
         .call = total,
         .exchanges = {{request, {"'5 12.50 L' 0D 0A"}}},
         .result = PROTOCOL_OK,
         .stores = Item(10, "12.50", 12.5) + Item(11, "L", 0),
         .lineEnds = "SR"},
        {"a two-digit number, blanks and pieces", Method().Station(15).Type("B?").Buffer(0),
         {{"'ID15' 0D 'B?' 0D", {"0A 0D '15  1'", "'  2 ' 0D 0A"}}}, PROTOCOL_OK, Item(0, "1", 1) + Item(1, "2", 2)},
        {"another controller's answer is passed over", total, {{request, {"'15 3.0' 0D 0A", "'5 7' 0D 0A"}}},
         PROTOCOL_OK, Item(10, "7", 7)},
        {"another text reads R?", Method().Station(5).Type("zz"), {{"'ID05' 0D 'R?' 0D", {"'5 1' 0D 0A"}}},
         PROTOCOL_OK, Item(0, "1", 1)},
        {.name = "the identification alone, stored whole without a number check",
         .call = Method().Station(5).Type("id").Buffer(3),
         .exchanges = {{"'ID' 0D", {"'560 NF' 0D 0A"}}},
         .result = PROTOCOL_OK,
         .stores = std::vector<StoreExpect>{} + WordDwordFloat(3, 560) +
                   std::vector<StoreExpect>{{DATA_TYPE_DOUBLE, 3, 560}, {DATA_TYPE_STRING, 3, 0, "560 NF"}}},
        {"only other controllers", total, {{request, {"'15 3.0' 0D 0A"}}}, PROTOCOL_TIMEOUT, {}},
        {"another controller's answer at 2.5 s starts the wait again: the answer at 4.5 s is stored", total,
         {{request, {After(2500, "'15 3.0' 0D 0A"), After(4500, "'5 7' 0D 0A")}}}, PROTOCOL_OK, Item(10, "7", 7)},
        {.name = "other controllers' answers every 1.5 s: time-out after four time-outs",
         .call = total,
         .exchanges = {{request, FramesEvery(1500, 15000, "'15 3.0' 0D 0A")}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames("'15 3.0' 0D 0A", 3)},
        {"station 105 selects and is answered as controller 05", Method().Station(105).Type("t?"),
         {{request, {"'05 2' 0D 0A"}}}, PROTOCOL_OK, Item(0, "2", 2)},
        {"1024 bytes without CR LF", total, {{request, {Repeat(0x31, 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv133, Writes) {
    const char* kSetting = "Write Setting Error. Check Setting Parameter or Control Status.";
    const Case cases[] = {
        {"BV with two decimals", WriteWord(5, 0, 123.456, "BV"), {{"'ID05' 0D 'BV00123.46' 0D", {"'5 OK' 0D 0A"}}},
         PROTOCOL_OK, {}},
        {"BV.0", WriteWord(5, 0, 123.456, "bv.0"), {{"'ID05' 0D 'BV00000123' 0D", {"'5 OK' 0D 0A"}}}, PROTOCOL_OK, {}},
        {"BV.9 keeps five decimals", WriteWord(5, 0, 1, "BV.9"), {{"'ID05' 0D 'BV01.00000' 0D", {"'5 OK' 0D 0A"}}},
         PROTOCOL_OK, {}},
        {"another controller's OK is passed over", WriteWord(5, 0, 1, "BV"),
         {{"'ID05' 0D 'BV00001.00' 0D", {"'6 OK' 0D 0A", "'5 NG' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {}, kSetting},
        {.name = "a write keeps its one time-out: another controller's OK at 2.5 s, the answer at 4.5 s is late",
         .call = WriteWord(5, 0, 1, "BV"),
         .exchanges = {{"'ID05' 0D 'BV00001.00' 0D", {After(2500, "'6 OK' 0D 0A"), After(4500, "'5 OK' 0D 0A")}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames("'5 OK' 0D 0A", 1)},
        {"BH", WriteBit(5, 0, 1, "BH"), {{"'ID05' 0D 'BH' 0D", {"'5' 0D 0A"}}}, PROTOCOL_OK, {}},
        {"BC", WriteWord(5, 0, 0, "bc"), {{"'ID05' 0D 'BC' 0D", {"'5 x' 0D 0A"}}}, PROTOCOL_OK, {}},
        {"silence", WriteWord(5, 0, 0, "BR"), {{"'ID05' 0D 'BR' 0D"}}, PROTOCOL_TIMEOUT, {}},
        // Eight characters would have sent 12345678 for 123456789.
        {"a value past eight characters", WriteWord(5, 0, 123456789, "BV.0"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Value Error. Value = 123456789 does not fit its field of 8 characters."},
        {"decimals past the eight characters are cut", WriteWord(5, 0, 1234567.891, "BV"),
         {{"'ID05' 0D 'BV1234567.' 0D", {"'5 OK' 0D 0A"}}}, PROTOCOL_OK, {}},
        {"a write to station 105 selects controller 05", WriteWord(105, 0, 0, "BH"),
         {{"'ID05' 0D 'BH' 0D", {"'5' 0D 0A"}}}, PROTOCOL_OK, {}},
        {"XX", WriteWord(5, 0, 0, "XX"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command. Command = BV, BH, BR, BC"},
        {"a block write", WriteBlock(5, 0, Bytes{1}, 1), {}, PROTOCOL_DRIVER_ERROR, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv133, TitleAndList) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Flotron NF560 Batch Controller");
    EXPECT_EQ(driver.MinorVersion(), 8);
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[2].text, "Serial Number,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(Flotron NF560 Batch Controller)");
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 15 + 12 + 12) * 9);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
