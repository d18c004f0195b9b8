// EXPERT EX9000 (pdrv127) through the real plug-in: the read commands and their stores in both
// data formats, the check on requests, replies refused before anything is stored, the write
// keywords (configuration fields read back first), bit writes and their refusals.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv127";

std::string Line(const std::string& text) { return "'" + text + "' 0D"; }

Method Read(const char* type, int station = 1, int start = 0) {
    return Method().Station(station).Type(type).Start(start).Buffer(10).Size(1);
}

std::vector<StoreExpect> Words(std::initializer_list<double> v) { return Values(0, 10, v); }

TEST(Ex9000, Reads) {
    const Case cases[] = {
        {.name = "AI with the check: two decimal values",
         .call = Read("AI"),
         .exchanges = {{Line("#0101"), {"'>+01.234'", Line("-05.678")}}},
         .result = PROTOCOL_OK,
         .stores = Words({1, 65531}),
         .option = "0,1"},
        {"AI into FLOAT cells", Method().Station(1).Type("AIX").Buffer(10).Data(1), {{Line("#01"), {Line(">+01.500")}}},
         PROTOCOL_OK, Values(1, 10, {1.5})},
        {"AIN channel from the start address modulo 16", Read("ain", 0x2A, 0x13), {{Line("#2A3"), {Line(">+02.000")}}},
         PROTOCOL_OK, Words({2})},
        {.name = "AI in hexadecimal values",
         .call = Read("AI"),
         .exchanges = {{Line("#01"), {Line(">12340FFF")}}},
         .result = PROTOCOL_OK,
         .stores = Words({0x1234, 0x0FFF}),
         .option = "1"},
        {"DI", Read("DI"), {{Line("$016"), {Line(">00FF")}}}, PROTOCOL_OK, Words({0xFF})},
        {"CH_DATX is CH_DATA", Read("CH_DATX"), {{Line("$01A"), {Line(">0001")}}}, PROTOCOL_OK, Words({1})},
        {"XYZ is AI", Read("XYZ"), {{Line("#01"), {Line(">01")}}}, PROTOCOL_OK},
        {"CONFIG", Read("CONFIG"), {{Line("$012"), {Line("!01080600")}}}, PROTOCOL_OK, Words({1, 8, 6, 0})},
        {"CH_STS", Read("CH_STS"), {{Line("$016"), {Line("!000F00")}}}, PROTOCOL_OK, Words({0x0F})},
        {"a ? reply stores nothing", Read("AI"), {{Line("#01"), {Line("?01")}}}, PROTOCOL_CODE_BAD},
        {"a CONFIG reply too short stores nothing", Read("CONFIG"), {{Line("$012"), {Line("!0108")}}},
         PROTOCOL_CODE_BAD},
        {"a CH_STS reply too short for its byte", Read("CH_STS"), {{Line("$016"), {Line("!00")}}}, PROTOCOL_CODE_BAD},
        {"silence", Read("DO"), {{Line("$016")}}, PROTOCOL_TIMEOUT},
        {"no CR fills the area", Read("DO"), {{Line("$016"), {Repeat(0x30, 1024)}}}, PROTOCOL_SIZE_TOO_BIG},
        {"a station past its two digits is refused unsent", Read("AI", 256), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Ex9000, Writes) {
    const Case cases[] = {
        {"AO 0", WriteWord(1, 0, 0.0, "AO"), {{Line("#01+00.000"), {Line(">01")}}}, PROTOCOL_OK},
        {"AO -2.5", WriteWord(1, 0, -2.5, "ao"), {{Line("#01-02.500"), {Line(">01")}}}, PROTOCOL_OK},
        {"AO 123.456 keeps seven characters", WriteWord(1, 0, 123.456, "AO"), {{Line("#01+123.45"), {Line(">01")}}},
         PROTOCOL_OK},
        {"AO past six integer digits is refused unsent", WriteWord(1, 0, 1e7, "AO"), {}, PROTOCOL_SIZE_TOO_BIG},
        // No finite number: no digits for AO (once refused as having no decimal point), no low byte
        // for a setting.
        {"AO NaN is refused unsent", WriteWord(1, 0, std::nan(""), "AO"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"CH_STS infinity is refused unsent", WriteWord(1, 0, HUGE_VAL, "CH_STS"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"AO answered !", WriteWord(1, 0, 1, "AO"), {{Line("#01+01.000"), {Line("!01")}}}, PROTOCOL_CODE_BAD},
        {"TYPE 9 after the configuration read", WriteWord(1, 0, 9, "TYPE"),
         {{Line("$012"), {Line("!01080600")}}, {Line("%0101090600"), {Line("!01")}}}, PROTOCOL_OK},
        {.name = "FORMATX with the check",
         .call = WriteWord(1, 0, 0x102, "FORMATX"),
         .exchanges = {{Line("$01233"), {Line("!01080600")}}, {Line("%01010806020C"), {Line("!01")}}},
         .result = PROTOCOL_OK,
         .option = "0,1"},
        {"a configuration read refused sends no write", WriteWord(1, 0, 2, "ADDR"), {{Line("$012"), {Line("?01")}}},
         PROTOCOL_CODE_BAD},
        {"a silent configuration read", WriteWord(1, 0, 2, "BAUD"), {{Line("$012")}}, PROTOCOL_TIMEOUT},
        {"CH_STS", WriteWord(1, 0, 0x1F3, "CH_STS"), {{Line("$015F3"), {Line("!01")}}}, PROTOCOL_OK},
        {"a command passed through takes any reply", WriteWord(1, 0, 0, "$01M"), {{Line("$01M"), {Line("?01")}}},
         PROTOCOL_OK},
        {"a command past the transmit area", WriteWord(1, 0, 0, std::string(300, 'X')), {}, PROTOCOL_SIZE_TOO_BIG},
        {"bit 12 on", WriteBit(1, 0x12, 1), {{Line("#011C01"), {Line(">01")}}}, PROTOCOL_OK},
        {"bit 3 off refused", WriteBit(1, 3, 0), {{Line("#011300"), {Line("?01")}}}, PROTOCOL_CODE_BAD},
        {"bit silence", WriteBit(1, 3, 0), {{Line("#011300")}}, PROTOCOL_TIMEOUT},
        {"bit address 1Ah is refused unsent", WriteBit(1, 0x1A, 1), {}, PROTOCOL_BAD_ADDRESS},
        {"bit channel 16 is refused unsent", WriteBit(1, 0x16, 1), {}, PROTOCOL_BAD_ADDRESS},
        {"bit address 10005h is channel 10005, refused unsent", WriteBit(1, 0x10005, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Channel = 10005, Limit = 15"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Ex9000, TitleAndList) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Station(1, "01").Type("AIN").Start(0x12, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "EXPERT EX9000 DIO/AIO Series");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m, 0, 0);
    ASSERT_EQ(draw.Calls().size(), 10u);
    const char* texts[] = {"Station,", "Command,", "Channel No,", "buf address,",
                           "read size (EXPERT EX9000 DIO/AIO Series)", "01", "AIN", " 12h", " 10", "  4"};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(draw.Calls()[i].text, texts[i]);
    // Columns of 12, 12, 17, 12 and 40 units; the row in them, the read size from 53 to 93 units
    // under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(draw.Calls()[9].rect.left, 53 * 9);
    EXPECT_EQ(draw.Calls()[9].rect.right, 93 * 9);
}

}  // namespace
