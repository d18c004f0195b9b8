// SAMWHA ACE air conditioner (pdrv089) through the real plug-in: every read kind and its cells, the
// frame checks, the acknowledge of option field 1, every setting form and its refusals, and the
// mode switches kept in the port's side file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/board_frames.h"
#include "drivers/lighting/common/tests/file_text.h"

namespace {

using namespace vl::testkit;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;
using lighting::test::ExpectAllSent;
using lighting::test::ReadWholeFile;

const char* kPlugin = "pdrv089";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// STX, station, length (STX to ETX, or `lengthField`), command, data, ETX and the sum, 02h/03h sent
// as 04h/05h.
std::string Frame(int station, const std::string& command, const std::string& data, int lengthField = -1) {
    char head[32];
    std::snprintf(head, sizeof head, "%02d%02d", station,
                  lengthField >= 0 ? lengthField : static_cast<int>(data.size()) + 9);
    const std::string body = std::string("\x02") + head + command + data + "\x03";
    unsigned sum = 0;
    std::string hex;
    char b[4];
    for (unsigned char c : body) {
        sum += c;
        std::snprintf(b, sizeof b, "%02X ", c);
        hex += b;
    }
    sum &= 0xFF;
    if (sum == 2 || sum == 3) sum += 2;
    std::snprintf(b, sizeof b, "%02X", sum);
    return hex + b;
}

std::string BadCheck(const std::string& frame) { return frame.substr(0, frame.size() - 2) + "00"; }

std::string ModeFile(int port = 0) {
    char name[16];
    std::snprintf(name, sizeof name, "SAM_AIR.%03d", port);
    return (ScanFolder::Path() / name).string();
}

void RunAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::filesystem::remove(ModeFile());
        RunCase(kPlugin, c);
    }
    std::filesystem::remove(ModeFile());
}

Method Read(const char* type, int start = 0, int station = 3) {
    return Method().Station(station).Type(type).Start(start).Buffer(10).Data(DATA_TYPE_FLOAT);
}
std::vector<StoreExpect> F(int32_t cell, std::initializer_list<double> v) { return Values(DATA_TYPE_FLOAT, cell, v); }

TEST(SamwhaAce, Reads) {
    const std::string dsp = Frame(3, "DSP", "H23560HLHL");
    RunAll({
        {.name = "DSP in pieces: a flag, two numbers, four flags",
         .call = Read("d"),
         .exchanges = {{Frame(3, "DSP", ""), {dsp.substr(0, 20), dsp.substr(20)}}},
         .stores = F(10, {1, 235, 60, 1, 0, 1, 0}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"QQQ request; its answer of an unknown kind stores nothing", Read("Query"),
         {{Frame(3, "QQQ", ""), {Frame(3, "QQQ", "123")}}}, PROTOCOL_OK},
        {"R01 with leading blanks", Read("R", 1), {{Frame(3, "R01", ""), {Frame(3, "R01", " 23.5")}}}, PROTOCOL_OK,
         F(10, {23.5})},
        {"R12: four two-digit numbers", Read("X", 12), {{Frame(3, "R12", ""), {Frame(3, "R12", "12345678")}}},
         PROTOCOL_OK, F(10, {12, 34, 56, 78})},
        {"R14: one flag", Read("R", 14), {{Frame(3, "R14", ""), {Frame(3, "R14", "H")}}}, PROTOCOL_OK, F(10, {1})},
        {"R15: five mode flags", Read("R", 15), {{Frame(3, "R15", ""), {Frame(3, "R15", "HLHLL")}}}, PROTOCOL_OK,
         F(10, {1, 0, 1, 0, 0})},
        {"ERR: its length field counts two bytes more than it sends", Read("e"),
         {{Frame(3, "ERR", ""), {Frame(3, "ERR", "HLLLLLLH", 19)}}}, PROTOCOL_OK, F(10, {1, 0, 0, 0, 0, 0, 0, 1})},
        {"a sum of 03h goes as 05h", Read("R", 1, 0), {{Frame(0, "R01", ""), {Frame(0, "R01", " 08")}}},
         PROTOCOL_OK, F(10, {8})},
        {"a ten-byte NNN answer ends the read at once, nothing stored", Read("D"),
         {{Frame(3, "DSP", ""), {Frame(3, "NNN", "")}}}, PROTOCOL_OK},
        {"wrong check byte", Read("R", 1), {{Frame(3, "R01", ""), {BadCheck(Frame(3, "R01", "12"))}}},
         PROTOCOL_CODE_BAD},
        {"no STX", Read("R", 1), {{Frame(3, "R01", ""), {"7F" + Frame(3, "R01", "12").substr(2)}}}, PROTOCOL_CODE_BAD},
        {"DSP too short for its fields stores nothing", Read("D"), {{Frame(3, "DSP", ""), {Frame(3, "DSP", "H23")}}},
         PROTOCOL_CODE_BAD},
        {"silence", Read("D"), {{Frame(3, "DSP", "")}}, PROTOCOL_TIMEOUT},
        {"an answer stopping short times out", Read("D"), {{Frame(3, "DSP", ""), {dsp.substr(0, 35)}}},
         PROTOCOL_TIMEOUT},
        {"station 100 cannot be sent", Read("D", 0, 100), {}, PROTOCOL_BAD_STATION},
        {.name = "a read method's station 259 is its low 8 bits, station 03, asked and acknowledged",
         .call = Read("D", 0, 259),
         .exchanges = {{Frame(3, "DSP", ""), {dsp}}, {Frame(3, "AAA", "")}},
         .result = PROTOCOL_OK,
         .stores = F(10, {1, 235, 60, 1, 0, 1, 0}),
         .option = "1"},
        {"reading 100 cannot be sent", Read("R", 100), {}, PROTOCOL_BAD_ADDRESS, {},
         "Read Address Range Error. Address = 100, Need 0 ~ 99"},
        {.name = "option 1 acknowledges a stored answer",
         .call = Read("R", 14),
         .exchanges = {{Frame(3, "R14", ""), {Frame(3, "R14", "L")}}, {Frame(3, "AAA", "")}},
         .result = PROTOCOL_OK,
         .stores = F(10, {0}),
         .option = "1"},
    });
}

const char* kWordAddressText =
    "Setting mode Address Range Error.\nAddress = 1:Temp, 2:Humi, 3:Heat Diff,4:Cool Diff,\n5:Humi Diff, "
    "6:De-Humi Diff, 7:Temp Compansation, 8:Humi Compansation,\n9:Cool Cycle, 10:Blow Motor Delay, 11:Time, 12~15.";
const char* kBitAddressText =
    "Setting mode Address Range Error.\nAddress = 14 : Reserve Control, 15 : System ON/OFF, Heating, Cooling, "
    "Add-Humi, De-Humi.";

TEST(SamwhaAce, Writes) {
    const std::string ok = Frame(5, "AAA", "");
    RunAll({
        {"S01 two digits", WriteWord(5, 0x1, 25), {{Frame(5, "S01", "25"), {ok}}}, PROTOCOL_OK},
        {"S07 negative: sign and %2d", WriteWord(5, 0x7, -3.7), {{Frame(5, "S07", "- 3"), {ok}}}, PROTOCOL_OK},
        {"S08 positive", WriteWord(5, 0x8, 12), {{Frame(5, "S08", "+12"), {ok}}}, PROTOCOL_OK},
        {"S11 extra2 then the value", WriteWord(5, 0x11, 45, "", 1230), {{Frame(5, "S11", "12300045"), {ok}}},
         PROTOCOL_OK},
        {"S15 bit sets Cooling among the five flags", WriteBit(5, 0x15, 1, "", 2),
         {{Frame(5, "S15", "LLHLL"), {ok}}}, PROTOCOL_OK},
        {"S15 extra2 5 sends no flags", WriteBit(5, 0x15, 1, "", 5), {{Frame(5, "S15", ""), {ok}}}, PROTOCOL_OK},
        {"S14 H then the flags", WriteWord(5, 0x14, 1, "", 0), {{Frame(5, "S14", "HHLLLL"), {ok}}}, PROTOCOL_OK},
        {"S14 value 2 is L, extra2 7 no flags", WriteWord(5, 0x14, 2, "", 7), {{Frame(5, "S14", "L"), {ok}}},
         PROTOCOL_OK},
        {"an answer of another command is taken as done", WriteWord(5, 0x2, 1), {{Frame(5, "S02", "01"),
         {Frame(5, "S02", "")}}}, PROTOCOL_OK},
        {"NNN", WriteWord(5, 0x2, 1), {{Frame(5, "S02", "01"), {Frame(5, "NNN", "")}}}, PROTOCOL_CODE_BAD},
        {"wrong check byte", WriteWord(5, 0x2, 1), {{Frame(5, "S02", "01"), {BadCheck(ok)}}},
         PROTOCOL_CODE_BAD},
        {"silence", WriteWord(5, 0x2, 1), {{Frame(5, "S02", "01")}}, PROTOCOL_TIMEOUT},
        {.name = "option 1 acknowledges the answer",
         .call = WriteWord(5, 0x2, 1),
         .exchanges = {{Frame(5, "S02", "01"), {ok}}, {Frame(5, "AAA", "")}},
         .result = PROTOCOL_OK,
         .option = "1"},
        {"address 16 refused", WriteWord(5, 0x16, 1), {}, PROTOCOL_DRIVER_ERROR, {}, kWordAddressText},
        {"address 0 refused", WriteWord(5, 0x0, 1), {}, PROTOCOL_DRIVER_ERROR, {}, kWordAddressText},
        {"a bit write to 7 refused", WriteBit(5, 0x7, 1), {}, PROTOCOL_DRIVER_ERROR, {}, kBitAddressText},
        {"address 1Ah is no setting number", WriteWord(5, 0x1A, 1), {}, PROTOCOL_BAD_ADDRESS},
        {"the whole address is the setting number: 10001h is not S01", WriteWord(5, 0x10001, 25), {},
         PROTOCOL_DRIVER_ERROR, {}, kWordAddressText},
        {"S01 of 100 does not fit its two digits", WriteWord(5, 0x1, 100), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Range Error. Value = 100, Need 0 ~ 99"},
        {"S01 of -1 (65535) refused", WriteWord(5, 0x1, -1), {}, PROTOCOL_DRIVER_ERROR},
        {"S07 of -100 refused", WriteWord(5, 0x7, -100), {}, PROTOCOL_DRIVER_ERROR},
        // No finite number is any setting's number; the magnitude of -1e300 (saturated at the
        // 64-bit minimum) is not taken.
        {"S01 NaN refused", WriteWord(5, 0x1, std::nan("")), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Range Error. Value = nan, Need 0 ~ 99"},
        {"S02 minus infinity refused, not sent as 00", WriteWord(5, 0x2, -HUGE_VAL), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Range Error. Value = -inf, Need 0 ~ 99"},
        {"S07 -1e300 refused", WriteWord(5, 0x7, -1e300), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Range Error. Value = -9223372036854775808, Need -99 ~ 99"},
        {"S11 infinity refused", WriteWord(5, 0x11, HUGE_VAL, "", 1230), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Range Error. Value = inf, Need 0 ~ 9999"},
        {"S12 extra2 10000 refused", WriteWord(5, 0x12, 1, "", 10000), {}, PROTOCOL_DRIVER_ERROR},
        {"station 100 refused", WriteWord(100, 0x1, 1), {}, PROTOCOL_BAD_STATION},
        {"station 261 is not written as station 05", WriteWord(261, 0x1, 25), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 261, Need 0 ~ 99"},
        {"nor station -251", WriteWord(-251, 0x1, 25), {}, PROTOCOL_BAD_STATION},
    });
}

TEST(SamwhaAce, ModeSwitchesKeptInTheSideFile) {
    const std::string file = ModeFile(3);
    WriteScanFile("SAM_AIR.003", "1,0,1,,1\r\n");  // stops at the empty field
    {
        KitPort port(3);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(Frame(1, "S15", "HHHLL")), {Hex(Frame(1, "AAA", ""))});
        EXPECT_EQ(driver.WriteBit(1, 0x15, 1, "", 1), PROTOCOL_OK);
        ExpectAllSent(port.Device());
    }
    EXPECT_EQ(ReadWholeFile(file), "01,01,01,00,00,");
    std::filesystem::remove(file);
    {
        KitPort port(3);  // no file: every switch off, the file made when the port closes
        DriverUnderTest driver(kPlugin, port);
        port.Device().Expect(Hex(Frame(1, "S15", "LLLLH")), {Hex(Frame(1, "AAA", ""))});
        EXPECT_EQ(driver.WriteBit(1, 0x15, 1, "", 4), PROTOCOL_OK);
    }
    EXPECT_EQ(ReadWholeFile(file), "00,00,00,00,01,");
    std::filesystem::remove(file);
}

// A write empties the device's input first, also when its setting number is then refused.
TEST(SamwhaAce, AWriteEmptiesTheInputFirst) {
    {
        KitPort port(4);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        port.Device().Feed(Hex("41 42"));
        EXPECT_EQ(driver.WriteWord(5, 0x16, 1, "", 0), PROTOCOL_DRIVER_ERROR);
        EXPECT_EQ(port.Device().clears, 1);
        EXPECT_EQ(port.Device().UnreadBytes(), 0u);
        EXPECT_TRUE(port.Device().Writes().empty());
    }
    std::filesystem::remove(ModeFile(4));
}

TEST(SamwhaAce, TitleAndOneLineColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("DSP").Start(0x12, true).Buffer(10).Size(7));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SAMWHA ACE AIR CON");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (SAMWHA ACE AIR CON)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "DSP");
    EXPECT_EQ(row.Calls()[2].text, " 18");  // decimal, also when written in hexadecimal
    EXPECT_EQ(row.Calls()[2].x, 15 * 9);
    std::filesystem::remove(ModeFile());
}

}  // namespace
