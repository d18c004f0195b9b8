// Capricorn 2000 (pdrv178): the transfer started by the first read, S lines with their sum into
// numbers and texts, W lines, lines dropped as 3, "Ready!" and a silence past the option's limit
// answered 1001 and followed by a new start, a full area dropped, and the start, stop and free
// text writes with the refusal of a text that is not one command.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

// Checks the pdrv178 plugin against scripted station lines, most of them built by SLine, which
// adds the sum that the driver recomputes. Number, Text and the two operators + put together the
// list of stores a line must cause. The rows of Reads and Writes go through RunCase, but
// SilenceAndRestart keeps one driver bound over many reads, because the time-out count and the
// transfer flag live in the driver's port state between calls. There the order of the scripted
// requests and reads is itself what is tested.
const char* kPlugin = "pdrv178";
const char* kStart = "'1 XFER' 0D";

// The line's text, its sum modulo 10000 in four digits after a comma, CR LF.
std::string SLine(const std::string& fields, int sumOffset = 0) {
    // The comma before the digits is summed too, as the driver adds up everything in front of
    // them. "S,12:34:56,17/12,21.5,1013," gives 1373.
    const std::string text = "S," + fields + ",";
    unsigned sum = 0;
    for (unsigned char c : text) sum = (sum + c) & 0xFFFF;
    char digits[8];
    // sumOffset makes a wrong sum on purpose: 1 turns 1373 into 1374. The second modulo keeps the
    // result at four digits when 9999 is raised.
    std::snprintf(digits, sizeof digits, "%04u", (sum % 10000 + sumOffset) % 10000);
    return "'" + text + digits + "' 0D 0A";
}

std::vector<StoreExpect> Number(int32_t cell, double v) { return WordDwordFloat(cell, v); }
// A text is expected in the string area, which has its own cells: cell 10 can hold the number 56
// and the text "12:34:56" side by side.
StoreExpect Text(int32_t cell, const char* t) { return StoreExpect{DATA_TYPE_STRING, cell, 0, t}; }

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Takes a single text at the end of a chain. The chain has to begin with a Number, since no
// overload adds two single StoreExpect values.
std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const StoreExpect& b) {
    a.push_back(b);
    return a;
}

TEST(Pdrv178, Reads) {
    const Method listen = Method().Buffer(10);
    // Numbers and texts advance at different rates. The time fills three number cells, seconds
    // first (56, 12, 34 in 10 to 12), the date two (17 and 12 in 13 and 14) and a later field one,
    // while each field takes one text cell, 10 to 13.
    const auto sLineStores = Number(10, 56) + Number(11, 12) + Number(12, 34) + Text(10, "12:34:56") + Number(13, 17) +
                             Number(14, 12) + Text(11, "17/12") + Number(15, 21.5) + Text(12, "21.5") +
                             Number(16, 1013) + Text(13, "1013");
    // substr(15) skips the opening quote and the 14 characters already sent in the first piece.
    // "W27015" has speed 15 in cell 10 + 5 and direction 270 in cell 10 + 6. "S,1" is 5 bytes with
    // its CR LF and fails on length alone; the "X," line has 22 bytes, enough for an S line, so it
    // is dropped for its first letter. "Ready!" with CR LF is 8 bytes, just over the 7 that are
    // dropped unread.
    const Case cases[] = {
        {.name = "the first read starts the transfer and takes an S line in pieces",
         .call = listen,
         .exchanges = {{kStart, {"'S,12:34:56,17/'", "'" + SLine("12:34:56,17/12,21.5,1013").substr(15)}}},
         .result = PROTOCOL_OK,
         .stores = sLineStores},
        {"blanks before a field are skipped, a comma at the end opens no field", listen,
         {{kStart, {SLine("12:34:56, 17/12,  21.5,")}}}, PROTOCOL_OK,
         Number(10, 56) + Number(11, 12) + Number(12, 34) + Text(10, "12:34:56") + Number(13, 17) + Number(14, 12) +
             Text(11, "17/12") + Number(15, 21.5) + Text(12, "21.5")},
        {"a W line without a sum", listen, {{kStart, {"'W27015' 0D 0A"}}}, PROTOCOL_OK,
         Number(15, 15) + Number(16, 270)},
        {"a line ends one byte after its CR", listen, {{kStart, {"'w12345' 0D 00"}}}, PROTOCOL_OK,
         Number(15, 45) + Number(16, 123)},
        {"a short line is dropped", listen, {{kStart, {"'S,1' 0D 0A"}}}, PROTOCOL_NOT_COUNTED, {}},
        {"a line that is not an S line is dropped", listen, {{kStart, {"'X,123456789012345678' 0D 0A"}}},
         PROTOCOL_NOT_COUNTED, {}},
        {"a bad sum", listen, {{kStart, {SLine("12:34:56,17/12,21.5,1013", 1)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Check Sum Error. Read Sum = 1374, Need Sum = 1373"},
        {"Ready!", listen, {{kStart, {"'Ready!' 0D 0A"}}}, PROTOCOL_TIMEOUT, {}},
        {"a quiet read is not counted", listen, {{kStart}}, PROTOCOL_NOT_COUNTED, {}},
        {"1024 bytes without a line end", listen, {{kStart, {Repeat(0x31, 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv178, SilenceAndRestart) {
    // Declared first, so it is destroyed last and outlasts the port and the driver.
    plat::ScopedFakeClock clock;  // the time-outs pass on the test's clock
    KitPort port;
    const int m = port.AddMethod(Method().Buffer(0));
    // The driver is held by pointer so that the test can close it while the port is still there to
    // be examined. Option "5" replaces the default limit of 20 quiet reads.
    auto bound = std::make_unique<DriverUnderTest>(kPlugin, port, BindOptions{.optionText = "5"});
    DriverUnderTest& driver = *bound;
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(kStart));
    // One start is scripted for all six reads: the flag stays set while the count goes from 1 to
    // 5. The sixth time-out passes the limit, clears both and is answered PROTOCOL_TIMEOUT.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(driver.Read(m).back(), PROTOCOL_NOT_COUNTED) << i;
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    // The next read starts the transfer again; "Ready!" does the same.
    port.Device().Expect(Hex(kStart), {Hex("'Ready!' 0D 0A")});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    port.Device().Expect(Hex(kStart), {Hex("'W00101' 0D 0A")});
    // "Ready!" has cleared the transfer flag, so this read sends the start again before it takes
    // the W line.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(5), 1);
    // A full area is dropped: the next line is taken whole.
    port.Device().Feed(Hex(Repeat(0x31, 1024)));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_SIZE_TOO_BIG);
    // Fed without a scripted start, because an overfull area empties the buffer but leaves the
    // transfer running.
    port.Device().Feed(Hex("'W00202' 0D 0A"));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(5), 2);
    EXPECT_TRUE(port.Device().AllRequestsSent());
    // Closing the port takes the station out of its transfer mode.
    port.Device().Expect(Hex("1B 0D"));
    // The reference named driver is dangling from here on; only the port may still be used.
    bound.reset();
    EXPECT_TRUE(port.Device().AllRequestsSent());
}

TEST(Pdrv178, Writes) {
    const char* kSplitLine = "Command Input Error. A command is one line: CR and LF cannot be sent in it.";
    // With its CR this text makes 256 bytes, the whole transmit area, so one more character must
    // be refused.
    const std::string longest(255, 'A');
    // "Start" and "sToP" are commands by their first four letters in any case, and are replaced by
    // "1 XFER" and ESC; other texts go out unchanged with a CR added. The refused rows have no
    // exchange, so not even the part before the CR or LF may be sent.
    const Case cases[] = {
        {"an empty text starts the transfer", WriteWord(0, 0, 0, ""), {{kStart}}, PROTOCOL_OK, {}},
        {"start", WriteBit(0, 0, 1, "Start"), {{kStart}}, PROTOCOL_OK, {}},
        {"stop in any case", WriteWord(0, 0, 0, "sToP"), {{"1B 0D"}}, PROTOCOL_OK, {}},
        {"a text of its own", WriteWord(0, 0, 0, "TEST"), {{"'TEST' 0D"}}, PROTOCOL_OK, {}},
        {"255 characters fill the transmit area", WriteWord(0, 0, 0, longest.c_str()), {{"'" + longest + "' 0D"}},
         PROTOCOL_OK, {}},
        {"256 characters are refused", WriteWord(0, 0, 0, (longest + "A").c_str()), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Command Length = 256, Limit = 255"},
        {"a tab and an ESC in a text of its own go out as typed", WriteWord(0, 0, 0, "T\tE\x1B"),
         {{"'T' 09 'E' 1B 0D"}}, PROTOCOL_OK, {}},
        {"a text with a CR would be two commands", WriteWord(0, 0, 0, "TEST\r1 XFER"), {}, PROTOCOL_DRIVER_ERROR, {},
         kSplitLine},
        {"a text with an LF too", WriteWord(0, 0, 0, "TEST\n"), {}, PROTOCOL_DRIVER_ERROR, {}, kSplitLine},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv178, TitleAndList) {
    // The captions must equal the driver's own character by character, down to the missing blank
    // before the bracket.
    cards::test::ExpectListLook(kPlugin, {"Capricorn 2000 Weather Station", 7,
                                          {"Station,", "read type,", "start address,", "buf address,",
                                           "read size(Capricorn 2000 Weather Station)"},
                                          56, 106, 60, 110});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
