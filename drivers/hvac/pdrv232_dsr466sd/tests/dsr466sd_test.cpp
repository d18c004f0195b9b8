// DSR466sd (pdrv232) through the real plug-in: the read request and its six state bytes stored by
// the method's data type; the reply checks in their order with their texts; bad start bytes
// dropped; time-out and receive limit; the four setting writes and the unknown keyword.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv232";

// Eight bytes and the one's complement of their sum.
std::string Frame(const std::string& eight) {
    Bytes f = Hex(eight);
    uint8_t sum = 0;
    for (uint8_t b : f) sum = static_cast<uint8_t>(sum + b);
    f.push_back(static_cast<uint8_t>(~sum));
    return ToHex(f);
}

const std::string kRead5 = "92 05 00 00 00 00 00 00 68";

TEST(Dsr466sd, Reads) {
    const std::string reply = Frame("82 05 01 02 03 04 05 FF");
    const Case cases[] = {
        {.name = "ID 5: six state bytes into WORD cells, in pieces",
         .call = Method().Station(5).Type("STATE").Buffer(20),
         .exchanges = {{kRead5, {"82 05 01", reply.substr(9)}}},
         .stores = Values(DATA_TYPE_WORD, 20, {1, 2, 3, 4, 5, 255}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {.name = "station 261 reads ID 5, DWORD cells",
         .call = Method().Station(261).Type("STATE").Buffer(0).Data(DATA_TYPE_DWORD),
         .exchanges = {{kRead5, {reply}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_DWORD, 0, {1, 2, 3, 4, 5, 255})},
        {.name = "a bad start byte is dropped",
         .call = Method().Station(5).Buffer(20),
         .exchanges = {{kRead5, {"00 " + reply}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 20, {1, 2, 3, 4, 5, 255})},
        {"a reply from ID 6 is refused", Method().Station(5).Buffer(20),
         {{kRead5, {Frame("82 06 01 02 03 04 05 06")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received ID Number Error. Need ID = 05, Received ID = 06"},
        {"a bad check byte", Method().Station(5).Buffer(20), {{kRead5, {"82 05 01 02 03 04 05 FF 00"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Check Sum Code Error. Need Sum = 6Ah, Received Sum = 00h"},
        {"silence", Method().Station(5).Buffer(20), {{kRead5}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Dsr466sd, Writes) {
    const std::string answer = Frame("82 05 01 00 00 18 00 00");
    const Case cases[] = {
        {"TEMP 24 to ID 5", WriteWord(5, 0, 24, "TEMP"), {{"93 05 FF FF FF 18 00 00 52", {answer}}}, PROTOCOL_OK},
        {"power on, bit write, prefix and case", WriteBit(5, 0, 1, "power_on"),
         {{Frame("93 05 01 FF FF FF 00 00"), {answer}}}, PROTOCOL_OK},
        {"mode: the low bytes of value and station (261 is ID 5)", WriteWord(261, 0, 0x1203, "Mode"),
         {{Frame("93 05 FF 03 FF FF 00 00"), {answer}}}, PROTOCOL_OK},
        {"water", WriteWord(5, 0, 2, "WATER"), {{Frame("93 05 FF FF 02 FF 00 00"), {answer}}}, PROTOCOL_OK},
        {"an answer of ID 6", WriteWord(5, 0, 2, "WATER"),
         {{Frame("93 05 FF FF 02 FF 00 00"), {Frame("82 06 00 00 00 00 00 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received ID Number Error. Need ID = 05, Received ID = 06"},
        {"silence", WriteWord(5, 0, 2, "WATER"), {{Frame("93 05 FF FF 02 FF 00 00")}}, PROTOCOL_TIMEOUT},
        {"unknown keyword, nothing sent", WriteWord(5, 0, 2, "FAN"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = POWER, MODE, WATER, TEMP"},
        {"TEMP NaN refused unsent, not sent as 00", WriteWord(5, 0, std::nan(""), "TEMP"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"TEM is not TEMP", WriteWord(5, 0, 2, "TEM"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = POWER, MODE, WATER, TEMP"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Dsr466sd, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Method().Station(5).Type("STATE").Buffer(10));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "DSR466sd Room Controller");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[2].text, "read address,");
    EXPECT_EQ(title.Calls()[4].text, "read size(DSR466sd Room Controller)");
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((15 + 15 + 12 + 14) * 9, (15 + 15 + 12 + 14 + 50) * 9));
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
