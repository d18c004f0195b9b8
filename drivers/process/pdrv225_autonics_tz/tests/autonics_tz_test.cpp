// Autonics TZ/TZN (pdrv225): P0 and S0 reads with their value, decimals and text, stray bytes
// before the ACK, the answer checks in their order, an answer too short for its value, and S0
// writes with their station and range refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv225";

std::string Request(const std::string& text) { return WithXor("02 '" + text + "' 03"); }
std::string Answer(const std::string& text) { return WithXor("06 02 '" + text + "' 03"); }

std::vector<StoreExpect> Reading(int32_t cell, double value, const char* text) {
    auto s = WordDwordFloat(cell, value);
    s.push_back(StoreExpect{DATA_TYPE_STRING, cell, 0, text});
    return s;
}

TEST(Pdrv225, Reads) {
    const Method pv = Method().Station(1).Type("PV").Buffer(10);
    const std::string p0 = Request("01RXP0");
    const std::string whole = Answer("01RDP0 12340");
    const std::pair<std::string, std::string> pieces{whole.substr(0, whole.size() - 6), whole.substr(whole.size() - 5)};
    const Case cases[] = {
        {.name = "present value with one decimal",
         .call = pv,
         .exchanges = {{p0, {Answer("01RDP0+01231")}}},
         .result = PROTOCOL_OK,
         .stores = Reading(10, 12.3, "+0123"),
         .lineEnds = "SR"},
        {"s0 in lower case reads the setting", Method().Station(1).Type("s0").Buffer(3),
         {{Request("01RXS0"), {Answer("01rds0-00502")}}}, PROTOCOL_OK, Reading(3, -0.5, "-0050")},
        {"an empty type reads P0", Method().Station(1).Type("").Buffer(10), {{p0, {Answer("01RDP0 01230")}}},
         PROTOCOL_OK, Reading(10, 123, " 0123")},
        // The request carries the station's last two digits, the answer is held against its low 8
        // bits: 101 could never be answered, and 6405 would take controller 05's answer as its own.
        {"station 101 is refused unsent", Method().Station(101).Type(""), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 101, Need 0 ~ 99"},
        {"station 6405 is refused unsent", Method().Station(6405).Type("PV").Buffer(10), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 6405, Need 0 ~ 99"},
        {"station 99", Method().Station(99).Type("PV").Buffer(10), {{Request("99RXP0"), {Answer("99RDP0+01231")}}},
         PROTOCOL_OK, Reading(10, 12.3, "+0123")},
        {"stray bytes before the ACK and an answer in pieces", pv, {{p0, {"41 15", pieces.first, pieces.second}}},
         PROTOCOL_OK, Reading(10, 1234, " 1234")},
        {"a decimals digit that is no digit divides by nothing", pv, {{p0, {Answer("01RDP0-1234x")}}}, PROTOCOL_OK,
         Reading(10, -1234, "-1234")},
        {"ten bytes", pv, {{p0, {Answer("01RDP0")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Size is Too Short. Need Size >= 11, Received Size = 10"},
        {"no STX", pv, {{p0, {WithXor("06 01 '01RDP0+01231' 03")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Start STX Code Error. Need Code = STX(02h), Received Code = 01h"},
        {"another station", pv, {{p0, {Answer("02RDP0+01231")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station Error. Need Station = 01, Received Station = 02"},
        {"the station's two characters read as a decimal number", pv, {{p0, {Answer(" 1RDP0+01231")}}}, PROTOCOL_OK,
         Reading(10, 12.3, "+0123")},
        {"a write answer to a read", pv, {{p0, {Answer("01WDP0+01231")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Read Command Error. Need Command = RD, Received Command = WD"},
        {"another item", pv, {{p0, {Answer("01RDS0+01231")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Data Type Error. Need Type = P0, Received Type = S0"},
        {"a bad BCC", pv, {{p0, {"06 02 '01RDP0+01231' 03 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received BCC Data Error. Need BCC = 6A, Received BCC = 00"},
        // Its checks pass, but its value would be read from the ETX, the BCC and past them.
        {"an answer without its value", pv, {{p0, {Answer("01RDP0+")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Size is Too Short. Need Size >= 16, Received Size = 11"},
        {"silence", pv, {{p0}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", pv, {{p0, {"06 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv225, Writes) {
    const char* kStation = "Autonics TZ/TZN Series Station(address) Input Error. Station = 1 ~ 99.";
    const char* kRange = "Autonics TZ/TZN Series Setting Data Input Range Overflow. Range = -9999 ~ 9999.";
    const Case cases[] = {
        {"a negative setting truncated", WriteWord(5, 0, -12.7, ""),
         {{Request("05WXS0-0012"), {Answer("05WDS0-00120")}}}, PROTOCOL_OK, {}},
        {"a bit write sets 1", WriteBit(7, 3, 1, "x"), {{Request("07WXS0 0001"), {Answer("07WDS0 00010")}}},
         PROTOCOL_OK, {}},
        {"9999 and -9999 are the ends", WriteWord(99, 0, 9999.9, ""),
         {{Request("99WXS0 9999"), {Answer("99WDS0 99990")}}}, PROTOCOL_OK, {}},
        {"a read answer to a write", WriteWord(5, 0, 1, ""), {{Request("05WXS0 0001"), {Answer("05RDS0 00010")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Write Command Error. Need Command = WD, Received Command = RD"},
        {"silence", WriteWord(5, 0, 1, ""), {{Request("05WXS0 0001")}}, PROTOCOL_TIMEOUT, {}},
        {"10000", WriteWord(5, 0, 10000, ""), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"-10000", WriteWord(5, 0, -10000, ""), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"1e300", WriteWord(5, 0, 1e300, ""), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"not a number", WriteWord(5, 0, std::nan(""), ""), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"station 0", WriteWord(0, 0, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {}, kStation},
        {"station 100", WriteBit(100, 0, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {}, kStation},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv225, MethodRow) { proc::testing::ExpectColumnRow(kPlugin, "S0", 15 + 15 + 12 + 14); }

}  // namespace
