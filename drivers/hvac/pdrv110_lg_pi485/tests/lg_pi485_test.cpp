// LG PI-485 air conditioners (pdrv110) through the real plug-in: status reads with their
// resynchronisation and checks, the settings a later status request echoes, the header modes,
// and the writes read-modify-set with the answers that must show the setting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/lighting/common/tests/store_lists.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

const char* kPlugin = "pdrv110";

// The bytes and their 8-bit sum XOR 55h.
std::string Sum55(const std::string& hex) {
    unsigned sum = 0;
    for (uint8_t b : Hex(hex)) sum += b;
    char tail[8];
    std::snprintf(tail, sizeof tail, " %02X", (sum & 0xFF) ^ 0x55);
    return hex + tail;
}

std::string Request(const std::string& body, const char* header = "6F A3") {
    return Sum55(std::string("80 ") + header + " " + body);
}
const std::string kFirstStatus = Request("05 00 30 03");

// Unit 5 running and locked; mode 3, direction 1, wind 2; plasma on, set temperature code 7 (22);
// temperature codes 163, 120 and 75; bytes 11-14 as they are.
std::string Answer(const char* b1 = "05", const char* b6 = "2B", const char* b7 = "27", const char* unit = "05",
                   const char* error = "00") {
    return Sum55(std::string("10 ") + b1 + " A3 00 " + unit + " " + error + " " + b6 + " " + b7 + " A3 78 4B 11 12 13 14");
}
const std::vector<StoreExpect> kCells = W(10, {5, 3, 1, 2, 1, 22, 0, 23, 50, 0x11, 0x12, 0x13, 0x14});

Method Unit(int unit = 5) { return Method().Station(unit).Buffer(10); }

TEST(LgPi485, Reads) {
    const std::string a = Answer();
    const Case cases[] = {
        {.name = "a first status request carries the fixed settings",
         .call = Unit(),
         .exchanges = {{kFirstStatus, {a.substr(0, 20), a.substr(20)}}},
         .stores = kCells,
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"noise before the answer is dropped", Unit(), {{kFirstStatus, {"00 55 " + a}}}, PROTOCOL_OK, kCells},
        {"a stray 10h before the answer: taken from the second 10h", Unit(), {{kFirstStatus, {"10 " + a}}},
         PROTOCOL_OK, kCells},
        {"three bytes without A3h and no later 10h are all dropped", Unit(), {{kFirstStatus, {"10 01 02 " + a}}},
         PROTOCOL_OK, kCells},
        {"a 10h third restarts the answer there", Unit(), {{kFirstStatus, {"10 01 " + a}}}, PROTOCOL_OK, kCells},
        {"temperature codes on the table's edges", Unit(),
         {{kFirstStatus, {Sum55("10 05 A3 00 05 00 2B 27 AA 64 4C 11 12 13 14")}}}, PROTOCOL_OK,
         W(10, {5, 3, 1, 2, 1, 22, 0, 30, 40, 0x11, 0x12, 0x13, 0x14})},
        {"another unit's answer", Unit(), {{kFirstStatus, {Answer("05", "2B", "27", "06")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Group/Station No Error. Need Group/Station = 05h, Read Group/Station = 06h"},
        {"an error number", Unit(), {{kFirstStatus, {Answer("05", "2B", "27", "05", "1F")}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Code is Error. Error No = 1Fh(31)"},
        {"check byte", Unit(), {{kFirstStatus, {a.substr(0, a.size() - 2) + "00"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Code Error. Need BCC = " + a.substr(a.size() - 2) + "h, Read BCC = 00h"},
        {"silence", Unit(), {{kFirstStatus}}, PROTOCOL_TIMEOUT, {}},
        {"a short answer times out", Unit(), {{kFirstStatus, {a.substr(0, 30)}}}, PROTOCOL_TIMEOUT, {}},
        {"header mode 1", Unit(), {{Request("05 00 30 03", "A3 A0"), {a}}}, PROTOCOL_OK, kCells, "", "3,1"},
        {"header mode 255; other values are 1", Unit(), {{Request("05 00 30 03", "00 A0"), {a}}}, PROTOCOL_OK, kCells,
         "", "3,255"},
        {"a method near the top of memory keeps its cells there", Method().Station(5).Buffer(65530),
         {{kFirstStatus, {a}}}, PROTOCOL_OK, W(65530, {5, 3, 1, 2, 1, 22}), "", "", {},
         {.words = 65536}},
        {"unit 256 cannot be addressed", Unit(256), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A later status request echoes the unit's last answer: run and lock bits, plasma as bit 4.
TEST(LgPi485, LaterStatusEchoesTheLastAnswer) {
    KitPort port;
    port.AddMethod(Unit());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{kFirstStatus, {Answer("0F", "AB", "E7")}}, {Request("05 15 2B 07"), {Answer()}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    for (const std::string& f : port.Device().Faults()) ADD_FAILURE() << f;
}

// The unit's state read first, then the set requests.
std::vector<Exchange> Write(const std::string& set, const std::vector<std::string>& answers) {
    std::vector<Exchange> out = {{kFirstStatus, {Answer()}}};
    for (const std::string& a : answers) out.push_back({set, {a}});
    return out;
}

TEST(LgPi485, Writes) {
    const std::string a = Answer();
    const Case cases[] = {
        {.name = "TEMP 22: byte 6 is 07h, confirmed by the low nibble 7",
         .call = WriteWord(5, 0, 22, "TEMP"),
         .exchanges = Write(Request("05 17 2B 07"), {a}),
         .result = PROTOCOL_OK,
         .option = "1",
         .noErrorText = true},
        {"RUN 0 in any letter case", WriteWord(5, 0, 0, "run"),
         Write(Request("05 16 2B 07"), {Answer("04")}), PROTOCOL_OK, {}, "", "1"},
        {"LOCK by a bit write", WriteBit(5, 0x12, 0, "LOCK"), Write(Request("05 13 2B 07"), {Answer("01")}),
         PROTOCOL_OK, {}, "", "1"},
        {"PLASMA is known by its first five letters", WriteWord(5, 0, 0, "PLASM"),
         Write(Request("05 07 2B 07"), {Answer("05", "2B", "07")}), PROTOCOL_OK, {}, "", "1"},
        {"MODE 4", WriteWord(5, 0, 4, "MODE"), Write(Request("05 17 2C 07"), {Answer("05", "2C")}), PROTOCOL_OK, {},
         "", "1"},
        {"DIR 0", WriteWord(5, 0, 0, "DIR"), Write(Request("05 17 23 07"), {Answer("05", "23")}), PROTOCOL_OK, {},
         "", "1"},
        {"WIND 4", WriteWord(5, 0, 4, "WIND"), Write(Request("05 17 4B 07"), {Answer("05", "4B")}), PROTOCOL_OK, {},
         "", "1"},
        {"set requests in the write header mode", WriteWord(5, 0, 22, "TEMP"),
         {{kFirstStatus, {a}}, {Request("05 17 2B 07", "00 A0"), {a}}}, PROTOCOL_OK, {}, "", "1,0,255"},
        {"three attempts by default, all sent when the unit takes the setting", WriteWord(5, 0, 22, "TEMP"),
         Write(Request("05 17 2B 07"), {a, a, a}), PROTOCOL_OK, {}},
        {"a unit that never shows the setting: six set requests, then failure", WriteWord(5, 0, 23, "TEMP"),
         Write(Request("05 17 2B 08"), {a, a, a, a, a, a}), PROTOCOL_REPLY_REJECTED, {},
         "Write Setting Not Confirmed. Group/Station = 05h, Write Command = TEMP, Value = 23"},
        {"the last answer decides", WriteWord(5, 0, 23, "TEMP"),
         Write(Request("05 17 2B 08"), {a, Answer("05", "2B", "28")}), PROTOCOL_OK, {}, "", "1"},
        {"a set answer rejected", WriteWord(5, 0, 22, "TEMP"),
         Write(Request("05 17 2B 07"), {Answer("05", "2B", "27", "05", "02")}), PROTOCOL_REPLY_REJECTED, {},
         "Received Code is Error. Error No = 02h(2)", "1"},
        {"no set answer", WriteWord(5, 0, 22, "TEMP"), {{kFirstStatus, {a}}, {Request("05 17 2B 07")}},
         PROTOCOL_TIMEOUT, {}, "", "1"},
        {"the state read is tried twice", WriteWord(5, 0, 22, "TEMP"),
         {{kFirstStatus, {Answer("05", "2B", "27", "06")}}, {kFirstStatus}}, PROTOCOL_TIMEOUT, {}},
        {"the second state read may answer", WriteWord(5, 0, 22, "TEMP"),
         {{kFirstStatus}, {kFirstStatus, {a}}, {Request("05 17 2B 07"), {a}}}, PROTOCOL_OK, {}, "", "1"},
        {"option 0 gives one attempt", WriteWord(5, 0, 22, "TEMP"), Write(Request("05 17 2B 07"), {a}), PROTOCOL_OK,
         {}, "", "0"},
        {"no command", WriteWord(5, 0, 1, "FAN"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. Write Command = RUN, LOCK, PLASMA, MODE, DIR, WIND, TEMP"},
        {"MODE 5", WriteWord(5, 0, 5, "MODE"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Run Mode Value Input Error. Run Mode = 0 ~ 4"},
        {"MODE NaN is no mode, not mode 0", WriteWord(5, 0, std::nan(""), "MODE"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Run Mode Value Input Error. Run Mode = 0 ~ 4"},
        {"WIND 0", WriteWord(5, 0, 0, "WIND"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Wind Speed Setting Value Input Error. Temp = 1 ~ 4"},
        {"WIND 5", WriteWord(5, 0, 5, "WIND"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Wind Speed Setting Value Input Error. Temp = 1 ~ 4"},
        {"TEMP 15", WriteWord(5, 0, 15, "TEMP"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Temp Setting Value Input Error. Temp = 16 ~ 30"},
        {"TEMP 30, the top of its range: byte 6 is 0Fh", WriteWord(5, 0, 30, "TEMP"),
         Write(Request("05 17 2B 0F"), {Answer("05", "2B", "2F")}), PROTOCOL_OK, {}, "", "1"},
        // The ranges hold for the value as written: its low 16 bits would pass these as 4 and 22.
        {"MODE 65540 is not 4", WriteWord(5, 0, 65540, "MODE"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Run Mode Value Input Error. Run Mode = 0 ~ 4"},
        {"WIND -65532 is not 4", WriteWord(5, 0, -65532, "WIND"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Wind Speed Setting Value Input Error. Temp = 1 ~ 4"},
        {"TEMP 65558 is not 22", WriteWord(5, 0, 65558, "TEMP"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Temp Setting Value Input Error. Temp = 16 ~ 30"},
        {"unit 261 is not unit 5", WriteWord(261, 0, 22, "TEMP"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 261, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Option field 1 is held to 1 ~ 20 attempts.
TEST(LgPi485, AttemptsHeldToTwenty) {
    const std::string set = Request("05 17 2B 07");
    Case c{"option 50 gives 20 attempts", WriteWord(5, 0, 22, "TEMP"),
           Write(set, std::vector<std::string>(20, Answer())), PROTOCOL_OK, {}, "", "50"};
    RunCase(kPlugin, c);
}

TEST(LgPi485, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Unit());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "LG System Air Conditioner PI-485");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(LG System Air Conditioner PI-485)");
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((12 + 15 + 12 + 12) * 9, (12 + 15 + 12 + 12 + 50) * 9));
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
