// KYT-7000 card reader (pdrv099): detect reads, the reader's write commands with their key
// blocks, positive and negative replies, and the checks of a reply in their order.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv099";

// Every number goes to WORD, DWORD, FLOAT and DOUBLE of its cell.
Stores Number(int32_t cell, double value) { return cards::test::Number(cell, value, kWithDouble); }
Stores Numbers(int32_t first, std::initializer_list<double> values) {
    return cards::test::Numbers(first, values, kWithDouble);
}

// A frame with its XOR check over every byte after the STX.
std::string F(const std::string& hex) { return WithXor(hex, 1); }

const std::string kDetect = F("02 00 03 'F01' 03");

TEST(Kyt7000, Reads) {
    const Case cases[] = {
        {.name = "any type text polls with DET; data one byte a cell and as text",
         .call = Method().Type("WHATEVER").Buffer(10),
         .exchanges = {{kDetect, {"02 00 04", "'P' 00 'AB' 03 54"}}},
         .stores = Numbers(10, {1, 0}) + Text(12, "AB") + Numbers(12, {'A', 'B'}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"bytes before STX are dropped one at a time", Method().Buffer(0),
         {{kDetect, {"55 AA " + F("02 00 02 'P' 07 03")}}}, PROTOCOL_OK, Numbers(0, {1, 7})},
        {"negative reply: its error code from two hexadecimal characters", Method().Buffer(5),
         {{kDetect, {F("02 00 03 'N' '1A' 03")}}}, PROTOCOL_OK, Numbers(5, {0, 0x1A})},
        {"negative reply too short for its code", Method().Buffer(5), {{kDetect, {F("02 00 02 'N' '1' 03")}}},
         PROTOCOL_OK, Numbers(5, {0, 255})},
        {"a zero byte ends the text, every data byte is stored", Method().Buffer(0),
         {{kDetect, {F("02 00 04 'P' 00 'A' 00 03")}}}, PROTOCOL_OK,
         Numbers(0, {1, 0}) + Text(2, "A") + Numbers(2, {'A', 0})},
        {"ETX", Method().Buffer(3), {{kDetect, {"02 00 02 'P' 00 04 51"}}}, PROTOCOL_REPLY_REJECTED, Number(3, 4),
         "Received ETX code Error. Needed code = 03h, Received code = 04h"},
        {"BCC", Method().Buffer(3), {{kDetect, {"02 00 02 'P' 00 03 00"}}}, PROTOCOL_REPLY_REJECTED, Number(3, 4),
         "Received bcc code Error. Need bcc = 51, Received bcc = 00"},
        {"silence", Method().Buffer(3), {{kDetect}}, PROTOCOL_TIMEOUT, Number(3, 4)},
        {"receive area full", Method().Buffer(3), {{kDetect, {"02 FF FF " + Repeat(0, 1021)}}},
         PROTOCOL_SIZE_TOO_BIG, Number(3, 4)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

const std::string kKey = "A1 B2 C3 D4 E5 F6";
const std::string kOk = F("02 00 02 'P' 00 03");

TEST(Kyt7000, Writes) {
    const Case cases[] = {
        {"LED 3 sends the character 0", WriteWord(0, 0x20, 3, "LED"), {{F("02 00 04 'F50' '0' 03"), {kOk}}},
         PROTOCOL_OK, Number(20, 2) + Numbers(20, {1, 0})},
        {"a bit write of 1 lights LED 1", WriteBit(0, 0x20, 1, "LED"), {{F("02 00 04 'F50' '1' 03"), {kOk}}},
         PROTOCOL_OK, Number(20, 2) + Numbers(20, {1, 0})},
        {"LED 7 sends the character 3", WriteWord(0, 0x20, 7, "LED"), {{F("02 00 04 'F50' '3' 03"), {kOk}}}, PROTOCOL_OK,
         Number(20, 2) + Numbers(20, {1, 0})},
        {"READ: key block from station 17 and extra2 6, the block's bytes stored",
         WriteWord(17, 0x100, 0, "READ.A1B2C3D4E5F6", 6),
         {{F("02 00 0C 'F40' 01 01 02 " + kKey + " 03"), {F("02 00 04 'P' 00 10 20 03")}}}, PROTOCOL_OK,
         Number(100, 2) + Numbers(100, {1, 0}) + Text(102, "\x10\x20") + Numbers(102, {0x10, 0x20})},
        {"a lower-case pair of the key gives 00h", WriteWord(1, 0, 0, "READ.a1B2c3D4E5F6"),
         {{F("02 00 0C 'F40' 00 01 00 00 B2 00 D4 E5 F6 03"), {kOk}}}, PROTOCOL_OK,
         Number(0, 2) + Numbers(0, {1, 0})},
        {"a short key leaves the missing pairs 00h", WriteWord(1, 0, 0, "R_BAL.A1B"),
         {{F("02 00 0C 'F45' 00 01 00 A1 00 00 00 00 00 03"), {F("02 00 06 'P' 00 00 01 86 A0 03")}}},
         PROTOCOL_OK, Number(0, 2) + Numbers(0, {1, 0, 100000})},
        {"W_BAL sends the value high byte first", WriteWord(2, 0, 1000, "W_BAL." + std::string("A1B2C3D4E5F6")),
         {{F("02 00 10 'F41' 00 02 00 " + kKey + " 00 00 03 E8 03"), {kOk}}}, PROTOCOL_OK,
         Number(0, 2) + Numbers(0, {1, 0})},
        // A value that is no number has no 32 bits for the card: refused unsent, the status cell
        // untouched, where it went out as 0 (FFFFFFFFh for infinity).
        {"W_BAL with NaN is refused unsent", WriteWord(2, 0, std::nan(""), "W_BAL.A1B2C3D4E5F6"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"INC with infinity is refused unsent", WriteWord(2, 0, HUGE_VAL, "INC.A1B2C3D4E5F6"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = inf is not a finite number."},
        {"DEC with minus infinity is refused unsent", WriteWord(2, 0, -HUGE_VAL, "DEC.A1B2C3D4E5F6"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"W_CHAR sends five letters and eleven blanks", WriteWord(2, 0, 0, "W_CHAR.A1B2C3D4E5F6.HELLO"),
         {{F("02 00 1C 'F42' 00 02 00 " + kKey + " 'HELLO' " + Repeat(' ', 11) + " 03"), {kOk}}}, PROTOCOL_OK,
         Number(0, 2) + Numbers(0, {1, 0})},
        {"EJECT is one letter", WriteWord(0, 0, 0, "EJECT"), {{F("02 00 01 'E' 03"), {kOk}}}, PROTOCOL_OK,
         Number(0, 2) + Numbers(0, {1, 0})},
        {"STS is one letter", WriteWord(0, 0, 0, "STS"), {{F("02 00 01 'S' 03"), {kOk}}}, PROTOCOL_OK,
         Number(0, 2) + Numbers(0, {1, 0})},
        {"READ without a key is refused unsent", WriteWord(0, 0, 0, "READ"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Parameter Input Error. \nWrite Parameter = READ.xxxxxxxxxx, xx = 00h ~ FFh Secret Key value"},
        {"W_CHAR without characters is refused unsent", WriteWord(0, 0, 0, "W_CHAR.A1B2C3D4E5F6"), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Write Parameter Input Error. \nWrite Parameter = W_CHAR.xxxxxxxxxx.yy, xx = 00h ~ FFh Secret Key, yy = "
         "character data."},
        {"unknown command", WriteWord(0, 0, 0, "det"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. \nCommand = DET, ON, OFF, READ, W_BAL, W_CHAR, INC, DEC, R_BAL, LED, EJECT, "
         "STS"},
        {"an address with a letter names no cell", WriteWord(0, 0x1A, 0, "DET"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {.name = "address 10005 is read whole: the cells from 10005",
         .call = WriteWord(0, 0x10005, 0, "ON"),
         .exchanges = {{F("02 00 03 'F30' 03"), {F("02 00 02 'P' 00 03")}}},
         .result = PROTOCOL_OK,
         .stores = Number(10005, 2) + Numbers(10005, {1, 0}),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000, .doubles = 20000}},
        {"silence", WriteWord(0, 0x12, 0, "ON"), {{F("02 00 03 'F30' 03")}}, PROTOCOL_TIMEOUT,
         Number(12, 2) + Number(12, 4)},
        {"a rejected reply", WriteWord(0, 0x12, 0, "OFF"), {{F("02 00 03 'F31' 03"), {"02 00 02 'P' 00 03 00"}}},
         PROTOCOL_REPLY_REJECTED, Number(12, 2) + Number(12, 4)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Kyt7000, IsAVersion9DriverThatRefusesBlocks) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "KYT-7000 Series Card Reader");
    EXPECT_EQ(driver.MinorVersion(), 9);
    uint8_t block[4] = {};
    EXPECT_EQ(driver.WriteBlock(1, 0, block, 2, BLOCK_WRITE_USHORT), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(),
              "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)");
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(Kyt7000, DrawsItsCaptionAndRows) {
    KitPort port;
    int m = port.AddMethod(Method().Station(5).Type("DET").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(KYT-7000 Series Card Reader)");
    EXPECT_EQ(title.Calls()[1].rect.left, 15 * 9);
    EXPECT_EQ(title.Calls()[4].rect.left, 54 * 9);
    EXPECT_EQ(title.Calls()[4].rect.right, 104 * 9);
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, 58 * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, 104 * 9);
}

}  // namespace

namespace {

// The card key goes out to the reader but the code view shows its six bytes as '*'.
TEST(Pdrv099, TheCardKeyIsNeverShownInTheCodeView) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(F("02 00 0C 'F40' 01 01 02 " + kKey + " 03")), {Hex(F("02 00 04 'P' 00 10 20 03"))});
    EXPECT_EQ(driver.WriteWord(17, 0x100, 0, "READ.A1B2C3D4E5F6", 6), PROTOCOL_OK);
    Bytes shown;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::SentByte) shown.push_back(e.byte);
    }
    Bytes expected = Hex(F("02 00 0C 'F40' 01 01 02 " + kKey + " 03"));
    for (int i = 9; i < 15; ++i) expected[i] = '*';  // the six key bytes; the check byte is the real one
    EXPECT_EQ(ToHex(shown), ToHex(expected));
}

}  // namespace
