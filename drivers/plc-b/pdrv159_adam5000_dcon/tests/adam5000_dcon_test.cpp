// ADAM-5000 DCON (pdrv159) through the real plug-in: slot, channel, RTD and digital status reads,
// commands passed through, the reply checks in their order with and without the sum, analog and
// digital output writes, configuration and raw writes.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Runs the plug-in through tables of cases. Each case pairs one read or write with the exact bytes
// expected on the line, the scripted answer, and the result, stores and error text that must
// follow. Line builds both sides of an exchange, Read and Both build calls and expected stores,
// and RunCase plays the case. An empty exchange list means the call must be refused before
// anything is sent, and an exchange without an answer plays a silent device. Option "1" turns the
// sum on, so those cases need the sum digits in their request. The last test checks the drawn
// title and method row instead.
const char* kPlugin = "pdrv159";

// A line of text, with its 8-bit sum as two hexadecimal digits when `sum`, then CR.
std::string Line(const std::string& text, bool sum = false) {
    std::string body = text;
    if (sum) {
        unsigned s = 0;
        // Going through unsigned char keeps bytes of 80h and up from being added as negative
        // numbers. "#01S3" adds up to 10Ah; the mask below keeps 0Ah, which is sent as "0A".
        for (unsigned char c : text) s += c;
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", s & 0xFF);
        body += digits;
    }
    // Quoted text is literal and 0D is a hexadecimal byte, so the sum digits belong inside the
    // quotes, and the CR is not part of the sum.
    return "'" + body + "' 0D";
}

// Buffer address 10 is repeated in the expected stores below. The size stays 1 even where an AI
// reply brings two values and both are expected, so there the reply decides how many are stored.
Method Read(const char* type, int station, int slot) {
    return Method().Station(station).Type(type).Start(slot).Buffer(10).Size(1);
}

// The stores of an AI reply with two values: the first at address 10, the second at 11, each as
// word, dword and float.
std::vector<StoreExpect> Both(double first, double second) {
    std::vector<StoreExpect> s = WordDwordFloat(10, first);
    const auto more = WordDwordFloat(11, second);
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// Types are taken in upper or lower case, and the station goes out as two hexadecimal digits. The
// B of "ainb" is hexadecimal channel 11 and is sent as CB; slot 18 is 12h, of which the request
// carries only the 2.
TEST(Adam5000Dcon, Reads) {
    // The first reply comes in two pieces, so the driver has to gather bytes until the CR. The DI
    // reply "!010F3C" is station 01 followed by 0F3Ch, which is 15 x 256 + 60 = 3900. A reply
    // without data counts as a success that stores nothing. The 1024 characters without a CR must
    // end as a size error, not as a timeout.
    const Case cases[] = {
        {"AI slot 3: two values", Read("AI", 1, 3), {{Line("#01S3"), {"'>+01.234'", Line("+05.678")}}}, PROTOCOL_OK,
         Both(1.234, 5.678)},
        {.name = "AI with the sum on",
         .call = Read("ai", 1, 3),
         .exchanges = {{"'#01S30A' 0D", {Line(">+01.234+05.678", true)}}},
         .result = PROTOCOL_OK,
         .stores = Both(1.234, 5.678),
         .option = "1"},
        {"AIN without a digit is channel 0", Read("AIN", 1, 2), {{Line("#01S2C0"), {Line(">-00.500")}}}, PROTOCOL_OK,
         WordDwordFloat(10, -0.5)},
        {"ainb: channel 11, slot 18 is slot 2", Read("ainb", 0x1F, 18), {{Line("#1FS2CB"), {Line(">+10.000")}}},
         PROTOCOL_OK, WordDwordFloat(10, 10)},
        {"AIX is an AI read", Read("AIX", 1, 0), {{Line("#01S0"), {Line(">+00.000")}}}, PROTOCOL_OK, WordDwordFloat(10, 0)},
        {"RTD", Read("RTD", 2, 1), {{Line("#02S1"), {Line(">+21.500")}}}, PROTOCOL_OK, WordDwordFloat(10, 21.5)},
        {"an AI reply with no value stores nothing", Read("AI", 1, 3), {{Line("#01S3"), {Line(">")}}}, PROTOCOL_OK},
        {"DI", Read("DI", 1, 4), {{Line("$01S46"), {Line("!010F3C")}}}, PROTOCOL_OK, WordDwordFloat(10, 3900)},
        {"DO without its data stores nothing", Read("do", 1, 4), {{Line("$01S46"), {Line("!01")}}}, PROTOCOL_OK},
        {"another text is sent as the command", Read("$01M", 1, 0), {{Line("$01M"), {Line("!01ADAM5000")}}},
         PROTOCOL_OK},
        {"silence", Read("AI", 1, 3), {{Line("#01S3")}}, PROTOCOL_TIMEOUT},
        {"a reply without CR fills the area", Read("AI", 1, 3), {{Line("#01S3"), {Repeat(0x30, 1024)}}},
         PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Adam5000Dcon, ReplyChecksInOrder) {
    // The error text shows which check ran first. "!020F3C00" has both a wrong station and a wrong
    // sum, and the sum is reported: its characters add up to 16Fh, so 6Fh was needed. The AI reply
    // "!+01.000" carries no station at all and is still stored.
    const Case cases[] = {
        {"?", Read("DI", 1, 4), {{Line("$01S46"), {Line("?01")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Command or Parameter Input Error. Received Start Code = ?"},
        {.name = "a bad sum, before the station",
         .call = Read("DI", 1, 4),
         .exchanges = {{Line("$01S46", true), {"'!020F3C00' 0D"}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Received Check Sum Code Mismatch. Need Check Sum = 6Fh, Received = 00h",
         .option = "1"},
        {.name = "a reply too short for its sum",
         .call = Read("AI", 1, 3),
         .exchanges = {{Line("#01S3", true), {"'>' 0D"}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .option = "1"},
        {"another station", Read("DI", 1, 4), {{Line("$01S46"), {Line("!020F3C")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station No. Error. Need Station = 01h, Received Station = 02h"},
        {"a raw command is station-tested", Read("$01M", 1, 0), {{Line("$01M"), {Line("!02ADAM")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Station No. Error. Need Station = 01h, Received Station = 02h"},
        {"a reply too short for its station", Read("DI", 1, 4), {{Line("$01S46"), {"'!' 0D"}}}, PROTOCOL_DRIVER_ERROR},
        {"AI replies are not station-tested", Read("AI", 1, 3), {{Line("#01S3"), {Line("!+01.000")}}}, PROTOCOL_OK,
         WordDwordFloat(10, 1)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Adam5000Dcon, Writes) {
    // AO sends its value with three decimals and at least two digits before the point, 5 as
    // "05.000"; slot 12h goes out as 2 and channel 17 as 1. DO ends in 01 for any value tried
    // other than zero, 2.5 included, and in 00 for zero. 1e300 is finite, so it passes the test
    // that stops NaN and infinity, and is refused for the length of its text.
    const Case cases[] = {
        {"AO 5 to slot 2 channel 1", WriteWord(1, 0x12, 5, "AO", 17), {{Line("#01S2C105.000"), {Line("!01")}}},
         PROTOCOL_OK},
        {"AO -1.5", WriteWord(1, 2, -1.5, "ao", 0), {{Line("#01S2C0-1.500"), {Line("!01")}}}, PROTOCOL_OK},
        {"AO NaN is refused unsent, not sent as nan", WriteWord(1, 2, std::nan(""), "AO", 0), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"AO minus infinity is refused unsent", WriteWord(1, 2, -HUGE_VAL, "AO", 0), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"AO checks the station", WriteWord(1, 2, 1, "AO", 0), {{Line("#01S2C001.000"), {Line("!02")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Station No. Error. Need Station = 01h, Received Station = 02h"},
        {"DO 2.5 is on, no station test", WriteWord(1, 3, 2.5, "DO", 4), {{Line("#01S31401"), {Line(">")}}},
         PROTOCOL_OK},
        {"a bit write off", WriteBit(1, 3, 0, "do", 4), {{Line("#01S31400"), {Line(">")}}}, PROTOCOL_OK},
        {"a configuration command as written", WriteWord(1, 0, 0, "%0102300600"), {{Line("%0102300600"), {Line("!99")}}},
         PROTOCOL_OK},
        {.name = "a raw command with the sum",
         .call = WriteWord(1, 0, 0, "$01M"),
         .exchanges = {{Line("$01M", true), {Line("!01ADAM", true)}}},
         .result = PROTOCOL_OK,
         .option = "1"},
        {"an error reply", WriteWord(1, 3, 1, "DO"), {{Line("#01S31001"), {Line("?01")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Command or Parameter Input Error. Received Start Code = ?"},
        {"silence", WriteWord(1, 3, 1, "DO"), {{Line("#01S31001")}}, PROTOCOL_TIMEOUT},
        {"a value whose text cannot fit the line", WriteWord(1, 3, 1e300, "AO"), {}, PROTOCOL_SIZE_TOO_BIG},
        {"a command text past the transmit area", WriteWord(1, 3, 1, std::string(300, 'X')), {}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Adam5000Dcon, TitleAndList) {
    // Declared first and so destroyed last: the clock outlasts the port, and the port outlasts the
    // driver that uses it.
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Station(1, "01").Type("AIN5").Start(0x12, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Adam5000 New");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m, 0, 0);
    // Five captions and five values. ASSERT ends the test on any other count, because the lines
    // below index all ten calls.
    ASSERT_EQ(draw.Calls().size(), 10u);
    const char* texts[] = {"Node ID,", "Read Type,", "Slot No.,", "buf address,", "read size(Adam5000)",
                           "01", "AIN5", " 12h", " 10", "  4"};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(draw.Calls()[i].text, texts[i]);
    // Columns of 15, 15, 12, 14 and 50 units; the row in them, the read size from 56 to 106
    // units under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // A unit is 9 wide here. The columns before the read size take 15 + 15 + 12 + 14 = 56 units,
    // so its box runs from 504 to 954.
    EXPECT_EQ(draw.Calls()[9].rect.left, 56 * 9);
    EXPECT_EQ(draw.Calls()[9].rect.right, 106 * 9);
}

}  // namespace
