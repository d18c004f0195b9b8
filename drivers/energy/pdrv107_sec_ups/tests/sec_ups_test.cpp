// SEC UPS polls and set commands through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace fs = std::filesystem;

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv107";

const auto* const kScan = ::testing::AddGlobalTestEnvironment(new cards::test::ScanFolder);
fs::path Scan() { return cards::test::ScanFolder::Path(); }

// CRC-16/XMODEM, bit by bit.
uint16_t Xmodem(const std::string& text) {
    uint16_t crc = 0;
    for (unsigned char c : text) {
        crc ^= static_cast<uint16_t>(c << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// "^" + body + the CRC of body as four digits.
std::string WithCrc(const std::string& body) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", Xmodem(body));
    return "'^" + body + digits + "'";
}
std::string Plain(const std::string& body) { return "'^" + body + "'"; }

// A data answer ^Dnnn with the given fields.
std::string DataBody(const std::string& fields) {
    char length[4];
    std::snprintf(length, sizeof length, "%03d", static_cast<int>(fields.size()));
    return "D" + std::string(length) + fields;
}

TEST(SecUps, Reads) {
    char shortCrc[5];
    std::snprintf(shortCrc, sizeof shortCrc, "%04X", Xmodem(std::string("P003AB") + '\0'));
    char oneCrc[5];
    std::snprintf(oneCrc, sizeof oneCrc, "%04X", Xmodem(std::string("P003A") + '\0' + '\0'));
    const Case cases[] = {
        {"STA poll: ^P003STA and its CRC; fields stored", Method().Type("STA").Buffer(10).Data(1),
         {{WithCrc("P003STA"), {Plain(DataBody("1,-2.5,,300"))}}}, PROTOCOL_OK, Values(1, 10, {1, -2.5, 0, 300})},
        {.name = "answer in pieces",
         .call = Method().Type("BAT").Buffer(0),
         .exchanges = {{WithCrc("P003BAT"), {"'^D0'", "'05'", "'12,34'"}}},
         .stores = Values(0, 0, {12, 34}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
        {"a short type text is followed by its terminator", Method().Type("AB").Buffer(0),
         {{"'^P003AB' 00 '" + std::string(shortCrc) + "'", {Plain(DataBody("7"))}}}, PROTOCOL_OK, Values(0, 0, {7})},
        {"a one-letter type text: its terminator, then a zero byte", Method().Type("A").Buffer(0),
         {{"'^P003A' 00 00 '" + std::string(oneCrc) + "'", {Plain(DataBody("7"))}}}, PROTOCOL_OK, Values(0, 0, {7})},
        {"blanks after the commas: the three fields and no zeros past them", Method().Type("STA").Buffer(0),
         {{WithCrc("P003STA"), {Plain(DataBody("1, 2, 3"))}}}, PROTOCOL_OK, Values(0, 0, {1, 2, 3})},
        {.name = "^1 ends the read after two bytes",
         .call = Method().Type("STA"),
         .exchanges = {{WithCrc("P003STA"), {Plain("1000")}}},
         .result = PROTOCOL_OK,
         .unread = 3},
        {.name = "^0 likewise",
         .call = Method().Type("STA"),
         .exchanges = {{WithCrc("P003STA"), {Plain("0000")}}},
         .result = PROTOCOL_OK,
         .unread = 3},
        {"^Q: a fresh answer is awaited", Method().Type("STA").Buffer(0),
         {{WithCrc("P003STA"), {Plain("Q000"), After(2500, Plain(DataBody("5")))}}}, PROTOCOL_OK, Values(0, 0, {5})},
        {"bytes before ^ dropped", Method().Type("STA").Buffer(0),
         {{WithCrc("P003STA"), {"00 41 " + Plain(DataBody("5"))}}}, PROTOCOL_OK, Values(0, 0, {5})},
        {"another answer type", Method().Type("STA"), {{WithCrc("P003STA"), {Plain("X000")}}}, PROTOCOL_CODE_BAD, {}},
        {"silence", Method().Type("STA"), {{WithCrc("P003STA")}}, PROTOCOL_TIMEOUT, {}},
        {"a length that never comes: time-out", Method().Type("STA"), {{WithCrc("P003STA"), {Plain("D0091,2")}}},
         PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// ^Q restarts the wait with a full time-out (3 s); a UPS answering ^Q every 1.5 s holds the read
// only until four time-outs (12 s).
TEST(SecUps, QAnswersRestartTheWait) {
    const Case cases[] = {
        {"the data at 4.5 s after ^Q at 2.5 s", Method().Type("STA").Buffer(0),
         {{WithCrc("P003STA"), {After(2500, Plain("Q000")), After(4500, Plain(DataBody("5")))}}}, PROTOCOL_OK,
         Values(0, 0, {5})},
        {.name = "^Q every 1.5 s: a time-out at 12 s",
         .call = Method().Type("STA").Buffer(0),
         .exchanges = {{WithCrc("P003STA"), energy::test::OtherFramesThen(Plain("Q000"), Plain(DataBody("5")))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 6},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SecUps, Writes) {
    const Case cases[] = {
        {"TST 3", WriteWord(0, 0, 3, "TST"), {{WithCrc("S004TST3"), {Plain("1000")}}}, PROTOCOL_OK, {}},
        {"TST -1", WriteWord(0, 0, -1, "tst"), {{WithCrc("S005TST-1"), {Plain("1000")}}}, PROTOCOL_OK, {}},
        {"UBR 19200: five digits, length 008", WriteWord(0, 0, 19200, "UBR"),
         {{WithCrc("S008UBR19200"), {Plain("1000")}}}, PROTOCOL_OK, {}},
        {"UBR 1200", WriteWord(0, 0, 1200, "UBR"), {{WithCrc("S007UBR1200"), {Plain("1000")}}}, PROTOCOL_OK, {}},
        {"lower-case atr, value 0 sends 2", WriteWord(0, 0, 0, "atr"), {{WithCrc("S004ATR2"), {Plain("1000")}}},
         PROTOCOL_OK, {}},
        {"SDA by a bit write", WriteBit(0, 0, 1, "SDA"), {{WithCrc("S004SDA1"), {Plain("1000")}}}, PROTOCOL_OK, {}},
        {"CN2 0", WriteWord(0, 0, 0, "CN2"), {{WithCrc("S004CN20"), {Plain("1000")}}}, PROTOCOL_OK, {}},
        {"PSD 1234567", WriteWord(0, 0, 1234567, "PSD"), {{WithCrc("S010PSD1234567"), {Plain("1000")}}},
         PROTOCOL_OK, {}},
        {"AP0 value 0: no CRC, answered with ^D", WriteWord(0, 0, 0, "AP0"),
         {{Plain("P003AP0"), {Plain(DataBody("1"))}}}, PROTOCOL_OK, {}},
        {"AP0 value 1: with CRC", WriteWord(0, 0, 1, "AP0"), {{WithCrc("P003AP0"), {Plain(DataBody("1"))}}},
         PROTOCOL_OK, {}},
        {"answer ^0 refused", WriteWord(0, 0, 3, "TST"), {{WithCrc("S004TST3"), {Plain("0000")}}}, PROTOCOL_CODE_BAD,
         {}},
        {"no answer", WriteWord(0, 0, 3, "TST"), {{WithCrc("S004TST3")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SecUps, WriteRefusals) {
    const std::string value = "Command Value Error. Check User Manual.";
    const Case cases[] = {
        {"unknown command", WriteWord(0, 0, 1, "XYZ"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Set Command Error. Command = ATR, NOM, PSD, RWD, SDA, STD, TST, UBR, UID."},
        {"TST 4", WriteWord(0, 0, 4, "TST"), {}, PROTOCOL_DRIVER_ERROR, {}, value},
        {"UBR 300", WriteWord(0, 0, 300, "UBR"), {}, PROTOCOL_DRIVER_ERROR, {}, value},
        {"PSD past seven digits is not cut", WriteWord(0, 0, 12345678, "PSD"), {}, PROTOCOL_DRIVER_ERROR, {}, value},
        {"RWD negative", WriteWord(0, 0, -3, "RWD"), {}, PROTOCOL_DRIVER_ERROR, {}, value},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// NOM and UID send the side file's twelve fields.
TEST(SecUps, NominalDataFromTheSideFile) {
    KitPort port(7);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const fs::path file = Scan() / "NOM_DATA.007";
    fs::remove(file);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "NOM"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Command Value Error. Check User Manual.");
    { std::ofstream(file) << "\n"; }
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "UID"), PROTOCOL_DRIVER_ERROR) << "empty first line";
    { std::ofstream(file) << "220,220,060,060,01000,00800,12,1,100,110,12345678,00010\r\nsecond line\r\n"; }
    const std::string data = "220,220,060,060,01000,00800,12,1,100,110,12345678,00010";
    char length[4];
    std::snprintf(length, sizeof length, "%03d", static_cast<int>(3 + data.size()));
    ScriptExchanges(port, {{WithCrc("S" + std::string(length) + "NOM" + data), {Plain("1000")}}});
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "NOM"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    { std::ofstream(file) << "2200,220\n"; }
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "NOM"), PROTOCOL_DRIVER_ERROR) << "a field past its width is not cut";
    fs::remove(file);
}

// CRC mode: the port announces it with AP0 when it starts, every answer carries its CRC.
TEST(SecUps, CrcMode) {
    KitPort port;
    port.AddMethod(Method().Type("STA").Buffer(0));
    ScriptExchanges(port, {{Plain("P003AP0"), {WithCrc(DataBody("0"))}}});
    BindOptions options;
    options.optionText = "1";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    EXPECT_TRUE(port.Device().Done());

    ScriptExchanges(port, {{WithCrc("P003STA"), {WithCrc(DataBody("1,2"))}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(1), 2);

    ScriptExchanges(port, {{WithCrc("P003STA"), {Plain(DataBody("1,2") + "0000")}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_DRIVER_ERROR);
    char text[100];
    std::snprintf(text, sizeof text, "Received Packet CRC Error. Need CRC = %04X, Received CRC = 0000",
                  Xmodem(DataBody("1,2")));
    EXPECT_EQ(driver.ErrorText(), text);

    ScriptExchanges(port, {{WithCrc("S004TST1"), {WithCrc("1000")}}});
    EXPECT_EQ(driver.WriteWord(0, 0, 1, "TST"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(SecUps, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(3).Type("STA").Start(0x1F, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SEC UPS");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (SEC UPS)");
    // The start address in decimal even when written in hexadecimal, the cells 0, 8, 15, 23 and
    // 33 units (of 9) right of x.
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "STA", " 31", "  3", "  2"};
    const int32_t at[] = {0, 8, 15, 23, 33};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]) << i;
        EXPECT_EQ(row.Calls()[i].x, at[i] * 9) << i;
    }
}

}  // namespace
