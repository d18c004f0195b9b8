// CORELEX PAN controller (pdrv181): requests in code symbols with their CRC, answers decoded with
// one wrong bit a symbol corrected, the answer checks, and the switch, reset and fetch writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv181";
const uint8_t kSymbols[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                              0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};

uint16_t Arc(const Bytes& b) {
    uint16_t c = 0;
    for (uint8_t x : b) {
        c ^= x;
        for (int i = 0; i < 8; ++i) c = (c & 1) ? static_cast<uint16_t>(c >> 1 ^ 0xA001) : static_cast<uint16_t>(c >> 1);
    }
    return c;
}

// AAh, the payload and its CRC as symbols, FAh.
Bytes Coded(Bytes payload) {
    const uint16_t crc = Arc(payload);
    payload.push_back(static_cast<uint8_t>(crc >> 8));
    payload.push_back(static_cast<uint8_t>(crc));
    Bytes out{0xAA};
    for (uint8_t b : payload) {
        out.push_back(kSymbols[b >> 4]);
        out.push_back(kSymbols[b & 0x0F]);
    }
    out.push_back(0xFA);
    return out;
}

std::string Request(uint8_t id, uint8_t command) {
    Bytes b(5, 0xFF);
    const Bytes c = Coded({id, command});
    b.insert(b.end(), c.begin(), c.end());
    b.push_back(0xFF);
    return ToHex(b);
}

std::string Answer(uint8_t id, uint16_t value) {
    return ToHex(Coded({id, 0x50, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}));
}

// The answer with one symbol byte changed.
std::string Spoilt(uint8_t id, uint16_t value, size_t at, uint8_t mask) {
    Bytes b = Coded({id, 0x50, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    b[at] ^= mask;
    return ToHex(b);
}

// The answer with the low nibble of its CRC's low byte replaced by another valid symbol.
std::string WrongCrc(uint8_t id, uint16_t value) {
    Bytes b = Coded({id, 0x50, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    b[12] = b[12] == kSymbols[0] ? kSymbols[1] : kSymbols[0];
    return ToHex(b);
}

Method Unit(int id, const char* type) { return Method().Station(id).Type(type).Buffer(10); }
std::vector<StoreExpect> Word(int32_t cell, double v) { return Values(DATA_TYPE_WORD, cell, {v}); }

TEST(PanController, Reads) {
    ASSERT_EQ(Request(1, 3), "FF FF FF FF FF AA 15 02 15 5E C7 02 64 02 FA FF");
    const std::string answer = Answer(1, 0x1234);
    const Case cases[] = {
        // The answer as received ends one line, its decoded bytes another.
        {.name = "status",
         .call = Unit(1, "STS"),
         .exchanges = {{Request(1, 3), {answer}}},
         .result = PROTOCOL_OK,
         .stores = Word(10, 0x1234),
         .lineEnds = "SRR"},
        {"current in lower case after noise", Unit(1, "current"), {{Request(1, 4), {"FF 00 " + Answer(1, 7)}}},
         PROTOCOL_OK, Word(10, 7)},
        {"voltage and power", Unit(2, "VOL"), {{Request(2, 5), {Answer(2, 230)}}}, PROTOCOL_OK, Word(10, 230)},
        {"another text asks the status", Unit(1, "xyz"), {{Request(1, 3), {answer}}}, PROTOCOL_OK, Word(10, 0x1234)},
        {"a value into DWORD by the method's type", Unit(1, "POW").Data(DATA_TYPE_DWORD),
         {{Request(1, 6), {Answer(1, 0xFFFF)}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 10, {0xFFFF})},
        {"one wrong bit in a symbol is corrected", Unit(1, "STS"), {{Request(1, 3), {Spoilt(1, 0x1234, 1, 0x02)}}},
         PROTOCOL_OK, Word(10, 0x1234)},
        {"two wrong bits", Unit(1, "STS"), {{Request(1, 3), {Spoilt(1, 0x1234, 1, 0x06)}}}, PROTOCOL_CODE_BAD},
        {"another unit", Unit(1, "STS"), {{Request(1, 3), {Answer(2, 5)}}}, PROTOCOL_CODE_BAD},
        {"a wrong CRC", Unit(1, "STS"), {{Request(1, 3), {WrongCrc(1, 0x1234)}}},
         PROTOCOL_CODE_BAD},
        {"no answer mark", Unit(1, "STS"), {{Request(1, 3), {ToHex(Coded({1, 0x51, 0, 5}))}}}, PROTOCOL_CODE_BAD},
        {"an answer too short for its value is not read past", Unit(1, "STS"),
         {{Request(1, 3), {ToHex(Coded({1, 0x50}))}}}, PROTOCOL_CODE_BAD},
        {"in pieces", Unit(1, "STS"), {{Request(1, 3), {answer.substr(0, 11), answer.substr(11)}}}, PROTOCOL_OK,
         Word(10, 0x1234)},
        {"silence", Unit(1, "STS"), {{Request(1, 3)}}, PROTOCOL_TIMEOUT},
        {"noise without an AAh fills the area", Unit(1, "STS"), {{Request(1, 3), {Repeat(0xFF, 1024)}}},
         PROTOCOL_SIZE_TOO_BIG},
        {"noise up to the area's last byte, then the answer", Unit(1, "STS"),
         {{Request(1, 3), {Repeat(0xFA, 1023), answer}}}, PROTOCOL_OK, Word(10, 0x1234)},
        {"no end byte fills the area", Unit(1, "STS"), {{Request(1, 3), {"AA " + Repeat(0x15, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PanController, Writes) {
    const Case cases[] = {
        {"reset is not answered", WriteWord(1, 0, 0, "reset"), {{Request(1, 7)}}, PROTOCOL_OK},
        {"RST", WriteWord(1, 0, 0, "RST"), {{Request(1, 7)}}, PROTOCOL_OK},
        {"on by a value other than 0", WriteWord(1, 0, 5, ""), {{Request(1, 1), {Answer(1, 1)}}}, PROTOCOL_OK},
        {"off by 0", WriteWord(1, 0, 0, ""), {{Request(1, 2), {Answer(1, 0)}}}, PROTOCOL_OK},
        {"a bit write of 1 switches on", WriteBit(1, 0, 1, "ON"), {{Request(1, 1), {Answer(1, 1)}}}, PROTOCOL_OK},
        {"VOL fetched into WORD cell 10", WriteWord(1, 0x10, 0, "VOL"), {{Request(1, 5), {Answer(1, 231)}}},
         PROTOCOL_OK, Word(10, 231)},
        {"a refused answer stores nothing", WriteWord(1, 0x10, 0, "CUR"), {{Request(1, 4), {Answer(3, 1)}}},
         PROTOCOL_CODE_BAD},
        {"silence", WriteWord(1, 0, 1, ""), {{Request(1, 1)}}, PROTOCOL_TIMEOUT},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x1A, 0, "VOL"), {}, PROTOCOL_BAD_ADDRESS},
        // Switching and reset store nothing and do not use the address.
        {"reset to address 1Ah is sent", WriteWord(1, 0x1A, 0, "RST"), {{Request(1, 7)}}, PROTOCOL_OK},
        {"on to address 1Ah is sent", WriteBit(1, 0x1A, 1, ""), {{Request(1, 1), {Answer(1, 1)}}}, PROTOCOL_OK},
        // All the address's digits: cell 10010.
        {.name = "VOL fetched to 10010h goes to WORD cell 10010",
         .call = WriteWord(1, 0x10010, 0, "VOL"),
         .exchanges = {{Request(1, 5), {Answer(1, 231)}}},
         .result = PROTOCOL_OK,
         .stores = Word(10010, 231),
         .sizes = {.words = 10020}},
        // WORD cells are 16-bit numbers: cut, 70010 would store at cell 4474.
        {"VOL fetched to 70010h is refused unsent", WriteWord(1, 0x70010, 0, "VOL"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Write Address = 70010, Limit = 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PanController, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Unit(1, "STS"), "CORELEX PAN Controller", 7);
    ASSERT_EQ(look.title.size(), 1u);
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.row[1].text, "STS");
    // Station at 2 units, then 9, 23, 34 and 47; a start address written in hexadecimal so.
    const auto hex = other::test::LookOf(kPlugin, Unit(1, "STS").Start(0x1F, true).Size(1), "CORELEX PAN Controller", 7);
    ASSERT_EQ(hex.row.size(), 5u);
    const char* texts[] = {"  1", "STS", " 1Fh", " 10", "  1"};
    const int at[] = {2, 9, 23, 34, 47};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(hex.row[i].text, texts[i]) << i;
        EXPECT_EQ(hex.row[i].x, at[i] * 9) << i;
    }
}

}  // namespace
