// EHWA UPS polls and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/energy/common/tests/frame_pieces.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using energy::test::Piece;

const char* kPlugin = "pdrv238";

// "'<text>' <sum>" with the 8-bit sum of the text as two hexadecimal digits (case as asked).
std::string Summed(const std::string& text, bool upper = false) {
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char digits[3];
    std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", sum & 0xFF);
    return "'" + text + digits + "'";
}
std::string Request(const char* stationAndCommand) { return Summed(stationAndCommand) + " 03"; }
std::string Answer(const std::string& data, bool upper = true) { return "06 " + Summed(data, upper) + " 03"; }

TEST(EhwaUps, Reads) {
    const Case cases[] = {
        {"station 1 G: digit and word", Method().Station(1).Type("G").Buffer(10),
         {{"'01Ga8' 03", {Answer("11A2F")}}}, PROTOCOL_OK, Values(0, 10, {1, 0x1A2F})},
        {.name = "I in pieces",
         .call = Method().Station(12).Type("I").Buffer(0).Data(2),
         .exchanges = {{Request("12I"), {Piece(Answer("2FE"), 0, 3), Piece(Answer("2FE"), 3, 99)}}},
         .stores = Values(2, 0, {2, 0xFE}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"R: two groups", Method().Station(3).Type("R").Buffer(5),
         {{Request("03R"), {Answer("0001FFFF")}}}, PROTOCOL_OK, Values(0, 5, {1, 0xFFFF})},
        // 11 data digits: (15 - 3) / 4 = 3 groups, the last one ABC and the sum's first digit 6.
        {"f: a last group of three digits takes the sum's first digit", Method().Station(3).Type("f").Buffer(5),
         {{Request("03f"), {"06 '12345678ABC' '6A' 03"}}}, PROTOCOL_OK, Values(0, 5, {0x1234, 0x5678, 0xABC6})},
        {"lower-case data digits count as 0", Method().Station(3).Type("R").Buffer(0),
         {{Request("03R"), {Answer("00ff")}}}, PROTOCOL_OK, Values(0, 0, {0})},
        {"a lower-case sum digit counts as 0", Method().Station(3).Type("R"), {{Request("03R"), {Answer("0001", false)}}},
         PROTOCOL_CODE_BAD, {}},
        {"ACK, one character and ETX: an empty answer", Method().Station(3).Type("E").Buffer(0),
         {{Request("03E"), {"06 '0' 03"}}}, PROTOCOL_OK, {}},
        {"NAK answer", Method().Station(3).Type("E"), {{Request("03E"), {"15 '00' 03"}}}, PROTOCOL_CODE_BAD, {}},
        {"sum wrong", Method().Station(3).Type("E"), {{Request("03E"), {"06 '0001' '00' 03"}}}, PROTOCOL_CODE_BAD,
         {}},
        {"G too short for its word", Method().Station(1).Type("G"), {{Request("01G"), {Answer("31A")}}},
         PROTOCOL_CODE_BAD, {}, "Received Data Size Too Short. Recv Size = 7, Need Size >= 9"},
        {"silence", Method().Station(1).Type("G"), {{Request("01G")}}, PROTOCOL_TIMEOUT, {}},
        {"lower-case g is no command", Method().Station(1).Type("g"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Read Command Error. Available Command = G, I, E, R, a, b, c, d, e, f"},
        {"station past two digits", Method().Station(100).Type("G"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 100, Need 0 ~ 99"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(EhwaUps, ReceiveLimit) {
    Case c{"no ETX in 1024 bytes", Method().Station(1).Type("R"), {{Request("01R"), {Repeat('1', 1024)}}},
           PROTOCOL_SIZE_TOO_BIG, {}};
    RunCase(kPlugin, c);
}

TEST(EhwaUps, WritesGoWithoutAnswer) {
    const Case cases[] = {
        {"5 sent, nothing awaited", WriteWord(2, 0, 0, "5"), {{Request("025")}}, PROTOCOL_OK, {}},
        {"bit write 0", WriteBit(2, 0, 1, "0"), {{Request("020")}}, PROTOCOL_OK, {}},
        {"1 is no command", WriteWord(2, 0, 0, "1"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Available Command = 0, 2, 3, 4, 5, 6, 7, 8, 9"},
        {"empty command", WriteBit(2, 0, 0, ""), {}, PROTOCOL_DRIVER_ERROR, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(EhwaUps, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(7).Type("G").Start(0x1F, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "EHWA UPS");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (EHWA UPS)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].text, "  7");
    EXPECT_EQ(row.Calls()[2].text, " 31");
    EXPECT_EQ(row.Calls()[2].x, 15 * 9);  // unit 9: half the height plus the leading
    EXPECT_EQ(row.Calls()[4].x, 33 * 9);
}

}  // namespace
