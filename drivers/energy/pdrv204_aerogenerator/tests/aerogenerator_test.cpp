// Aerogenerator board reads and commands through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv204";

// A status reply whose fields count up: bytes 2 .. 28 are 01 .. 1B.
const std::string kStatus = WithXor("D5 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 00 00");
// Its 23 fields: nine bytes, a word, two bytes, two words, eight bytes, a word.
const std::initializer_list<double> kFields = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0x0A0B, 0x0C, 0x0D,
                                               0x0E0F, 0x1011, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A1B};

TEST(Aerogenerator, ReadsByTable) {
    std::string badSum = kStatus.substr(0, kStatus.size() - 2) + "00";
    const Case cases[] = {
        {"station 3 as WORD", Method().Station(3).Buffer(10), {{"B5 03 00 03 04 05 B4", {kStatus}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, kFields)},
        {"the fields as FLOAT", Method().Station(3).Buffer(0).Data(DATA_TYPE_FLOAT), {{"B5 03 00 03 04 05 B4", {kStatus}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, kFields)},
        {.name = "stray bytes before D5, the reply in pieces",
         .call = Method().Station(3).Buffer(0),
         .exchanges = {{"B5 03 00 03 04 05 B4", {"00 B5 FF", kStatus.substr(0, 30), kStatus.substr(30)}}},
         .stores = Values(DATA_TYPE_WORD, 0, kFields),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"a wrong check byte stores nothing", Method().Station(3).Buffer(0), {{"B5 03 00 03 04 05 B4", {badSum}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Check Sum Error. Recv Sum = 00h, Need Sum = " + kStatus.substr(kStatus.size() - 2) + "h"},
        {"silence", Method().Station(3), {{"B5 03 00 03 04 05 B4"}}, PROTOCOL_TIMEOUT, {}},
        {"a short reply: time-out", Method().Station(3), {{"B5 03 00 03 04 05 B4", {kStatus.substr(0, 60)}}},
         PROTOCOL_TIMEOUT, {}},
        {"station 259 goes out as its low 8 bits, 03h", Method().Station(259).Buffer(10),
         {{"B5 03 00 03 04 05 B4", {kStatus}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, kFields)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Aerogenerator, CommandsByTable) {
    auto write = [](const char* frame) { return WithXor(std::string("B5 01 01 ") + frame); };
    const Case cases[] = {
        {"STOP with 1", WriteWord(1, 0, 1, "STOP"), {{write("AA FE FE"), {kStatus}}}, PROTOCOL_OK, {}},
        {"STOP with 0", WriteWord(1, 0, 0, "STOP"), {{write("00 FE FE"), {kStatus}}}, PROTOCOL_OK, {}},
        {"STOP as a bit", WriteBit(1, 0, 1, "STOP"), {{write("AA FE FE"), {kStatus}}}, PROTOCOL_OK, {}},
        {"PR3", WriteWord(1, 0, 0, "PR3"), {{write("FE 04 FE"), {kStatus}}}, PROTOCOL_OK, {}},
        {"MORTO is enough for MORTOR", WriteWord(1, 0, 0, "MORTO"), {{write("FE 01 FE"), {kStatus}}}, PROTOCOL_OK, {}},
        {"YAW_R", WriteWord(1, 0, 0, "YAW_R"), {{write("FE FE 07"), {kStatus}}}, PROTOCOL_OK, {}},
        {"RESET, though its refusal does not list it", WriteWord(1, 0, 0, "RESET"), {{write("BB FE FE"), {kStatus}}},
         PROTOCOL_OK, {}},
        {"the answer's check is tested", WriteWord(1, 0, 0, "PR1"),
         {{write("FE 10 FE"), {kStatus.substr(0, kStatus.size() - 2) + "00"}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"unanswered", WriteWord(1, 0, 0, "PR1"), {{write("FE 10 FE")}}, PROTOCOL_TIMEOUT, {}},
        {"lower case is refused unsent", WriteWord(1, 0, 0, "stop"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command. Command = STOP, PR1, PR2, PR3, PR4, MORTOR, YAW_L, YAW_R, YAW_S"},
        {"empty is refused unsent", WriteWord(1, 0, 0, ""), {}, PROTOCOL_REPLY_REJECTED, {}},
        {"STOP to station 257 goes out as its low 8 bits, 01h", WriteWord(257, 0, 1, "STOP"),
         {{write("AA FE FE"), {kStatus}}}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Aerogenerator, BlockWriteTitleAndView) {
    KitPort port;
    port.AddMethod(Method().Station(3).Start(0x1F, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Aerogenerator Board");
    EXPECT_EQ(driver.MinorVersion(), 8);
    float block[2] = {};
    EXPECT_EQ(driver.WriteBlock(1, 0, block, 2, BLOCK_WRITE_FLOAT), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = float)");
    EXPECT_TRUE(port.Device().Writes().empty());
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Aerogenerator Board)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[3].rect.left, (12 + 15 + 12) * 9);  // unit 9: half the height plus the leading
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (12 + 15 + 12 + 12 + 4 + 50) * 9);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
