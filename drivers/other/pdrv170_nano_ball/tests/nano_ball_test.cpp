// Nano Ball System (pdrv170): the read request and its BCC characters, the answer checks in their
// order, the option fields, and writes that send one frame and pause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv170";

uint8_t XorOf(const std::string& s) {
    uint8_t x = 0;
    for (unsigned char c : s) x ^= c;
    return x;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A read request: the BCC as two characters '0' + nibble.
std::string ReadRequest(const std::string& body) {
    const uint8_t x = XorOf(body);
    return Quoted(body + static_cast<char>('0' + x / 16) + static_cast<char>('0' + x % 16)) + " 0D";
}

// An answer of 33 bytes; `spoil` changes the BCC's second character.
std::string Answer(const std::string& body, bool spoil = false) {
    const uint8_t x = XorOf(body);
    std::string s = body + static_cast<char>('0' + x / 16) + static_cast<char>('0' + (x % 16) + (spoil ? 1 : 0));
    return Quoted(s) + " 0D";
}

Stores Six(std::initializer_list<double> v) { return Numbers(10, v, kWordDwordFloat); }

TEST(NanoBall, Reads) {
    const Method m = Method().Station(5).Type("10").Start(15).Buffer(10);
    const std::string request = ReadRequest("%05#RDD0611006115");
    const std::string good = "%05$RD000100020003000400059999";
    const Case cases[] = {
        {"six values", m, {{request, {Answer(good)}}}, PROTOCOL_OK, Six({1, 2, 3, 4, 5, 9999})},
        {"in pieces after noise", m,
         {{request, {"0D 41 '%05$RD0001000200'", "'03000400059999'", "'" + Answer(good).substr(good.size() + 1)}}},
         PROTOCOL_OK, Six({1, 2, 3, 4, 5, 9999})},
        {"32 bytes", m, {{request, {Quoted(good.substr(0, 29)) + " 30 30 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size = 33, Received= 32"},
        {"34 bytes", m, {{request, {Quoted(good + "0") + " 30 30 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size = 33, Received= 34"},
        {"another ID", m, {{request, {Answer("%06$RD000100020003000400059999")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Destination ID Error. Need ID = 5, Received ID = 6"},
        {"header", m, {{request, {Answer("%05#RD000100020003000400059999")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Header 4 Code Error. Need Header 4 = $, Received= #"},
        {"status 1", m, {{request, {Answer("%05$WD000100020003000400059999")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Status 1 Code Error. Need Status 1 = R, Received= W"},
        {"status 2", m, {{request, {Answer("%05$RX000100020003000400059999")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Status 2 Code Error. Need Status 2 = D, Received= X"},
        {"a wrong BCC", m, {{request, {Answer(good, true)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Bcc Code Error. Need Bcc Code = 13h, Received Bcc Code = 14h"},
        {.name = "a wrong BCC passes with the check off",
         .call = m,
         .exchanges = {{request, {Answer(good, true)}}},
         .result = PROTOCOL_OK,
         .stores = Six({1, 2, 3, 4, 5, 9999}),
         .option = "50,0"},
        {.name = "a second option field that is no number turns the check off",
         .call = m,
         .exchanges = {{request, {Answer(good, true)}}},
         .result = PROTOCOL_OK,
         .stores = Six({1, 2, 3, 4, 5, 9999}),
         .option = "50,x"},
        {.name = "an option without a second field keeps the check",
         .call = m,
         .exchanges = {{request, {Answer(good, true)}}},
         .result = PROTOCOL_REPLY_REJECTED,
         .option = "50,"},
        // The ID is the station's low 8 bits: station 261 is ID 5.
        {"station 261 is ID 5", Method().Station(261).Type("10").Start(15).Buffer(10), {{request, {Answer(good)}}},
         PROTOCOL_OK, Six({1, 2, 3, 4, 5, 9999})},
        // ID 105 would ask unit 05 and take its answer as its own.
        {"an ID past 99 is refused unsent", Method().Station(105).Type("10").Start(15).Buffer(10), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 105, Need 0 ~ 99"},
        {"station 356 is ID 100: refused unsent", Method().Station(356).Type("10").Start(15).Buffer(10), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 100, Need 0 ~ 99"},
        {"silence", m, {{request}}, PROTOCOL_TIMEOUT},
        {"receive area full", m, {{request, {"'%' " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
        {"a negative first register is refused unsent", Method().Station(5).Type("-3").Start(15).Buffer(10), {},
         PROTOCOL_BAD_ADDRESS, {}, "Register Number Error. Register = -3, Need 06100 ~ 06199"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(NanoBall, ReadBccCharactersAboveNine) {
    // ID 9, registers 06100..06101: the XOR is 5Ch, sent as '5' and '<'.
    std::string body = "%09#RDD0610006101";
    ASSERT_EQ(XorOf(body), 0x5C) << "the fixture's premise";
    RunCase(kPlugin, {"5<", Method().Station(9).Type("0").Start(1).Buffer(10),
                      {{Quoted(body + "5<") + " 0D"}}, PROTOCOL_TIMEOUT});
}

std::string WriteFrame(const std::string& body) {
    char bcc[3];
    std::snprintf(bcc, sizeof bcc, "%02X", XorOf(body));
    return Quoted(body + bcc) + " 0D";
}

TEST(NanoBall, Writes) {
    const Case cases[] = {
        {"a word value keeps its last four digits", WriteWord(5, 0x12, 76543, "10"),
         {{WriteFrame("%05#WDD06110061126543")}}, PROTOCOL_OK},
        {"a bit to station 261, ID 5", WriteBit(261, 0x7, 1, "300"), {{WriteFrame("%05#WDD06144061070001")}},
         PROTOCOL_OK},
        {"a bit to ID 105 is refused unsent", WriteBit(105, 0x7, 1, "300"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 105, Need 0 ~ 99"},
        {"a word to ID 100 is refused unsent", WriteWord(100, 0x12, 1, "10"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 100, Need 0 ~ 99"},
        {"NaN is refused unsent", WriteWord(5, 0x12, std::nan(""), "10"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Value Error. Value = nan, Need 0 ~ 9999"},
        {"infinity is refused unsent", WriteWord(5, 0x12, HUGE_VAL, "10"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Value Error. Value = inf, Need 0 ~ 9999"},
        {"a bit value is sent as the number it is", WriteBit(5, 0x7, 5, "10"),
         {{WriteFrame("%05#WDD06110061070005")}}, PROTOCOL_OK},
        {"a negative value is refused unsent", WriteWord(5, 0x12, -1, "10"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Value Error. Value = -1, Need 0 ~ 9999"},
        {"an address with a digit A-F is refused unsent", WriteWord(5, 0x1A, 1, "10"), {}, PROTOCOL_BAD_ADDRESS},
        // All the address's digits: register 10134, whose last two digits are 34.
        {"address 10134h names register digits 34", WriteWord(5, 0x10134, 2, "10"),
         {{WriteFrame("%05#WDD06110061340002")}}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(NanoBall, WritePauseByOption) {
    // An empty or non-numeric first field is a pause of 0; a negative one keeps 50, as above 3000.
    for (auto [option, pause] : {std::pair{"", 50u}, {"200", 200u}, {"5000", 50u}, {"3000,1", 3000u}, {",1", 0u},
                                 {"x", 0u}, {"-5", 50u}}) {
        plat::ScopedFakeClock clock;
        KitPort port;
        DriverUnderTest driver(kPlugin, port, {.optionText = option});
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(WriteFrame("%05#WDD06110061120001")));
        const uint32_t before = clock->Tick();
        EXPECT_EQ(driver.WriteWord(5, 0x12, 1, "10"), PROTOCOL_OK) << option;
        EXPECT_EQ(clock->Tick() - before, pause) << option;
        EXPECT_TRUE(port.Device().Done()) << option;
    }
}

TEST(NanoBall, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"Nano Ball System", 7,
                             {"Station( ID No ),", "Command 1,", "Command 2,", "buf address,", "read size(HYDRAN 201Ti)"},
                             56, 106, 56, 106});
    // The row is drawn in the same columns as the captions.
    ExpectRowInCaptionCells(kPlugin);
}

}  // namespace
