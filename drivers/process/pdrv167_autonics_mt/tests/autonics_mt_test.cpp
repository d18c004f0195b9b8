// Autonics MT (pdrv167): reads with the CRC-8 or XOR check, the answer checks in their order,
// stray bytes before the ACK, and writes with their sign, decimals and refusals.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv167";

// Frames with the XOR check (option "1"): the request's covers all but its STX, the answer's
// all but ACK and STX.
std::string Request(const std::string& text) { return WithXor("02 '" + text + "' 03", 1); }
std::string Answer(const std::string& text) { return WithXor("06 02 '" + text + "' 03", 2); }

TEST(Pdrv167, Reads) {
    const Method p0 = Method().Station(1).Type("P0").Buffer(10);
    const std::string q = Request("01RXP0");
    const std::string good = Answer("01RDP0+0023452");
    const Case cases[] = {
        {.name = "CRC-8 by default: request and answer as the meter's manual gives them",
         .call = p0,
         .exchanges = {{"02 '01RXP0' 03 A8", {"06 02 '01RDP0+0023452' 03 76"}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 23.45),
         .lineEnds = "SR"},
        {.name = "XOR by option, stray bytes before the ACK, answer in pieces",
         .call = p0,
         .exchanges = {{q, {"41 15 " + good.substr(0, 20), good.substr(20)}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 23.45),
         .option = "1"},
        {.name = "a short type text asks P0; station 101 goes as 01; lower-case echo; decimals 7 count as 0",
         .call = Method().Station(101).Type("x").Buffer(2),
         .exchanges = {{q, {Answer("01rdp0-0000127")}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(2, -12),
         .option = "1"},
        {.name = "19 bytes", .call = p0, .exchanges = {{q, {Answer("01RDP0+00234521")}}},
         .result = PROTOCOL_DRIVER_ERROR, .errorText = "Received Data Size Too Short. Read Size = 19, Need Size >= 18",
         .option = "1"},
        {.name = "ACK, ETX and one byte end the answer: too short", .call = p0, .exchanges = {{q, {"06 03 41"}}},
         .result = PROTOCOL_DRIVER_ERROR, .errorText = "Received Data Size Too Short. Read Size = 03, Need Size >= 18",
         .option = "1"},
        {.name = "no STX", .call = p0, .exchanges = {{q, {WithXor("06 01 '01RDP0+0023452' 03", 2)}}},
         .result = PROTOCOL_DRIVER_ERROR, .errorText = "Received STX Code Error. Read Code = 01h, Need Code = 02h",
         .option = "1"},
        {.name = "another station", .call = p0, .exchanges = {{q, {Answer("02RDP0+0023452")}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Received Station( ID ) No Error. Read Station = 02, Need Station = 01", .option = "1"},
        {.name = "no D", .call = p0, .exchanges = {{q, {Answer("01RXP0+0023452")}}}, .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Received Header Data Code Error. Read Code = 58h, Need Code = 44h", .option = "1"},
        {.name = "other type letters", .call = p0, .exchanges = {{q, {Answer("01RDS1+0023452")}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Received Data Command Error. Read Command = S1, Need Code = P0", .option = "1"},
        {.name = "a bad check byte", .call = p0, .exchanges = {{"02 '01RXP0' 03 A8", {"06 02 '01RDP0+0023452' 03 00"}}},
         .result = PROTOCOL_DRIVER_ERROR, .errorText = "Received Check Crc Error. Read Crc = 00h, Need Crc = 76h"},
        {"silence", p0, {{"02 '01RXP0' 03 A8"}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", p0, {{"02 '01RXP0' 03 A8", {"06 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv167, Writes) {
    const Case cases[] = {
        {"-1.5 with one decimal, CRC-8", WriteWord(2, 0, -1.5, "S1", 1),
         {{"02 '02WXS1-0000151' 03 A0", {"06 02 '02WDS1-0000151' 03 A4"}}}, PROTOCOL_OK, {}},
        {.name = "0 goes with +, decimals past 5 count as 0, a short text writes P0",
         .call = WriteWord(2, 0, 0, "S", 9),
         .exchanges = {{Request("02WXP0+0000000"), {Answer("02WDP0+0000000")}}},
         .result = PROTOCOL_OK,
         .option = "1"},
        {.name = "a bit write sends 1",
         .call = WriteBit(3, 5, 7, "A1"),
         .exchanges = {{Request("03WXA1+0000010"), {Answer("03WDA1+0000010")}}},
         .result = PROTOCOL_OK,
         .option = "1"},
        {.name = "an answer of another station",
         .call = WriteWord(3, 0, 1, "A1"),
         .exchanges = {{Request("03WXA1+0000010"), {Answer("04WDA1+0000010")}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Received Station( ID ) No Error. Read Station = 04, Need Station = 03",
         .option = "1"},
        {.name = "a write answer ends alike: ACK, ETX and one byte",
         .call = WriteWord(3, 0, 1, "A1"),
         .exchanges = {{Request("03WXA1+0000010"), {"06 03 41"}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Received Data Size Too Short. Read Size = 03, Need Size >= 18",
         .option = "1"},
        {.name = "silence", .call = WriteWord(3, 0, 1, "A1"), .exchanges = {{Request("03WXA1+0000010")}},
         .result = PROTOCOL_TIMEOUT, .option = "1"},
        {"a station the two digits cannot carry is refused unsent: 101 would reach meter 01",
         WriteWord(101, 0, 1, "A1"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 101, Need 0 ~ 99"},
        {.name = "the largest magnitude six digits carry",
         .call = WriteWord(3, 0, 99999.95, "A1", 1),
         .exchanges = {{Request("03WXA1+9999991"), {Answer("03WDA1+9999991")}}},
         .result = PROTOCOL_OK,
         .option = "1"},
        // Seven digits would push the decimals digit and ETX along: refused unsent.
        {"one more does not fit", WriteWord(3, 0, -100000, "A1", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = -100000 does not fit its field of 6 characters."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv167, MethodRow) { proc::testing::ExpectColumnRow(kPlugin, "P0", 15 + 15 + 12 + 14); }

}  // namespace
