// GasDna IR-Series (pdrv190): item reads by keyword or code with their scaling into WORD, DWORD,
// FLOAT and DOUBLE, station nibbles past 9, the block check kept out of the control range,
// answers of other stations and items passed over, the answer checks, and the setting writes
// with their ranges, two's complement values and ACK.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv190";

// The tests' own block check: XOR, 80h added below 20h.
std::string WithBcc(const std::string& hex) {
    const Bytes b = Hex(hex);
    unsigned x = 0;
    for (uint8_t c : b) x ^= c;
    if (x < 0x20) x += 0x80;
    char t[16];
    std::snprintf(t, sizeof t, "%02X", x);
    return hex + " " + t;
}

std::string Read(const std::string& station, char item) {
    return WithBcc("02 '" + station + "R" + std::string(1, item) + "' 03");
}
std::string Answer(const std::string& station, char item, const std::string& value) {
    return WithBcc("02 '" + station + "' D2 '" + std::string(1, item) + value + "' 03");
}

std::vector<StoreExpect> Stored(int32_t cell, double v) {
    auto s = WordDwordFloat(cell, v);
    s.push_back({DATA_TYPE_DOUBLE, cell, v});
    return s;
}

TEST(Pdrv190, Reads) {
    const Method low = Method().Station(26).Type("low").Buffer(5);
    const Case cases[] = {
        {.name = "station 26 as 1 and colon, LOW in tenths",
         .call = low,
         .exchanges = {{"02 31 3A 52 34 03 6C", {Answer("1:", '4', "00?\?")}}},
         .result = PROTOCOL_OK,
         .stores = Stored(5, 25.5),
         .lineEnds = "SR"},
        {"HIGH -2 in tenths", Method().Station(26).Type("HIGH").Buffer(5),
         {{Read("1:", '5'), {Answer("1:", '5', "??\?>")}}}, PROTOCOL_OK, Stored(5, -0.2)},
        {"RADI in hundredths by its code", Method().Station(1).Type("2"), {{Read("01", '2'), {Answer("01", '2', "0100")}}},
         PROTOCOL_OK, Stored(0, 2.56)},
        {"ARM1 is not code A", Method().Station(1).Type("arm1"), {{Read("01", '7'), {Answer("01", '7', "0010")}}},
         PROTOCOL_OK, Stored(0, 1.6)},
        {"code a is RARM, unscaled; a block check of 12h goes as 92h", Method().Station(0).Type("a"),
         {{"02 30 30 52 41 03 92", {Answer("00", 'A', "0010")}}},
         PROTOCOL_OK, Stored(0, 16)},
        {"an unknown text reads TEMP", Method().Station(1).Type("xyz"), {{Read("01", '0'), {Answer("01", '0', "00;0")}}},
         PROTOCOL_OK, Stored(0, 17.6)},
        {"a value character out of range makes 0", Method().Station(1).Type("LASE"),
         {{Read("01", '3'), {Answer("01", '3', "00@0")}}}, PROTOCOL_OK, Stored(0, 0)},
        {"stray bytes, other stations and items passed over, pieces", low,
         {{Read("1:", '4'),
           {"41", Answer("1;", '4', "0001"), Answer("1:", '5', "0001"), "02 31 3A D2", Answer("1:", '4', "0002").substr(11)}}},
         PROTOCOL_OK, Stored(5, 0.2)},
        {"a bad block check", low, {{Read("1:", '4'), {"02 31 3A D2 34 30 30 30 31 03 00"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received bcc code Error. Needed Bcc = EDh, Received Bcc = 00h"},
        // Station, mark and item are right, but the value characters are missing.
        {"an answer without its value", low, {{Read("1:", '4'), {Answer("1:", '4', "")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received size too short. Needed size >= 11, Received size = 7."},
        {"silence", low, {{Read("1:", '4')}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", low, {{Read("1:", '4'), {"02 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

std::string Write(const std::string& station, char item, const std::string& value) {
    return WithBcc("02 '" + station + "W" + std::string(1, item) + value + "' 03");
}

TEST(Pdrv190, Writes) {
    const char* kRange = "Write value setting range error. Please input correct setting range.";
    const char* kItem = "Write command setting error. \nWrite command = RADI, LASE, LOW, HIGH, ATYPE, ARM1, ARM2, DARM, "
                        "RARM, CORR, STNO, BAUD, TRADI.";
    const Case cases[] = {
        {"HIGH -1.5 as FFF1h", WriteWord(1, 0, -1.5, "HIGH"), {{Write("01", '5', "??\?1"), {"06"}}}, PROTOCOL_OK, {}},
        {"RADI 327.67 goes as 32767", WriteWord(1, 0, 327.67, "radi"), {{Write("01", '2', "7?\??"), {"06"}}},
         PROTOCOL_OK, {}},
        {"other bytes before the ACK", WriteBit(1, 0, 1, "STNO"), {{Write("01", 'C', "0001"), {"15 15", "06"}}},
         PROTOCOL_OK, {}},
        {"a tenths value is truncated: LOW 1.25 goes as 12", WriteWord(1, 0, 1.25, "LOW"),
         {{Write("01", '4', "000<"), {"06"}}}, PROTOCOL_OK, {}},
        {"a negative tenths value: (v + 65536) x 10 truncated, LOW -1.24 as FFF3h", WriteWord(1, 0, -1.24, "LOW"),
         {{Write("01", '4', "??\?3"), {"06"}}}, PROTOCOL_OK, {}},
        {"a bit write sets 0 or 1", WriteBit(1, 0, 5, "LASE"), {{Write("01", '3', "0001"), {"06"}}}, PROTOCOL_OK, {}},
        {"a NAK is waited past", WriteWord(1, 0, 1, "BAUD"), {{Write("01", 'D', "0001"), {"15"}}}, PROTOCOL_TIMEOUT, {}},
        {"RADI 327.68", WriteWord(1, 0, 327.68, "RADI"), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"RADI below 0", WriteWord(1, 0, -0.001, "RADI"), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"LOW 3276.8", WriteWord(1, 0, 3276.8, "LOW"), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"LOW -3276.8", WriteWord(1, 0, -3276.8, "LOW"), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"LASE 32768", WriteWord(1, 0, 32768, "LASE"), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"LASE -1", WriteWord(1, 0, -1, "LASE"), {}, PROTOCOL_DRIVER_ERROR, {}, kRange},
        {"TEMP is not writable", WriteWord(1, 0, 1, "TEMP"), {}, PROTOCOL_DRIVER_ERROR, {}, kItem},
        {"code 1 is not writable", WriteWord(1, 0, 1, "1"), {}, PROTOCOL_DRIVER_ERROR, {}, kItem},
        {"an unknown item", WriteWord(1, 0, 1, "XYZ"), {}, PROTOCOL_DRIVER_ERROR, {}, kItem},
        {"a block write", WriteBlock(1, 0, Bytes{1, 2}, 1), {}, PROTOCOL_DRIVER_ERROR, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv190, TitleAndList) {
    cards::test::ExpectListLook(kPlugin, {"GasDna IR-Series", 9,
                                          {"Station,", "Command,", "Start Address,", "Buf address,",
                                           "Read Size(Gasdna IR-Series)"},
                                          51, 101, 55, 105});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
