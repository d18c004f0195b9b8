// Toshiba EX100 computer link through the real plug-in and the kit's scripted PLC.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv187";

// A link text: the characters given, "&", their sum with the "&" as two hexadecimal digits,
// ")" and CR, worked out here apart from the driver.
std::string Link(const std::string& text) {
    unsigned sum = '&';
    for (char c : text) sum += static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "&%02X)", sum & 0xFF);
    return "'" + text + tail + "' 0D";
}
std::string WithSumDigits(const std::string& text, const char* digits) { return "'" + text + "&" + digits + ")' 0D"; }

Method Read(const char* type, int32_t start, int size, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Buffer(10).Size(size);
}

const char* kUnknownRead =
    "Unknown Memory Type Error.\nSupported Memory Type = DW, D, DB, RW, R, XW, X, YW, Y, ZW, Z, TW, T, TB, CW, C, "
    "CB, ER, ST, IR, SR, TR.";
const char* kUnknownWrite =
    "Write Memory Type Error.\nWritable Memory = DW, D, DB, RW, R, XW, X, YW, Y, ZW, Z, TW, T, TB, CW, C, CB, EC.";

TEST(ToshibaEx100, ReadsByTable) {
    const std::string kD100 = "'(A01DR0100,05&D8)' 0D";
    const std::string kFive = ToHex(Hex(Link("(A01DR00010002000300041234")));
    const Case cases[] = {
        {"D registers", Read("D", 100, 5), {{kD100, {kFive}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2, 3, 4, 0x1234})},
        {.name = "reply in pieces",
         .call = Read("D", 100, 5),
         .exchanges = {{kD100, {kFive.substr(0, 3 * 7 - 1), kFive.substr(3 * 7)}}},
         .stores = Values(DATA_TYPE_WORD, 10, {1, 2, 3, 4, 0x1234}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"DW names the D registers too", Read("DW", 7, 1), {{Link("(A01DR0007,01"), {Link("(A01DRFFFF")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {65535})},
        {"size 0 reads one", Read("D", 1, 0), {{Link("(A01DR0001,01"), {Link("(A01DR0009")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {9})},
        {"size 40 reads 32", Read("D", 1, 40), {{Link("(A01DR0001,32"), {Link("(A01DR" + std::string(128, '0'))}}},
         PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 10, 32, 0)},
        {"X in hexadecimal", Read("X", 31, 1), {{Link("(A01DRX1F,01"), {Link("(A01DR0005")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {5})},
        {"RW with both letters", Read("RW", 5, 1), {{Link("(A01DRRW05,01"), {Link("(A01DR0005")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {5})},
        {"TB reads the timer word", Read("TB", 12, 1), {{Link("(A01DRT012,01"), {Link("(A01DR0005")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {5})},
        {"DWORD cells", Read("D", 1, 1).Data(DATA_TYPE_DWORD), {{Link("(A01DR0001,01"), {Link("(A01DR8000")}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 10, {0x8000})},
        {"ER: one byte", Read("ER", 0, 1), {{Link("(A01ER"), {Link("(A01ER1F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {0x1F})},
        {"ST: one word", Read("ST", 0, 1), {{Link("(A01ST"), {Link("(A01ST8001")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {0x8001})},
        {"IR: decimal and hexadecimal fields", Read("IR", 0, 1), {{Link("(A01IR"), {Link("(A01IR0012ABCD345/678")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {12, 0xABCD, 345, 678})},
        {"SR: three words and four bytes", Read("SR", 0, 1),
         {{Link("(A01SR"), {Link("(A01SR000100020003040506FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2, 3, 4, 5, 6, 255})},
        {"TR: five words from position 10", Read("TR", 0, 1),
         {{Link("(A01TR"), {Link("(A01TRxxxx00010002000300040005")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2, 3, 4, 5})},
        {"CE reply", Read("D", 1, 1), {{Link("(A01DR0001,01"), {Link("(A01CE03")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Checksum Error. Error Number = 03"},
        {"EE reply", Read("D", 1, 1), {{Link("(A01DR0001,01"), {Link("(A01EE06")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Mode Mismatch. Error Number = 06"},
        {"CE with an unlisted number", Read("D", 1, 1), {{Link("(A01DR0001,01"), {Link("(A01CE07")}}},
         PROTOCOL_DRIVER_ERROR, {}, "New Error. Error Number = 07"},
        {"wrong sum: 1000", Read("D", 1, 1), {{Link("(A01DR0001,01"), {WithSumDigits("(A01DR0005", "00")}}},
         PROTOCOL_CODE_BAD, {}},
        {"lower-case sum digits: 1000", Read("D", 1, 1), {{Link("(A01DR0001,01"), {WithSumDigits("(A01DR0000", "d8")}}},
         PROTOCOL_CODE_BAD, {}},
        {"no opening parenthesis: 1000", Read("D", 1, 1), {{Link("(A01DR0001,01"), {Link("[A01DR0005")}}},
         PROTOCOL_CODE_BAD, {}},
        {"another station: 1000", Read("D", 1, 1), {{Link("(A01DR0001,01"), {Link("(A02DR0005")}}},
         PROTOCOL_CODE_BAD, {}},
        {"another command: 1000", Read("D", 1, 1), {{Link("(A01DR0001,01"), {Link("(A01DW0005")}}},
         PROTOCOL_CODE_BAD, {}},
        {"reply too short for its registers", Read("D", 1, 2), {{Link("(A01DR0001,02"), {Link("(A01DR0005")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 15, Need Size = 19"},
        {"IR too short", Read("IR", 0, 1), {{Link("(A01IR"), {Link("(A01IR0012ABCD")}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"silence", Read("D", 1, 1), {{Link("(A01DR0001,01")}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Read("D", 1, 1), {{Link("(A01DR0001,01"), {Repeat('0', 1024)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
        {"unknown one-letter type", Read("Q", 1, 1), {}, PROTOCOL_DRIVER_ERROR, {}, kUnknownRead},
        {"unknown two-letter type", Read("QW", 1, 1), {}, PROTOCOL_DRIVER_ERROR, {}, kUnknownRead},
        {"types compare exactly", Read("dw", 1, 1), {}, PROTOCOL_DRIVER_ERROR, {}, kUnknownRead},
        {"a three-digit station is refused unsent", Read("D", 1, 1, 100), {}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Station Number Range Error.\n Station Number = 0 ~ 99."},
        {"a register past four digits is refused unsent", Read("D", 10000, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Register Number Range Error. Register Number = 10000, Need 0 ~ 9999"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(ToshibaEx100, WritesByTable) {
    const Case cases[] = {
        {"D register 250", WriteWord(1, 0x0250, 1234, "D"), {{Link("(A01DW0250,1,04D2"), {Link("(A01DW")}}},
         PROTOCOL_OK, {}},
        {"word value cut to 16 bits", WriteWord(3, 0x12, 65536 + 5.7, "DW"), {{Link("(A03DW0012,1,0005"),
         {Link("(A03DW")}}}, PROTOCOL_OK, {}},
        {"RW", WriteWord(1, 0x12, 1, "RW"), {{Link("(A01DWRW12,1,0001"), {Link("(A01DW")}}}, PROTOCOL_OK, {}},
        {"T", WriteWord(1, 0x12, 1, "T"), {{Link("(A01DWT012,1,0001"), {Link("(A01DW")}}}, PROTOCOL_OK, {}},
        {"R takes the address in hexadecimal", WriteWord(1, 0x1F, 2, "R"), {{Link("(A01DWR1F,1,0002"),
         {Link("(A01DW")}}}, PROTOCOL_OK, {}},
        {"a bit write to a word type writes 0 or 1", WriteBit(1, 0x12, 1, "D"), {{Link("(A01DW0012,1,0001"),
         {Link("(A01DW")}}}, PROTOCOL_OK, {}},
        {"EC with two decimal digits", WriteWord(1, 0, 5, "EC"), {{Link("(A01EC05"), {Link("(A01EC")}}}, PROTOCOL_OK,
         {}},
        // No finite number: no low 16 bits for a register and no digits for EC.
        {"NaN to D is refused unsent", WriteWord(1, 0x0250, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"EC with minus infinity is refused unsent", WriteWord(1, 0, -HUGE_VAL, "EC"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"DB sets a bit of the word read", WriteBit(1, 0x1005, 1, "DB"),
         {{Link("(A01DR0100,01"), {Link("(A01DR0001")}}, {Link("(A01DW0100,1,0021"), {Link("(A01DW")}}}, PROTOCOL_OK,
         {}},
        {"CB clears a bit", WriteBit(1, 0x0023, 0, "CB"),
         {{Link("(A01DRC002,01"), {Link("(A01DR000F")}}, {Link("(A01DWC002,1,0007"), {Link("(A01DW")}}}, PROTOCOL_OK,
         {}},
        {"TB bit 15 writes the word back as read", WriteBit(1, 0x100F, 0, "TB"),
         {{Link("(A01DRT100,01"), {Link("(A01DR8001")}}, {Link("(A01DWT100,1,8001"), {Link("(A01DW")}}},
         PROTOCOL_OK, {}},
        {"a refused pre-read ends the write", WriteBit(1, 0x1005, 1, "DB"),
         {{Link("(A01DR0100,01"), {Link("(A01EE09")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Erroneous Register Number/Size. Error Number = 09"},
        {"a pre-read without its word", WriteBit(1, 0x1005, 1, "DB"), {{Link("(A01DR0100,01"), {Link("(A01DR")}}},
         PROTOCOL_REPLY_REJECTED, {}},
        {"station 16 is refused unsent", WriteWord(16, 1, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Station Number Range Error.\n Station Number = 0 ~ 15."},
        {"status types are not written", WriteWord(1, 1, 1, "ER"), {}, PROTOCOL_DRIVER_ERROR, {}, kUnknownWrite},
        {"unknown type", WriteWord(1, 1, 1, "Q"), {}, PROTOCOL_DRIVER_ERROR, {}, kUnknownWrite},
        {"a register with a letter is refused unsent", WriteWord(1, 0x1A, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a bit word with a letter is refused unsent", WriteBit(1, 0x1A5, 1, "DB"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"D at address 10005h is register 10005, past four digits: refused unsent", WriteWord(1, 0x10005, 1, "D"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Register Number Range Error. Register Number = 10005, Need 0 ~ 9999"},
        {"a TB bit of word 1000 is past three digits: refused unsent", WriteBit(1, 0x10005, 1, "TB"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Register Number Range Error. Register Number = 1000, Need 0 ~ 999"},
        {"RW 100 is past two digits: refused unsent", WriteWord(1, 0x100, 1, "RW"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Register Number Range Error. Register Number = 100, Need 0 ~ 99"},
        {"EC uses no address: one with a letter is not refused", WriteWord(1, 0x1A, 5, "EC"),
         {{Link("(A01EC05"), {Link("(A01EC")}}}, PROTOCOL_OK, {}},
        {"CE answer", WriteWord(1, 1, 1, "D"), {{Link("(A01DW0001,1,0001"), {Link("(A01CE01")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Command Error. Error Number = 01"},
        {"answer of another station", WriteWord(1, 1, 1, "D"), {{Link("(A01DW0001,1,0001"), {Link("(A02DW")}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", WriteWord(1, 1, 1, "D"), {{Link("(A01DW0001,1,0001")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(ToshibaEx100, ClampedSizeStaysInTheMethodList) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Read("D", 100, 40));
    const int writtenInHex = port.AddMethod(Read("D", 0x100, 1).Start(0x100, true));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "TOSHIBA EX100");
    EXPECT_EQ(driver.MinorVersion(), 7);
    port.Device().Expect(Hex(Link("(A01DR0100,32")));
    driver.Read(m);
    EXPECT_EQ(port.Record().readMethods[m].readSize, 32);

    RecordingDraw draw;  // unit 9
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m, 100, 50);
    ASSERT_EQ(draw.Calls().size(), 6u);
    EXPECT_EQ(draw.Calls()[0].text, "station, type, address, buf address, read size (TOSHIBA EX100 PLC)");
    const struct {
        const char* text;
        int32_t x;
    } cells[] = {{"  1", 100}, {"D", 190}, {"100", 253}, {" 10", 334}, {" 32", 424}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(draw.Calls()[i + 1].text, cells[i].text);
        EXPECT_EQ(draw.Calls()[i + 1].x, cells[i].x);
    }
    // The start address in decimal, also when it was written in hexadecimal.
    RecordingDraw hex;
    driver.DrawMethod(hex, writtenInHex, 100, 50);
    ASSERT_EQ(hex.Calls().size(), 5u);
    EXPECT_EQ(hex.Calls()[2].text, "256");
}

}  // namespace
