// UPI RF COM units (pdrv174): the full and short status reads with their LRC, the reply checks in
// their order, the named fields into their cells, and the setting and status writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv174";

std::string Lrc(const std::string& s) {
    unsigned sum = 0;
    for (unsigned char c : s) sum += c;
    char t[3];
    std::snprintf(t, sizeof t, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return t;
}
// A request: "***" then the body and its LRC.
std::string Req(const std::string& body) { return "'***" + body + Lrc(body) + "' 0D"; }
// A reply: the body and its LRC.
std::string Rep(const std::string& body) { return "'" + body + Lrc(body) + "' 0D"; }

Stores Ns(int32_t first, std::initializer_list<double> v) { return Numbers(first, v, kWordDwordFloat); }

const std::string kFull = "007MCR1T112T223T334T44444C15555C26666V1777V2888XC1234XV2345AO3456H04567H15678I12F9";

TEST(UpiRf, Reads) {
    ASSERT_EQ(Lrc("007MC"), "D9") << "the fixture's premise";
    const Method full = Method().Station(7).Type("S").Buffer(10);
    const Method shortBlock = Method().Station(7).Type("x").Buffer(10);
    const Case cases[] = {
        {"the full block", full, {{Req("007S"), {Rep(kFull)}}}, PROTOCOL_OK,
         Ns(10, {1, 1, 12, 23, 34, 4444, 5555, 6666, 777, 888, 1234, 2345, 3456, 4567, 5678, 12, 9})},
        {"the short block, anything after H1 ignored, in pieces after '#'", shortBlock,
         {{Req("007X"), {"'##007mV'", "'R0AO0001h00002H10003ZZ" + Lrc("007mVR0AO0001h00002H10003ZZ") + "' 0D"}}},
         PROTOCOL_OK, Ns(10, {0, 0, 1, 2, 3})},
        {"another station", full, {{Req("007S"), {Rep("008MC")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Station Error. Read Station = 8, Need Station = 7"},
        {"a wrong LRC", full, {{Req("007S"), {"'007MC00' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Check Summ Error. Read Sum = 00, Need Sum = " + Lrc("007MC")},
        {"a field name out of place stores the fields before it", shortBlock, {{Req("007X"), {Rep("007MCR1H00001")}}},
         PROTOCOL_DRIVER_ERROR, Ns(10, {1, 1}), "Read Command Data Field Error. Need Command = AO"},
        {"a value cut by the LRC is not read", shortBlock, {{Req("007X"), {Rep("007MCR1AO12")}}}, PROTOCOL_DRIVER_ERROR,
         Ns(10, {1, 1}), "Read Command Data Field Error. Need Command = AO"},
        {"a frame too short for station and LRC", full, {{Req("007S"), {"'07' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Data Size Error. Read Size = 3, Need Size >= 6"},
        {"silence", full, {{Req("007S")}}, PROTOCOL_TIMEOUT},
        {"receive area full", full, {{Req("007S"), {Repeat('1', 1024)}}}, PROTOCOL_SIZE_TOO_BIG},
        {"a lower-case LRC letter counts 0", full, {{Req("007S"), {"'007MCd9' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Check Summ Error. Read Sum = 09, Need Sum = D9"},
        // The unit serves 0 to 255 and answers with the station's low 8 bits: 300 could never pass.
        {"station 300 is refused unsent", Method().Station(300).Type("S").Buffer(10), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 300, Need 0 ~ 255"},
        {"station 256 is refused unsent", Method().Station(256).Type("x").Buffer(10), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
        {"a station past three digits is refused unsent", Method().Station(1000).Type("S").Buffer(10), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 1000, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(UpiRf, Writes) {
    const Case cases[] = {
        {"T4 with its four digits", WriteWord(7, 0x1, 12, "T4"), {{Req("007T40012")}}, PROTOCOL_OK},
        {"XC is a setting", WriteWord(7, 0x1, 5, "xc"), {{Req("007XC0005")}}, PROTOCOL_OK},
        {"M by a bit", WriteBit(7, 0x1, 1, "M"), {{Req("007MC")}}, PROTOCOL_OK},
        {"M off", WriteWord(7, 0x1, 0, "M"), {{Req("007MV")}}, PROTOCOL_OK},
        {"a setting to station 300 is refused unsent", WriteWord(300, 0x1, 1, "F"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 300, Need 0 ~ 255"},
        {"a status write to station 256 is refused unsent", WriteWord(256, 0x20, 0, "S"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
        {"a bit to station 65543 is refused unsent, not sent to 7", WriteBit(65543, 0x1, 1, "M"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 65543, Need 0 ~ 255"},
        {"a NaN setting is refused unsent", WriteWord(7, 0x1, std::nan(""), "T4"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"a NaN M is refused unsent", WriteWord(7, 0x1, std::nan(""), "M"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"an infinite M is refused unsent", WriteWord(7, 0x1, -HUGE_VAL, "m"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"X1 reads the short block into the write address", WriteWord(7, 0x20, 0, "X1"),
         {{Req("007X"), {Rep("007MCR1AO0001H00002H10003")}}}, PROTOCOL_OK, Ns(20, {1, 1, 1, 2, 3})},
        {"S reads the full block; another station", WriteWord(7, 0x20, 0, "S"), {{Req("007S"), {Rep("009MC")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Station Error. Read Station = 9, Need Station = 7"},
        {"a status write's silence", WriteWord(7, 0x20, 0, "S"), {{Req("007S")}}, PROTOCOL_TIMEOUT},
        {"Q is refused unsent", WriteWord(7, 1, 1, "Q"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = S, X, M, R, T1, T2, T3, T4, C1, C2, V1, V2, XC, XV, AO, H0, H1, I, F"},
        {"a value past its digits is refused unsent", WriteWord(7, 1, 100, "T1"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. T1 = 100, Limit = 99"},
        {"a negative value is refused unsent", WriteWord(7, 1, -1, "AO"), {}, PROTOCOL_SIZE_TOO_BIG},
        // A setting does not use the address; a status write's address names its first cell.
        {"a setting to address 1Ah is sent", WriteWord(7, 0x1A, 12, "T4"), {{Req("007T40012")}}, PROTOCOL_OK},
        {"a status write to address 1Ah is refused unsent", WriteWord(7, 0x1A, 0, "X"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {.name = "a status write to 10002h stores from cell 10002",
         .call = WriteWord(7, 0x10002, 0, "X"),
         .exchanges = {{Req("007X"), {Rep("007MCR1AO0001H00002H10003")}}},
         .result = PROTOCOL_OK,
         .stores = Ns(10002, {1, 1, 1, 2, 3}),
         .sizes = {.words = 10010, .floats = 10010, .dwords = 10010}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(UpiRf, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"UPI RF COM", 7,
                             {"Station,", "Data Type,", "Start Address,", "buf address,", "read size (UPI RF COM)"},
                             53, 93, 53, 93});
    // The row is drawn in the same columns as the captions.
    ExpectRowInCaptionCells(kPlugin);
}

}  // namespace
