// Speed Chiller Controller (pdrv122) through the real plug-in: the request carrying the kept set
// value and run flag, the answer's framing, check byte and cells, the RUN and SET writes sent at
// once, and the kept pairs carried over a restart in the port's setting file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv122";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// AAh ... the XOR of everything before it, EDh.
std::string F(const std::string& body) { return WithXor("AA " + body) + " ED"; }

Method Chiller(int station, int address) { return Method().Station(station).Start(address).Buffer(10); }

// Each case binds a fresh port, whose setting file the last one may have left: every case starts
// from the defaults.
void RunFresh(const Case& c) {
    for (const auto& entry : std::filesystem::directory_iterator(ScanFolder::Path()))
        if (entry.path().filename().string().rfind("Setting_", 0) == 0) std::filesystem::remove(entry.path());
    RunCase(kPlugin, c);
}

std::vector<StoreExpect> Cells(double first, double second, double third, double fourth) {
    std::vector<StoreExpect> out;
    const double raw[4] = {first, second, third, fourth};
    for (int i = 0; i < 4; ++i) {
        const double f = i < 2 ? raw[i] / 10 : raw[i];
        out.push_back({DATA_TYPE_WORD, 10 + i, raw[i]});
        out.push_back({DATA_TYPE_DWORD, 10 + i, raw[i]});
        out.push_back({DATA_TYPE_FLOAT, 10 + i, f});
    }
    return out;
}

TEST(SpeedChiller, Reads) {
    // Station 1, chiller 0, the default pair: 252 (00h FCh) and run flag 0.
    const std::string request = F("01 00 00 FC 00");
    const std::string answer = F("01 00 00 FA 01 04 01 00");
    const Case cases[] = {
        {.name = "a fresh port sends 252 and flag 0; four cells, the first two in tenths",
         .call = Chiller(1, 0),
         .exchanges = {{request, {answer.substr(0, 9), answer.substr(9)}}},
         .stores = Cells(250, 260, 1, 0),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"start address 13 asks chiller 3", Chiller(1, 13), {{F("01 03 00 FC 00"), {answer}}}, PROTOCOL_OK,
         Cells(250, 260, 1, 0)},
        {"noise before AAh is dropped", Chiller(1, 0), {{request, {"00 ED " + answer}}}, PROTOCOL_OK,
         Cells(250, 260, 1, 0)},
        {"EDh inside the data is a data byte (23.7 degrees)", Chiller(1, 0),
         {{request, {F("01 00 00 ED 00 ED ED 00")}}}, PROTOCOL_OK, Cells(237, 237, 237, 0)},
        {"a bad check byte", Chiller(1, 0), {{request, {"AA 01 00 00 FA 01 04 01 00 00 ED"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received BCC Data Error. Need BCC = 55h, Recevice BCC = 00h"},
        {"bytes 1 and 2 are not compared", Chiller(1, 0), {{request, {F("07 09 00 01 00 02 03 04")}}}, PROTOCOL_OK,
         Cells(1, 2, 3, 4)},
        {"AAh 01h EDh is no answer yet: it times out", Chiller(1, 0), {{request, {"AA 01 ED"}}}, PROTOCOL_TIMEOUT, {}},
        {"silence", Chiller(1, 0), {{request}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without an end", Chiller(1, 0), {{request, {"AA " + Repeat(0, 1100)}}},
         PROTOCOL_SIZE_TOO_BIG, {}, "", "", {}, {}, {}, {}, false, {}, {}, "", 77},
        {"station 256 is refused, not read as 0", Chiller(256, 0), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunFresh(c);
}

TEST(SpeedChiller, Writes) {
    const Case cases[] = {
        {.name = "SET 7.5 on station 3, chiller 2 sends 75 at once, no answer awaited",
         .call = WriteWord(3, 2, 7.5, "SET"),
         .exchanges = {{F("03 02 00 4B 00")}},
         .result = PROTOCOL_OK,
         .noErrorText = true,
         .lineEnds = "S"},
        {"RUN 1 in any letter case", WriteWord(3, 2, 1, "run"), {{F("03 02 00 FC 01")}}, PROTOCOL_OK, {}},
        {"RUN 2 is flag 0", WriteWord(3, 2, 2, "RUN"), {{F("03 02 00 FC 00")}}, PROTOCOL_OK, {}},
        {"RUN by a bit write; three letters decide", WriteBit(0, 9, 1, "RUNNING"), {{F("00 09 00 FC 01")}},
         PROTOCOL_OK, {}},
        {"SET -5 keeps -50", WriteWord(0, 0, -5, "SET"), {{F("00 00 FF CE 00")}}, PROTOCOL_OK, {}},
        {"SET NaN is refused unsent, not kept as 0", WriteWord(3, 2, std::nan(""), "SET"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"chiller 10 is refused", WriteWord(3, 10, 1, "SET"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Chiller Number Input Error. Address(Chiller No) = 0 ~ 9."},
        {"the whole address names the chiller: 10005h is not chiller 5", WriteWord(3, 0x10005, 1, "SET"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Chiller Number Input Error. Address(Chiller No) = 0 ~ 9."},
        {"an unknown command", WriteWord(3, 1, 1, "ON"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = ON, OFF, SET."},
        {"no command", WriteWord(3, 1, 1, ""), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = ON, OFF, SET."},
        {"station 256 would change another controller's pair", WriteWord(256, 1, 1, "SET"), {}, PROTOCOL_BAD_STATION,
         {}, "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunFresh(c);
}

std::string ReadSettingFile(int port) {
    char name[32];
    std::snprintf(name, sizeof name, "Setting_%03d.ini", port);
    std::ifstream in(ScanFolder::Path() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SpeedChiller, KeptPairsCarryOverARestart) {
    std::filesystem::remove(ScanFolder::Path() / "Setting_017.ini");
    {
        KitPort port(17);
        port.AddMethod(Chiller(3, 2));
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        ScriptExchanges(port, {{F("03 02 FF CE 00")},
                               {F("03 02 FF CE 01")},
                               {F("03 02 FF CE 01"), {F("03 02 00 01 00 02 03 04")}}});
        EXPECT_EQ(driver.WriteWord(3, 2, -5, "SET"), PROTOCOL_OK);
        EXPECT_EQ(driver.WriteBit(3, 2, 1, "RUN"), PROTOCOL_OK);
        // A read carries the pair the writes left.
        EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
        EXPECT_TRUE(port.Device().Done());
    }
    // Written at the end: 256 lines of ten pairs, the set value as an unsigned 16-bit number.
    const std::string file = ReadSettingFile(17);
    std::string defaults;
    for (int i = 0; i < 9; ++i) defaults += "252,0,";
    defaults += "252,0\r\n";
    std::string station3 = "252,0,252,0,65486,1,";
    for (int i = 3; i < 9; ++i) station3 += "252,0,";
    station3 += "252,0\r\n";
    EXPECT_EQ(file.size(), 255 * defaults.size() + station3.size());
    EXPECT_EQ(file.substr(0, defaults.size()), defaults);
    EXPECT_EQ(file.substr(3 * defaults.size(), station3.size()), station3);

    // Read back at the next start: -50 and run again, the rest the defaults.
    KitPort again(17);
    again.AddMethod(Chiller(3, 2));
    again.AddMethod(Chiller(3, 1));
    DriverUnderTest driver(kPlugin, again);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(again, {{F("03 02 FF CE 01"), {F("03 02 00 01 00 02 03 04")}},
                            {F("03 01 00 FC 00"), {F("03 01 00 01 00 02 03 04")}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(1).back(), PROTOCOL_OK);
    EXPECT_TRUE(again.Device().Done());
}

TEST(SpeedChiller, SettingFileWithGapsKeepsTheDefaults) {
    // Station 0: chiller 0 set, chiller 1 without its flag; station 1: an empty line; station 2:
    // a flag other than 1 is 0.
    WriteScanFile("Setting_018.ini", "300,1,301\r\n\r\n5,7\r\n");
    KitPort port(18);
    port.AddMethod(Chiller(0, 0));
    port.AddMethod(Chiller(0, 1));
    port.AddMethod(Chiller(1, 0));
    port.AddMethod(Chiller(2, 0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const std::string a = F("00 00 00 01 00 02 03 04");
    ScriptExchanges(port, {{F("00 00 01 2C 01"), {a}}, {F("00 01 01 2D 00"), {a}}, {F("01 00 00 FC 00"), {a}},
                           {F("02 00 00 05 00"), {a}}});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(driver.Read(i).back(), PROTOCOL_OK) << i;
    EXPECT_TRUE(port.Device().Done());
    for (const std::string& f : port.Device().Faults()) ADD_FAILURE() << f;
}

TEST(SpeedChiller, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Chiller(1, 0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Speed Chiller Controller");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read Command,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(Speed Chiller Controller)");
    // The row in the captions' columns and unit: the read size under its caption, not indented.
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 5;  // the unit is the average width plus the leading: 7
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0, metrics), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadSizeCellEdges(driver, 0, metrics),
        std::make_pair((12 + 15 + 12 + 12) * 7, (12 + 15 + 12 + 12 + 50) * 7));
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
