// Fronius IG reads through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv227";

// A frame: the start bytes, then the length, device/option, number, command and data, summed.
std::string F(const std::string& body) { return "80 80 80 " + WithSum(body); }

std::vector<StoreExpect> Cells(std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    int32_t cell = 0;
    for (double v : values) {
        auto one = WordDwordFloat(cell++, v);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

TEST(FroniusIg, ReadsByTable) {
    const Case cases[] = {
        {"an empty type text: command 01h to device/option 0, five data bytes in five cells",
         Method().Station(1).Type("").Start(0x05).Buffer(0),
         {{F("00 00 01 01"), {F("05 00 01 01 0A 0B 0C 0D FF")}}}, PROTOCOL_OK, Cells({10, 11, 12, 13, 255})},
        {"02h goes to the start address's device/option", Method().Station(3).Type("2").Start(0x105).Buffer(0),
         {{F("00 05 03 02"), {F("01 05 03 02 07")}}}, PROTOCOL_OK, Cells({7})},
        {"0F is one byte", Method().Station(3).Type("0F").Start(1).Buffer(0), {{F("00 01 03 0F"), {F("00 01 03 0F")}}},
         PROTOCOL_OK, {}},
        {"a letter that is no digit sends 01h", Method().Station(2).Type("x").Buffer(0),
         {{F("00 00 02 01"), {F("00 00 02 01")}}}, PROTOCOL_OK, {}},
        {"a measured value 0123h x 10^-2", Method().Station(1).Type("10").Start(1).Buffer(4),
         {{F("00 01 01 10"), {F("03 01 01 10 01 23 FE")}}}, PROTOCOL_OK, WordDwordFloat(4, 2.91f)},
        {"an exponent past 13 keeps the mantissa", Method().Station(1).Type("10").Start(1).Buffer(4),
         {{F("00 01 01 10"), {F("04 01 01 10 01 23 0E 99")}}}, PROTOCOL_OK, WordDwordFloat(4, 291)},
        {"a measured value of two data bytes stores nothing", Method().Station(1).Type("11").Start(1).Buffer(4),
         {{F("00 01 01 11"), {F("02 01 01 11 01 23")}}}, PROTOCOL_OK, {}},
        {"a reply to 03h may carry any command", Method().Station(1).Type("03").Buffer(0),
         {{F("00 00 01 03"), {F("01 00 01 07 2A")}}}, PROTOCOL_OK, Cells({42})},
        {"noise before the frame is dropped", Method().Station(1).Type("01").Buffer(0),
         {{F("00 00 01 01"), {"11 22 " + F("01 00 01 01 09")}}}, PROTOCOL_OK, Cells({9})},
        {.name = "a reply in pieces",
         .call = Method().Station(1).Type("01").Buffer(0),
         .exchanges = {{F("00 00 01 01"), {"80 80 80 01", "00 01 01", "09 0C"}}},
         .stores = Cells({9}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
        {"a stray 80h then other bytes", Method().Station(1).Type("01"), {{F("00 00 01 01"), {"80 11 22 00 00 00 00 00"}}},
         PROTOCOL_REPLY_REJECTED, {},
         "Received Start Code Error. Need Start = 808080h, Received Start = 801122h"},
        {"an error frame of the interface", Method().Station(1).Type("10").Start(1),
         {{F("00 01 01 10"), {F("02 01 01 0E 10 05")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Device or Option not Present. Command No = 10h, Error Code = 05h"},
        {"an error frame's checksum is not looked at", Method().Station(1).Type("10").Start(1),
         {{F("00 01 01 10"), {"80 80 80 02 01 01 0E 10 01 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown Command. Command No = 10h, Error Code = 01h"},
        {"an error code past the table", Method().Station(1).Type("10").Start(1),
         {{F("00 01 01 10"), {F("02 01 01 0E 10 0A")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown(New) Error. Command No = 10h, Error Code = 0Ah"},
        {"an error frame without data is not read past its end", Method().Station(1).Type("10").Start(1),
         {{F("00 01 01 10"), {F("00 01 01 0E")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown(New) Error. Command No = 00h, Error Code = 00h"},
        {"a reply to another command", Method().Station(1).Type("10").Start(1),
         {{F("00 01 01 10"), {F("03 01 01 11 01 23 FE")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command No. Error. Need Command = 10h, Received Command = 11h"},
        {"a bad checksum", Method().Station(1).Type("01"), {{F("00 00 01 01"), {"80 80 80 01 00 01 01 09 00"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Code Error. Need BCC = 0Ch, Received End Code = 00h"},
        {"silence", Method().Station(1).Type("01"), {{F("00 00 01 01")}}, PROTOCOL_TIMEOUT, {}},
        {"a header and no more", Method().Station(1).Type("01"), {{F("00 00 01 01"), {"80 80 80 05 00 01"}}},
         PROTOCOL_TIMEOUT, {}},
        {"the device number is the station's low 8 bits: 257 is device 1", Method().Station(257).Type("01").Buffer(0),
         {{F("00 00 01 01"), {F("01 00 01 01 09")}}}, PROTOCOL_OK, Cells({9})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FroniusIg, WritesAreCountedAndNothingIsSent) {
    const Case cases[] = {
        {"a word write", WriteWord(1, 0x10, 5, "10"), {}, PROTOCOL_OK, {}},
        {"a bit write", WriteBit(1, 0x10, 1, "10"), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FroniusIg, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("10").Start(0x1F, true).Buffer(3).Size(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Fronius IG Inverter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;  // half of height 16 plus leading 2: a unit of 9
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "No. of Device,");
    EXPECT_EQ(title.Calls()[3].rect.left - title.Calls()[2].rect.left, 12 * 9);
    EXPECT_EQ(title.Calls()[4].text, "read size(Fronius IG Inverter)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "10");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
