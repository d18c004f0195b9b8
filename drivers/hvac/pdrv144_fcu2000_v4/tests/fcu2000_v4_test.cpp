// FCU 2000 version 4 (pdrv144) through the real plug-in: the all-data and changes requests of a
// read cycle, the reply checks in their order, the bitmaps and the analog and binary records with
// their groups, and the point writes with their kinds and modes.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/lighting/common/tests/store_lists.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

const char* kPlugin = "pdrv144";

std::string H(int v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v & 0xFF);
    return text;
}

// lead, station, function, data length, header sum, data, sum, FFh.
std::string Frame(const char* lead, int station, int function, const std::string& data) {
    const std::string header = WithSum(std::string(lead) + " " + H(station) + " " + H(function) + " " +
                                       H(static_cast<int>(Hex(data).size())));
    return WithSum(data.empty() ? header : header + " " + data) + " FF";
}
std::string Request(int station, bool total) { return Frame("AA FA", station, 0x20, total ? "02" : "01"); }
std::string Reply(int station, const std::string& data, int function = 0x20) {
    return Frame("55 F5", station, function, data);
}
const std::string kEmpty = Reply(1, "");

Method Ddc(int station = 1) { return Method().Station(station).Buffer(10); }

// Reply kind 0001h, the six counts, then the records.
std::string Records(const char* counts, const std::string& records) { return "00 01 " + std::string(counts) + " " + records; }

TEST(Fcu2000V4, Reads) {
    const std::string records = Records("01 00 00 01 00 01", "03 81 41 CC 00 00  03 50 03  02 10 01");
    const Case cases[] = {
        {.name = "the first read asks for all data; an empty reply ends it",
         .call = Ddc(),
         .exchanges = {{Request(1, true), {kEmpty}}},
         .results = {2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {.name = "records, then a changes request at once; analog keeps the low byte, binary the high",
         .call = Ddc(),
         .exchanges = {{Request(1, true), {Reply(1, records)}}, {Request(1, false), {Reply(1, "00 00 00 00 00 00 00 00")}}},
         .result = PROTOCOL_OK,
         .stores = W(10, {1}) + W(13, {0x8122}) + Values(DATA_TYPE_FLOAT, 13, {25.5}) + W(13, {0x8108}) +
                   W(140, {2}),
         .preload = {{DATA_TYPE_WORD, 13, 0x0022}},
         .lineEnds = "SRSR"},
        {"option 200 places group 2 at B + 200", Ddc(),
         {{Request(1, true), {Reply(1, Records("00 01 00 00 00 00", "01 00 3F 80 00 00"))}}, {Request(1, false), {kEmpty}}},
         PROTOCOL_OK, W(10, {1}) + W(211, {0}) + Values(DATA_TYPE_FLOAT, 211, {1}), "", "200"},
        {"option 32 gives the stride 64", Ddc(),
         {{Request(1, true), {Reply(1, Records("00 01 00 00 00 00", "01 00 3F 80 00 00"))}}, {Request(1, false), {kEmpty}}},
         PROTOCOL_OK, W(10, {1}) + W(75, {0}) + Values(DATA_TYPE_FLOAT, 75, {1}), "", "32"},
        {"point 65 is passed over, its bytes counted; counts past the records store what is there", Ddc(),
         {{Request(1, true), {Reply(1, Records("03 00 00 00 00 00", "41 00 3F 80 00 00  04 00 40 00 00 00"))}},
          {Request(1, false), {kEmpty}}},
         PROTOCOL_OK, W(10, {1}) + W(14, {0}) + Values(DATA_TYPE_FLOAT, 14, {2})},
        {"counts cut by the reply's end", Ddc(), {{Request(1, true), {Reply(1, "00 01 05 00 00")}}, {Request(1, false), {kEmpty}}},
         PROTOCOL_OK, W(10, {1})},
        {"a 16-byte reply also ends the cycle, storing nothing", Ddc(),
         {{Request(1, true), {Reply(1, "00 01 00 00 00 00 00 00")}}}, PROTOCOL_OK, {}},
        {"a kind 02xxh reply of another length stores the kind only", Ddc(),
         {{Request(1, true), {Reply(1, "02 00 FF")}}, {Request(1, false), {kEmpty}}}, PROTOCOL_OK, W(10, {0x200})},
        {"noise before 55h is dropped", Ddc(), {{Request(1, true), {"00 11 " + kEmpty}}}, PROTOCOL_OK, {}},
        {"sync byte 2", Ddc(), {{Request(1, true), {"55 F6 01 20 00 6E 6E FF"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Sync BYte 2 Code Error. Need= F5h, Received= F6h"},
        {"another DDC", Ddc(), {{Request(1, true), {Reply(2, "")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received DDC No Error. Need= 01, Received= 02"},
        {"another function", Ddc(), {{Request(1, true), {Reply(1, "", 0x35)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Function Code Error. Need= 20h, Received= 35h"},
        {"no FFh at the end", Ddc(), {{Request(1, true), {"55 F5 01 20 00 6B 6B FE"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received ETX Code Error. Need= FFh, Received= FEh"},
        {"a bad header sum", Ddc(), {{Request(1, true), {"55 F5 01 20 00 00 6B FF"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Header Checksum Error. Need= 6Bh, Received= 00h"},
        {"a bad sum", Ddc(), {{Request(1, true), {"55 F5 01 20 00 6B 00 FF"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Checksum Error. Need= D6h, Received= 00h"},
        {"silence", Ddc(), {{Request(1, true)}}, PROTOCOL_TIMEOUT, {}},
        {"a reply shorter than its length byte says times out", Ddc(), {{Request(1, true), {"55 F5 01 20 05 1B 00 FF"}}},
         PROTOCOL_TIMEOUT, {}},
        {"station 256 is refused, not read as 0", Ddc(256), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Fcu2000V4, BitmapsStoreOneWordPerPoint) {
    // Group 1 byte 0 = 80h (point 0), group 2 byte 7 = 01h (point 63), group 3 byte 1 = 40h (point 9).
    std::string maps = "80" + std::string(" 00") + " " + Repeat(0, 6) + " " + Repeat(0, 7) + " 01 00 40 " +
                       Repeat(0, 6);
    std::vector<StoreExpect> expected = W(10, {0x0200});
    for (int group = 0; group < 3; ++group)
        for (int point = 0; point < 64; ++point) {
            const bool set = (group == 0 && point == 0) || (group == 1 && point == 63) || (group == 2 && point == 9);
            expected.push_back({DATA_TYPE_WORD, 10 + 64 * group + point, set ? 1.0 : 0.0});
        }
    RunCase(kPlugin, {"a 34-byte reply of kind 02xxh: 192 points", Ddc(),
                      {{Request(1, true), {Reply(1, "02 00 " + maps)}}, {Request(1, false), {kEmpty}}}, PROTOCOL_OK,
                      expected});
}

TEST(Fcu2000V4, AllDataFirstThenChanges) {
    KitPort port;
    port.AddMethod(Ddc());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Request(1, true), {Reply(2, "")}},  // fails: all data asked again
                           {Request(1, true), {kEmpty}},
                           {Request(1, false), {kEmpty}},
                           {Request(1, true), {kEmpty}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    // TOTAL sends nothing and asks for all data at the next read.
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "total"), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    for (const std::string& f : port.Device().Faults()) ADD_FAILURE() << f;
}

// AAh FAh, station, 35h, 0Ah, header sum, 01h, mode, 01h, station, kind, point, value, sum, FFh.
std::string Write(int station, int mode, int kind, int point, const char* single) {
    return Frame("AA FA", station, 0x35,
                 "01 " + H(mode) + " 01 " + H(station) + " " + H(kind) + " " + H(point) + " " + single);
}

TEST(Fcu2000V4, Writes) {
    const std::string ok = Reply(1, "", 0x35);
    const Case cases[] = {
        {.name = "AO point 12h is point 12, 25.5 as a single, mode 2 by default",
         .call = WriteWord(1, 0x12, 25.5, "AO"),
         .exchanges = {{Write(1, 2, 2, 12, "41 CC 00 00"), {ok}}},
         .result = PROTOCOL_OK,
         .noErrorText = true,
         .lineEnds = "SR"},
        {"Extra2 3 is mode 3", WriteWord(1, 1, 1, "ai", 3), {{Write(1, 3, 1, 1, "3F 80 00 00"), {ok}}}, PROTOCOL_OK, {}},
        {"Extra2 8 is mode 0", WriteWord(1, 1, 1, "AD", 8), {{Write(1, 0, 3, 1, "3F 80 00 00"), {ok}}}, PROTOCOL_OK, {}},
        {"Extra2 9 is mode 2", WriteWord(1, 1, 1, "DI", 9), {{Write(1, 2, 4, 1, "3F 80 00 00"), {ok}}}, PROTOCOL_OK, {}},
        {"DO and DD", WriteWord(1, 1, 0, "DD"), {{Write(1, 2, 6, 1, "00 00 00 00"), {ok}}}, PROTOCOL_OK, {}},
        {"a number in Extra1", WriteWord(1, 1, 0, "5"), {{Write(1, 2, 5, 1, "00 00 00 00"), {ok}}}, PROTOCOL_OK, {}},
        {"no kind: BO for a bit write", WriteBit(1, 1, 1, ""), {{Write(1, 2, 5, 1, "3F 80 00 00"), {ok}}}, PROTOCOL_OK,
         {}},
        {"no kind: AO for a word write", WriteWord(1, 1, -2, "7"), {{Write(1, 2, 2, 1, "C0 00 00 00"), {ok}}},
         PROTOCOL_OK, {}},
        {"TOTAL sends nothing", WriteWord(1, 1, 0, "TOTAL"), {}, PROTOCOL_OK, {}},
        {"the answer must be a write answer", WriteWord(1, 1, 0, "AO"), {{Write(1, 2, 2, 1, "00 00 00 00"), {kEmpty}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Function Code Error. Need= 35h, Received= 20h"},
        {"another DDC answers", WriteWord(1, 1, 0, "AO"), {{Write(1, 2, 2, 1, "00 00 00 00"), {Reply(3, "", 0x35)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received DDC No Error. Need= 01, Received= 03"},
        {"no answer", WriteWord(1, 1, 0, "AO"), {{Write(1, 2, 2, 1, "00 00 00 00")}}, PROTOCOL_TIMEOUT, {}},
        {"address 1Ah has no decimal point number", WriteWord(1, 0x1A, 0, "AO"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"the whole address is the point: 10012h is not point 12", WriteWord(1, 0x10012, 0, "AO"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Point Number Range Error. Point = 10012, Need 0 ~ 255"},
        {"point 300 does not fit its byte", WriteWord(1, 0x300, 0, "AO"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Point Number Range Error. Point = 300, Need 0 ~ 255"},
        {"station 256 does not fit its byte", WriteWord(256, 1, 0, "AO"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Fcu2000V4, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Ddc());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "FCU 2000 Version 4");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(FCU 2000 Version 4)");
    // The read size left-aligned in the last cell itself, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (15 + 15 + 12 + 14 + 50) * 9);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
