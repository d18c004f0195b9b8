// SAM-O FCU-2000 / SIDC-100M (pdrv080) through the real plug-in: point, change-of-state, schedule
// and clock reads with and without status bytes, the reply's length and sum, every write form with
// its refusals, and the configuration download from its side file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/lighting/common/tests/store_lists.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv080";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// AAh, the body, the 8-bit sum of the body, FFh.
std::string F(const std::string& body) { return "AA " + WithSum(body) + " FF"; }

Method Read(const char* type, int point = 5, int size = 1, bool status = false) {
    Method m = Method().Station(1).Type(type).Start(point).Buffer(10).Size(size);
    m.m.extraParam[0] = status ? 1 : 0;
    return m;
}

TEST(SamoFcu2000, Reads) {
    const std::string ai = F("01 02 01 04 11 22 2C 01");
    const Case cases[] = {
        {.name = "AI point 5: the value, low byte first",
         .call = Read("AI"),
         .exchanges = {{"AA 01 02 01 01 05 0A FF", {ai.substr(0, 8), ai.substr(8)}}},
         .stores = W(10, {300}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"all points with their status bytes", Read("ai", 5, 10, true),
         {{F("01 02 01 01 FF"), {F("01 02 01 08 11 22 2C 01 33 44 01 00")}}}, PROTOCOL_OK,
         W(10, {0x11, 0x22, 300, 0x33, 0x44, 1})},
        {"BO point 0 reads point 1; three bytes a binary point", Read("BO", 0),
         {{F("01 02 05 01 01"), {F("01 02 05 06 00 00 01 00 00 00")}}}, PROTOCOL_OK, W(10, {1, 0})},
        {"AO, AD, BI, BD", Read("BD", 41), {{F("01 02 06 01 01"), {F("01 02 06 03 00 00 01")}}}, PROTOCOL_OK,
         W(10, {1})},
        {"COS: the data bytes", Read("COS"), {{F("01 03 01 00"), {F("01 03 01 02 07 08")}}}, PROTOCOL_OK, W(10, {7, 8})},
        {"ACOS", Read("ACOS"), {{F("01 03 02 00"), {F("01 03 02 01 09")}}}, PROTOCOL_OK, W(10, {9})},
        {"SCH3 point 5", Read("SCH3"), {{F("01 09 03 01 05"), {F("01 09 03 01 09")}}}, PROTOCOL_OK, W(10, {9})},
        {"SCH9 is schedule 1; point 21 is 1", Read("SCH9", 21), {{F("01 09 01 01 01"), {F("01 09 01 00")}}},
         PROTOCOL_OK, {}},
        {"the clock: the year in one cell", Read("TIME"),
         {{F("01 01 00 00"), {F("01 01 00 08 14 18 01 02 03 04 05 06")}}}, PROTOCOL_OK,
         W(10, {2024, 1, 2, 3, 4, 5, 6})},
        {"a clock reply of another length", Read("XYZ"), {{F("01 01 00 00"), {F("01 01 00 01 14")}}},
         PROTOCOL_CODE_BAD, {}},
        {"a wrong sum is refused without a text", Read("AI"), {{F("01 02 01 01 05"), {"AA 01 02 01 01 09 00 FF"}}},
         PROTOCOL_CODE_BAD, {}, "", "", {}, {}, {}, {}, true},
        {"silence", Read("AI"), {{F("01 02 01 01 05")}}, PROTOCOL_TIMEOUT, {}},
        {"a short reply times out", Read("AI"), {{F("01 02 01 01 05"), {"AA 01 02 01 04 11"}}}, PROTOCOL_TIMEOUT, {}},
        {"station 257 is refused, not read as 1", Method().Station(257).Type("AI").Start(5).Size(1), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 257, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SamoFcu2000, Writes) {
    const std::string ok = F("01 82 02 00");
    const Case cases[] = {
        {.name = "AO point 3: 300 low byte first; the frame sent ends no line of the code view",
         .call = WriteWord(1, 3, 300, "AO"),
         .exchanges = {{F("01 82 02 03 03 2C 01"), {ok}}},
         .result = PROTOCOL_OK,
         .noErrorText = true,
         .lineEnds = "R"},
        {"point 12h is point 12", WriteWord(1, 0x12, 1, "AI"), {{F("01 82 01 03 0C 01 00"), {ok}}}, PROTOCOL_OK, {}},
        {"BO by a bit write", WriteBit(1, 3, 1, "bo"), {{F("01 82 05 02 03 01"), {ok}}}, PROTOCOL_OK, {}},
        {"BI 5 is 1", WriteWord(1, 3, 5, "BI"), {{F("01 82 04 02 03 01"), {ok}}}, PROTOCOL_OK, {}},
        {"OVRAO mode 2: high byte first", WriteWord(1, 3, 300, "OVRAO", 2), {{F("01 83 02 04 03 02 01 2C"), {ok}}},
         PROTOCOL_OK, {}},
        {"OVRBI mode 2", WriteWord(1, 3, 7, "OVRBI", 2), {{F("01 83 04 03 03 02 01"), {ok}}}, PROTOCOL_OK, {}},
        {"OVRAD mode 1", WriteWord(1, 3, 7, "OVRAD", 1), {{F("01 83 03 02 03 01"), {ok}}}, PROTOCOL_OK, {}},
        {"override mode 5 is mode 0", WriteWord(1, 3, 7, "OVRBD", 5), {{F("01 83 06 02 03 00"), {ok}}}, PROTOCOL_OK,
         {}},
        {"TIME: 2024-01-01 00:00:00, Monday as 2", WriteWord(1, 0, 0, "TIME"),
         {{F("01 81 00 08 14 18 01 01 02 00 00 00"), {ok}}}, PROTOCOL_OK, {}},
        {"SCH2 point 105, entry 3: eight digits in four bytes", WriteWord(1, 0x105, 12345678, "SCH2", 3),
         {{F("01 89 02 07 05 01 03 0C 22 38 4E"), {ok}}}, PROTOCOL_OK, {}},
        {"SCH with no number is schedule 1; entry 0 is 1", WriteWord(1, 4, 930, "SCH", 0),
         {{F("01 89 01 07 04 00 01 00 00 09 1E"), {ok}}}, PROTOCOL_OK, {}},
        {"a wrong sum", WriteWord(1, 3, 300, "AO"), {{F("01 82 02 03 03 2C 01"), {"AA 01 82 02 00 00 FF"}}},
         PROTOCOL_CODE_BAD, {}},
        {"no answer", WriteWord(1, 3, 300, "AO"), {{F("01 82 02 03 03 2C 01")}}, PROTOCOL_TIMEOUT, {}},
        // Analog values and schedule entries are integers: NaN or an infinity has none.
        {"AO NaN is refused unsent", WriteWord(1, 3, std::nan(""), "AO"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"OVRAO mode 2 infinity is refused unsent", WriteWord(1, 3, HUGE_VAL, "OVRAO", 2), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = inf is not a finite number."},
        {"SCH minus infinity is refused unsent", WriteWord(1, 4, -HUGE_VAL, "SCH", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"no command", WriteWord(1, 3, 300, "XY"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SIDC/FCU Write Command Error. Write Command = TIME, AI, AO, AD, BI, BO, BD, OVR??, SCH, CFG."},
        {"OVR of no point kind", WriteWord(1, 3, 300, "OVRXX"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SIDC/FCU Override Point Write Command Error. Command = OVRAI, OVRAO, OVRAD, OVRBI, OVRBO, OVRBD."},
        {"CFG3 without its file", WriteWord(1, 0, 0, "CFG3"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Configuration Download Data Error. Input Download Data(128 Byte) in CFG??_??.???."},
        {"point 41 would reach point 1", WriteWord(1, 0x41, 1, "AO"), {}, PROTOCOL_BAD_ADDRESS, {},
         "SIDC/FCU Write Point No Error. Point No = 41, Need 1 ~ 40"},
        {"point 0 would reach point 1", WriteWord(1, 0, 1, "OVRAO", 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "SIDC/FCU Write Point No Error. Point No = 0, Need 1 ~ 40"},
        {"schedule point 21", WriteWord(1, 0x121, 1, "SCH"), {}, PROTOCOL_BAD_ADDRESS, {},
         "SIDC/FCU Write Schedule Point No Error. Schedule Point No = 121, Need 1 ~ 20"},
        {"schedule point 100 would reach point 1", WriteWord(1, 0x100, 1, "SCH"), {}, PROTOCOL_BAD_ADDRESS, {},
         "SIDC/FCU Write Schedule Point No Error. Schedule Point No = 100, Need 1 ~ 20"},
        {"schedule entry 41", WriteWord(1, 1, 1, "SCH", 41), {}, PROTOCOL_BAD_ADDRESS, {},
         "SIDC/FCU Write Schedule Index(Extra2) Error. Schedule Index(Extra2) = 41, Need 1 ~ 40"},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 1, "AO"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"the whole address is the point: 10003h is point 10003, not 3", WriteWord(1, 0x10003, 300, "AO"), {},
         PROTOCOL_BAD_ADDRESS, {}, "SIDC/FCU Write Point No Error. Point No = 10003, Need 1 ~ 40"},
        {"the clock carries no point: its address plays no part, a digit A-F too", WriteWord(1, 0x1A, 0, "TIME"),
         {{F("01 81 00 08 14 18 01 01 02 00 00 00"), {ok}}}, PROTOCOL_OK, {}},
        {"station 257", WriteWord(257, 1, 1, "AO"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 257, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The file is "cfg<station>_<number>.<port>": a line of 128 numbers longer than 259 characters is
// taken whole, and a later shorter file leaves the rest 0, not the earlier download.
TEST(SamoFcu2000, ConfigurationDownload) {
    KitPort port(7);
    port.AddMethod(Read("AI"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    std::string numbers, bytes;
    for (int i = 0; i < 128; ++i) {
        numbers += std::to_string(i + 100) + (i < 127 ? ", " : "\r\n");
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", i + 100 > 255 ? (i + 100) & 0xFF : i + 100);
        bytes += b;
    }
    WriteScanFile("cfg02_03.007", numbers);
    ScriptExchanges(port, {{F("02 F0 03 80 " + bytes), {F("02 F0 03 00")}}});
    EXPECT_EQ(driver.WriteWord(2, 0, 0, "CFG3"), PROTOCOL_OK);
    WriteScanFile("cfg02_03.007", "9\n");
    ScriptExchanges(port, {{F("02 F0 03 80 09 " + Repeat(0, 127)), {F("02 F0 03 00")}}});
    EXPECT_EQ(driver.WriteWord(2, 0, 0, "cfg3"), PROTOCOL_OK);
    WriteScanFile("cfg02_03.007", "");
    EXPECT_EQ(driver.WriteWord(2, 0, 0, "CFG3"), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.Device().Done());
    for (const std::string& f : port.Device().Faults()) ADD_FAILURE() << f;
}

TEST(SamoFcu2000, TitleAndRows) {
    KitPort port;
    port.AddMethod(Read("BO", 0, 1, true));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SAM-O FCU-2000");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // A point out of range is shown as the point read.
    ScriptExchanges(port, {{F("01 02 05 01 01"), {F("01 02 05 00")}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Record().readMethods[0].startAddress, 1);
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 6u);
    EXPECT_EQ(row.Calls()[2].text, "  1");
    EXPECT_EQ(row.Calls()[5].text, "  1");
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 18");  // the point number in decimal
}

}  // namespace
