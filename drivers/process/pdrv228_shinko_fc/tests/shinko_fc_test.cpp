// SHINKO FC (pdrv228): reads of a memory number and data item into the method's memory, the
// answer checks in their order with their texts, NAK texts, sets with their value field, and the
// station and memory numbers the frame cannot carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv228";

// The body's bytes (hex, with quoted text) followed by the SUM: the two's complement of their
// 8-bit sum as two hexadecimal characters.
std::string Summed(const std::string& head, const std::string& body) {
    const Bytes b = Hex(body);
    unsigned s = 0;
    for (uint8_t c : b) s += c;
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
    return head + " " + body + " '" + sum + "' 03";
}

TEST(Pdrv228, Reads) {
    const Method one = Method().Station(1).Type("0").Start(1).Buffer(10).Data(DATA_TYPE_DWORD);
    const std::string q = "02 21 20 20 '0001' 'DE' 03";
    const Case cases[] = {
        {.name = "the request as the manual gives it; 250 into the method's memory",
         .call = one,
         .exchanges = {{q, {Summed("06", "21 20 20 '000100FA'")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_DWORD, 10, {250}),
         .lineEnds = "SR"},
        {"stored unsigned; memory 7, item FFFF", Method().Station(94).Type("7").Start(0xFFFF).Buffer(2),
         {{Summed("02", "7E 27 20 'FFFF'"), {Summed("06", "7E 27 20 'FFFFFFFE'")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 2, {65534})},
        {"a NAK", one, {{q, {"15 21 '3' 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Outside the Setting Range. Error Code = 33"},
        {"a NAK with a new code", one, {{q, {"15 21 '9' 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "New Error Code. Error Code = 39"},
        {"neither ACK nor NAK", one, {{q, {Summed("07", "21 20 20 '000100FA'")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received ACK Code Error. Recv Start Code = 07, Need Code = 06"},
        {"another station", one, {{q, {Summed("06", "22 20 20 '000100FA'")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station Code Error. Recv Station = 2, Need Station = 1"},
        {"a set answer to a read", one, {{q, {Summed("06", "21 20 'P' '000100FA'")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Command Code Error. Recv Command = 50, Need Command = 20"},
        {"another memory", one, {{q, {Summed("06", "21 21 20 '000100FA'")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Memory Number Error. Recv Memory No = 1, Need Memory No = 0"},
        {"another item", one, {{q, {Summed("06", "21 20 20 '000200FA'")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Data Item Address Error. Recv Address = 0002, Need Address = 0001"},
        {"a bad SUM", one, {{q, {"06 21 20 20 '000100FA' '00' 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received SUM Error. Recv SUM = 00, Need SUM = F7"},
        // Its checks pass, but its value would be taken from past the ETX.
        {"an answer without its value", one, {{q, {Summed("06", "21 20 20 '0001'")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Data Size Error. Recv Size = 11, Need Size = 15"},
        {"station 95 is refused unsent", Method().Station(95).Type("0").Start(1), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 95, Need 0 ~ 94"},
        {"memory 8 is refused unsent", Method().Station(1).Type("8").Start(1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Memory Number Range Error. Memory No = 8, Need 0 ~ 7"},
        {"silence", one, {{q}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", one, {{q, {"06 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv228, Writes) {
    const Case cases[] = {
        {"-1 goes as FFFF; only address, ETX and SUM are checked", WriteWord(1, 0x12, -1, "3"),
         {{Summed("02", "21 23 'P' '0012FFFF'"), {Summed("06", "21 29 'X' '9999'")}}}, PROTOCOL_OK, {}},
        {"a bit write", WriteBit(2, 0x10005, 1, ""), {{Summed("02", "22 20 'P' '00050001'"), {Summed("06", "22")}}},
         PROTOCOL_OK, {}},
        {"a NAK", WriteWord(1, 1, 5, "0"), {{Summed("02", "21 20 'P' '00010005'"), {"15 21 '5' 03"}}},
         PROTOCOL_DRIVER_ERROR, {}, "During Setting Mode by Keypad Operation. Error Code = 35"},
        {"silence", WriteWord(1, 1, 5, "0"), {{Summed("02", "21 20 'P' '00010005'")}}, PROTOCOL_TIMEOUT, {}},
        {"memory 9 is refused unsent", WriteWord(1, 1, 5, "9"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Memory Number Range Error. Memory No = 9, Need 0 ~ 7"},
        {"station 200 is refused unsent", WriteWord(200, 1, 5, "0"), {}, PROTOCOL_BAD_STATION, {}},
        {"a value that is no number is refused unsent", WriteWord(1, 1, std::nan(""), "0"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"+inf too", WriteWord(1, 1, HUGE_VAL, "0"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv228, DwordRowsAreDrawnFurtherRight) {
    KitPort port;
    const int word = port.AddMethod(Method().Station(1, "1").Type("0").Start(0x1F, true).Buffer(10).Size(1));
    const int dword = port.AddMethod(Method().Station(1).Data(DATA_TYPE_DWORD));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw a, b;
    driver.DrawMethod(a, word);
    driver.DrawMethod(b, dword);
    ASSERT_FALSE(a.Calls().empty());
    ASSERT_FALSE(b.Calls().empty());
    EXPECT_EQ(b.Calls().front().rect.left - a.Calls().front().rect.left, 6 * 9);  // six units of 9 pixels
    ASSERT_EQ(a.Calls().size(), 5u);
    const char* texts[] = {"1", "0", " 1Fh", " 10", "  1"};  // the start address written in hexadecimal
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Calls()[i].text, texts[i]);
    EXPECT_EQ(a.Calls()[4].rect.left, (12 * 4 + 2) * 9);  // the read size from 2 to 30 units past column 4
    EXPECT_EQ(a.Calls()[4].rect.right, (12 * 4 + 30) * 9);
}

}  // namespace
