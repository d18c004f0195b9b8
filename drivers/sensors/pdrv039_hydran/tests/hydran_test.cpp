// HYDRAN 201Ti (pdrv039): hexadecimal records with their length, station and sum, the acknowledge
// code and values of an answer, and the bit and word writes with their value texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv039";

// A record of text after its station, as hexadecimal characters and CR; lengthDelta and sumDelta
// spoil its length byte and its sum.
std::string Record(int station, const std::string& text, int lengthDelta = 0, int sumDelta = 0) {
    std::string bytes;
    bytes += static_cast<char>(text.size() + 3 + lengthDelta);
    bytes += static_cast<char>(station);
    bytes += text;
    unsigned sum = 0;
    for (unsigned char c : bytes) sum += c;
    bytes += static_cast<char>(sum + sumDelta);
    std::string hex;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    return "'" + hex + "' 0D";
}

std::vector<StoreExpect> Stored(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    for (double v : values)
        for (auto& e : WordDwordFloat(a++, v)) s.push_back(e);
    return s;
}

TEST(Pdrv039, Reads) {
    const Method m = Method().Station(1).Type("").Start(3).Buffer(10);
    const std::string request = "'090120362C20332C0B' 0D";
    const Case cases[] = {
        {.name = "command 6 by default; the values after the acknowledge code",
         .call = m,
         .exchanges = {{request, {Record(1, "0,12.5,-3,400")}}},
         .result = PROTOCOL_OK,
         .stores = Stored(10, {12.5, -3, 400}),
         .lineEnds = "SR"},
        {"the type text is the command", Method().Station(1).Type("12").Start(300).Buffer(0),
         {{Record(1, " 12, 300,"), {Record(1, "0.0,7")}}}, PROTOCOL_OK, Stored(0, {7})},
        {"station 258 is 02h", Method().Station(258).Type("6").Start(3),
         {{Record(2, " 6, 3,"), {Record(2, "0,1")}}}, PROTOCOL_OK, Stored(0, {1})},
        {"only the acknowledge code stores nothing", m, {{request, {Record(1, "0")}}}, PROTOCOL_OK, {}},
        {"an empty text stores nothing", m, {{request, {Record(1, "")}}}, PROTOCOL_OK, {}},
        {"an acknowledge code other than 0", m, {{request, {Record(1, "3,1")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received ACK Field Code Error. Need ACK Code = 00h, Received ACK Code = 03h"},
        {"values past 200 text bytes are not read", m, {{request, {Record(1, "0," + std::string(196, ' ') + "1,2")}}},
         PROTOCOL_OK, Stored(10, {1})},
        {"a length that is not the record's", m, {{request, {Record(1, "0,1", 1)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size = 14, Received= 12"},
        {"another station", m, {{request, {Record(2, "0,1")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Destination Station Error. Need Station = 1, Received Station = 2"},
        {"a wrong sum", m, {{request, {Record(1, "0,1", 0, 1)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Bcc Code Error. Need Bcc Code = 94h, Received Bcc Code = 95h"},
        {"an answer in pieces", m, {{request, {"'0601'", "'302C'", "'399C' 0D"}}}, PROTOCOL_OK, Stored(10, {9})},
        {"a CR before the seventh character does not end the answer", m,
         {{request, {"'06' 0D '01302C3936' 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size = 12, Received= 13"},
        {"silence", m, {{request}}, PROTOCOL_TIMEOUT, {}},
        {"1024 characters without CR", m, {{request, {Repeat(0x30, 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv039, Writes) {
    const std::string ok = Record(1, "0");
    const Case cases[] = {
        {"a word with 2 places by default, command 5", WriteWord(1, 0x12, 12.5, ""),
         {{Record(1, " 5, 12, 12.50,"), {ok}}}, PROTOCOL_OK, {}},
        {"a word with the places of Extra2", WriteWord(1, 0x12, 12.5, "", 1),
         {{Record(1, " 5, 12, 12.5,"), {ok}}}, PROTOCOL_OK, {}},
        {"places above 5 are 2", WriteWord(1, 0x12, 1, "9", 6), {{Record(1, " 9, 12, 1.00,"), {ok}}}, PROTOCOL_OK,
         {}},
        {"a bit as a whole number, command 7", WriteBit(1, 0x12, 1, ""), {{Record(1, " 7, 12, 1,"), {ok}}},
         PROTOCOL_OK, {}},
        {"the command of Extra1, low 8 bits", WriteBit(1, 0x3, 0, "260"), {{Record(1, " 4, 3, 0,"), {ok}}},
         PROTOCOL_OK, {}},
        {"the answer's acknowledge code is not the write's", WriteWord(1, 0x1, 1, ""),
         {{Record(1, " 5, 1, 1.00,"), {Record(1, "3")}}}, PROTOCOL_OK, {}},
        {"a wrong sum", WriteWord(1, 0x1, 1, ""), {{Record(1, " 5, 1, 1.00,"), {Record(1, "0", 0, 1)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Bcc Code Error. Need Bcc Code = 35h, Received Bcc Code = 36h"},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 1, ""), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"the low 16 bits of the whole address: 70001h is data number 4465", WriteWord(1, 0x70001, 1, ""),
         {{Record(1, " 5, 4465, 1.00,"), {ok}}}, PROTOCOL_OK, {}},
        {"a value text past 20 characters", WriteWord(1, 0x1, 1e18, "", 5), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Error. Value = 1e+18 does not fit its field of 20 characters."},
        {"silence", WriteWord(1, 0x1, 1, ""), {{Record(1, " 5, 1, 1.00,")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv039, TitleGenerationAndList) {
    cards::test::ExpectListLook(kPlugin, {"HYDRAN 201Ti", 7,
                                          {"Station,", "Command No,", "Data No,", "buf address,",
                                           "read size(HYDRAN 201Ti)"},
                                          56, 106, 60, 110});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
