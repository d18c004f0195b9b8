// MPS2 inverter reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv108";

const std::string kAck = "06 15";
const std::string kDataRequest = WithXor("02 '00,13' 03", 1);

// A block: STX, "01,", the field characters, ETX and the XOR of everything after STX.
std::string Block(const std::string& data) { return WithXor("02 '01," + data + "' 03", 1); }
std::string BlockWithTrailer(const std::string& data) { return Block(data) + " 15"; }

// 64 characters in the RS widths 2 2 2 4 4 4 4 4 2 2 4 4 4 4 4 8 2 2 2.
const std::string kRs = "010203" "7856" "0100" "0000" "0000" "0000" "0A0B" "0000" "0000" "0000" "0000" "0000"
                        "78563412" "101112";
// 66 characters in the RM widths 2 2 2 4 4 4 4 8 2 2 4 4 4 4 4 2 2 4 4.
const std::string kRm = "010203" "7856" "0000" "0000" "0000" "78563412" "0A0B" "0000" "0000" "0000" "0000" "FFFF"
                        "1011" "0000" "2000";

std::vector<StoreExpect> Cells(std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    int32_t cell = 0;
    for (double v : values) {
        auto one = WordDwordFloat(cell++, v);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

std::string Replace(std::string s, size_t at, const std::string& with) { return s.replace(at, with.size(), with); }

TEST(Mps2, ReadsByTable) {
    const Case cases[] = {
        {.name = "RS: poll, acknowledge, data request and 19 fields, 4 and 8 digits least significant byte first",
         .call = Method().Station(1).Type("RS").Buffer(0),
         .exchanges = {{"04 E1 05", {kAck}}, {kDataRequest, {BlockWithTrailer(kRs)}}},
         .result = PROTOCOL_OK,
         .stores = Cells({1, 2, 3, 0x5678, 1, 0, 0, 0, 10, 11, 0, 0, 0, 0, 0, 0x12345678, 0x10, 0x11, 0x12}),
         .lineEnds = "SRSR"},
        {"RM: the RM widths in a 73-byte block", Method().Station(2).Type("RM").Buffer(0),
         {{"04 62 05", {kAck}}, {kDataRequest, {BlockWithTrailer(kRm)}}}, PROTOCOL_OK,
         Cells({1, 2, 3, 0x5678, 0, 0, 0, 0x12345678, 10, 11, 0, 0, 0, 0, 0xFFFF, 0x10, 0x11, 0, 0x20})},
        {.name = "one step each: poll, acknowledge, request, block in pieces",
         .call = Method().Station(1).Type("RS").Buffer(0),
         .exchanges = {{"04 E1 05", {"06", "15"}},
                       {kDataRequest, {BlockWithTrailer(kRs).substr(0, 30), BlockWithTrailer(kRs).substr(30)}}},
         .stores = Cells({1, 2, 3, 0x5678, 1, 0, 0, 0, 10, 11, 0, 0, 0, 0, 0, 0x12345678, 0x10, 0x11, 0x12}),
         .results = {2, 2, 2, 2, 2, 1}},
        {"a lower-case rm is no type", Method().Station(1).Type("rm"), {}, PROTOCOL_BAD_COMMAND, {},
         "Read Type Error. Type = rm, Need RM or RS"},
        {"WS is written, not read", Method().Station(1).Type("WS"), {}, PROTOCOL_BAD_COMMAND, {}},
        {"a poll answered by another pair", Method().Station(1).Type("RS"), {{"04 E1 05", {"06 06"}}},
         PROTOCOL_CODE_BAD, {}},
        {"a block whose fourth byte is no comma ends at that byte", Method().Station(1).Type("RS"),
         {{"04 E1 05", {kAck}}, {kDataRequest, {"02 '01;'"}}}, PROTOCOL_CODE_BAD, {}},
        {"a block that does not start with STX", Method().Station(1).Type("RS"),
         {{"04 E1 05", {kAck}}, {kDataRequest, {"01"}}}, PROTOCOL_CODE_BAD, {}},
        {"a bad check byte", Method().Station(1).Type("RS"),
         {{"04 E1 05", {kAck}}, {kDataRequest, {"02 '01," + kRs + "' 03 00 15"}}}, PROTOCOL_CODE_BAD, {},
         "Received CRC Error. Recv CRC = 00, Need CRC = 2A"},
        {"no ETX before the check byte", Method().Station(1).Type("RS"),
         {{"04 E1 05", {kAck}}, {kDataRequest, {"02 '01," + kRs + "' 04 00 15"}}}, PROTOCOL_CODE_BAD, {}},
        {"no trailer", Method().Station(1).Type("RS"),
         {{"04 E1 05", {kAck}}, {kDataRequest, {Block(kRs) + " 16"}}}, PROTOCOL_CODE_BAD, {}},
        {"a silent inverter", Method().Station(1).Type("RS"), {{"04 E1 05"}}, PROTOCOL_TIMEOUT, {}},
        {"no block after the acknowledge", Method().Station(1).Type("RS"), {{"04 E1 05", {kAck}}, {kDataRequest}},
         PROTOCOL_TIMEOUT, {}},
        {"station 31 is the last the poll carries", Method().Station(31).Type("RS"), {{"04 FF 05"}}, PROTOCOL_TIMEOUT,
         {}},
        {"station 32 is refused unsent: its poll byte would be station 0's", Method().Station(32).Type("RM"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 32, Need 0 ~ 31"},
        {"station 257: the poll takes its low 8 bits, station 1", Method().Station(257).Type("RS"), {{"04 E1 05"}},
         PROTOCOL_TIMEOUT, {}},
        {"station 288 is refused unsent: its low 8 bits, 32, pass the poll's five", Method().Station(288).Type("RM"),
         {}, PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 32, Need 0 ~ 31"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Mps2, WritesByTable) {
    const std::string ws = Block(std::string(66, '0'));
    // Field 9 (characters 28-29 of the data) with the mark C9; field 3 (characters 6-9) with ED.
    const std::string field9 = BlockWithTrailer(Replace(Replace(kRs, 0, "C9"), 28, "05"));
    const std::string field3 = BlockWithTrailer(Replace(Replace(kRs, 0, "ED"), 6, "3412"));
    const std::string field15 = BlockWithTrailer(Replace(Replace(kRs, 0, "C9"), 50, "FFFFFFFF"));
    const Case cases[] = {
        {"field 9: RS block read, WS poll, the block sent back with C9", WriteWord(1, 0x0009, 5),
         {{"04 E1 05", {kAck}}, {kDataRequest, {BlockWithTrailer(kRs)}}, {"04 21 05", {ws}}, {field9, {kAck}}, {"04"}},
         PROTOCOL_OK, {}},
        {"field 3 takes ED and its bytes least significant first", WriteWord(1, 0x0003, 0x1234),
         {{"04 E1 05", {kAck}}, {kDataRequest, {BlockWithTrailer(kRs)}}, {"04 21 05", {ws}}, {field3, {kAck}}, {"04"}},
         PROTOCOL_OK, {}},
        {"a negative value in an 8-digit field", WriteWord(1, 0x0015, -1),
         {{"04 E1 05", {kAck}}, {kDataRequest, {BlockWithTrailer(kRs)}}, {"04 21 05", {ws}}, {field15, {kAck}}, {"04"}},
         PROTOCOL_OK, {}},
        {"300 does not fit two digits and is refused unsent", WriteWord(1, 0x0009, 300), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Value Range Error. Value = 300, Field No = 9 has 2 hex digits"},
        {"1e300 is refused unsent as the largest whole number", WriteWord(1, 0x0015, 1e300), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Write Value Range Error. Value = 9223372036854775807, Field No = 15 has 8 hex digits"},
        {"NaN is refused unsent", WriteWord(1, 0x0009, std::nan("")), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Value Range Error. Value = nan, Field No = 9 has 2 hex digits"},
        {"-inf is refused unsent by its name", WriteWord(1, 0x0015, -HUGE_VAL), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Value Range Error. Value = -inf, Field No = 15 has 8 hex digits"},
        {"field 0 is the write mark", WriteWord(1, 0x0000, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Field No = 0, Need 1 ~ 18"},
        {"there is no field 19", WriteWord(1, 0x0019, 1), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"a tag above FFFFh is read whole: 10009 is no field, not field 9", WriteWord(1, 0x10009, 5), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Address Error. Field No = 10009, Need 1 ~ 18"},
        {"a tag with a letter", WriteWord(1, 0x001A, 1), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"a write to station 40 is refused unsent, not sent to station 8", WriteWord(40, 0x0009, 5), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 40, Need 0 ~ 31"},
        {"a write to station 257 polls its low 8 bits, station 1", WriteWord(257, 0x0009, 5),
         {{"04 E1 05", {"15 15"}}}, PROTOCOL_CODE_BAD, {}},
        {"the poll refused", WriteWord(1, 0x0009, 5), {{"04 E1 05", {"15 15"}}}, PROTOCOL_CODE_BAD, {}},
        {"a bad RS block sends nothing more", WriteWord(1, 0x0009, 5),
         {{"04 E1 05", {kAck}}, {kDataRequest, {"02 '01," + kRs + "' 03 00 15"}}}, PROTOCOL_CODE_BAD, {},
         "Received CRC Error. Recv CRC = 00, Need CRC = 2A"},
        {"a WS answer without ETX sends nothing more", WriteWord(1, 0x0009, 5),
         {{"04 E1 05", {kAck}}, {kDataRequest, {BlockWithTrailer(kRs)}}, {"04 21 05", {"02 '01," + std::string(66, '0') + "' 04 00"}}},
         PROTOCOL_CODE_BAD, {}},
        {"the changed block unanswered", WriteWord(1, 0x0009, 5),
         {{"04 E1 05", {kAck}}, {kDataRequest, {BlockWithTrailer(kRs)}}, {"04 21 05", {ws}}, {field9}},
         PROTOCOL_TIMEOUT, {}},
        {"a bit write sends nothing and answers 0", WriteBit(1, 0x0009, 1), {}, 0, {}},
        {"a block write sends nothing and answers 0", WriteBlock(1, 0x0009, {1, 2}, BLOCK_WRITE_BYTE), {}, 0, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Mps2, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(3).Type("RS").Start(0).Buffer(20).Size(19));
    port.AddMethod(Method().Station(3).Type("RS").Start(0x1F, true).Buffer(20).Size(19));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MPS2_INVERTER");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station,  type,  address,  buf address,  read size (MPSII)");
    RecordingDraw row;  // a unit of (16 + 2) / 2
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].text, "  3");
    EXPECT_EQ(row.Calls()[0].x, 2 * 9);
    EXPECT_EQ(row.Calls()[4].x, 32 * 9);
    RecordingDraw hex;
    driver.DrawMethod(hex, 1);
    ASSERT_EQ(hex.Calls().size(), 5u);
    EXPECT_EQ(hex.Calls()[2].text, " 1Fh");
    EXPECT_EQ(hex.Calls()[2].x, 14 * 9);
}

}  // namespace
