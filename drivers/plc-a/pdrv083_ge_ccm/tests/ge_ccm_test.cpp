// GE CCM (pdrv083) through the real plug-in: reads of word, byte and packed tables in blocks, the
// answer checks in their order (each closed with EOT), word and bit writes.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv083";

std::string Byte(uint8_t b) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", b);
    return t;
}

// SOH, the fourteen header characters, ETB and the XOR of the characters.
std::string Header(const std::string& fields) {
    uint8_t x = 0;
    for (char c : fields) x ^= static_cast<uint8_t>(c);
    return "01 '" + fields + "' 17 " + Byte(x);
}

// STX, the data, ETX (or ETB) and the XOR of the data.
std::string Block(const std::string& data, uint8_t end = 0x03) {
    uint8_t x = 0;
    for (uint8_t b : Hex(data)) x ^= b;
    return "02 " + data + " " + Byte(end) + " " + Byte(x);
}

std::string Repeated(int count, const char* bytes) {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(i ? " " : "") + bytes;
    return s;
}

// A whole read: enquiry to station 1, the header, one block, ACK / EOT, EOT.
std::vector<Exchange> Read(const std::string& header, const std::string& block) {
    return {{"4E 21 05", {"4E 21 06"}}, {Header(header), {"06", block}}, {"06", {"04"}}, {"04"}};
}

// A whole write to station 1: enquiry, header, data block, EOT.
std::vector<Exchange> Write(const std::string& header, const std::string& data) {
    return {{"4E 21 05", {"4E 21 06"}}, {Header(header), {"06"}}, {Block(data), {"06"}}, {"04"}};
}

std::vector<Exchange> Then(std::vector<Exchange> a, const std::vector<Exchange>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<StoreExpect> Join(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(GeCcm, Reads) {
    const Case cases[] = {
        {.name = "R: ten words from 100",
         .call = Method().Station(1).Type("R").Start(100).Size(10).Buffer(5),
         .exchanges = {{"4E 21 05", {"4E 21 06"}},
                       {"01 '0101006400145A' 17 73", {"06", Block("01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 FF FF")}},
                       {"06", {"04"}},
                       {"04"}},
         .stores = Values(DATA_TYPE_WORD, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535}),
         .results = {2, 2, 1},
         .lineEnds = "SRSRRSRS"},
        {.name = "point to point: ENQ alone, source ID 99",
         .call = Method().Station(1).Type("R").Size(1),
         .exchanges = {{"05", {"06"}}, {Header("01010000000263"), {"06", Block("34 12")}}, {"06", {"04"}}, {"04"}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {0x1234}),
         .option = "1,150"},
        {"I: a byte table", Method().Station(1).Type("I").Start(3).Size(2),
         Read("0102000300025A", Block("81 7F")), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x81, 0x7F})},
        {"AI: a word table of type 0", Method().Station(1).Type("AI").Size(1), Read("0100000000025A", Block("01 00")),
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"CS and DS", Method().Station(1).Type("DS").Size(1), Read("0109000000025A", Block("02 00")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {2})},
        {"a number names the memory type", Method().Station(1).Type("8").Size(1), Read("0108000000015A", Block("05")),
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"station 92 enquires as station 1", Method().Station(92).Type("Q").Size(1),
         Read("5C03000000015A", Block("01")), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {.name = "300 bytes in blocks of 256 and 44",
         .call = Method().Station(1).Type("Q").Size(300),
         .exchanges = {{"4E 21 05", {"4E 21 06"}},
                       {Header("01030000012C5A"), {"06", Block(Repeated(256, "01"), 0x17)}},
                       {"06", {Block(Repeated(44, "02"))}},
                       {"06", {"04"}},
                       {"04"}},
         .result = PROTOCOL_OK,
         .stores = Join(SameValues(DATA_TYPE_WORD, 0, 256, 1), SameValues(DATA_TYPE_WORD, 256, 44, 2))},
        {.name = "noise before N and before STX is dropped",
         .call = Method().Station(1).Type("R").Size(1),
         .exchanges = {{"4E 21 05", {"33 4E 21 06"}},
                       {Header("0101000000025A"), {"06", "FF " + Block("07 00")}},
                       {"06", {"04"}},
                       {"04"}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {7})},
        {"IX: ten points a cell, the carry in the cell after the method", Method().Station(1).Type("IX").Start(1).Size(1),
         Read("0102000100025A", Block("FF 03")), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x3FE, 1})},
        {"IX: a value whose bits the block does not hold is not stored", Method().Station(1).Type("IX").Start(4).Size(2),
         Read("0102000500035A", Block("FF FF FF")), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x3FE})},
        // Table letters match whatever their case.
        {"r: a word table", Method().Station(1).Type("r").Start(3).Size(2),
         Read("0101000300045A", Block("01 00 02 00")), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2})},
        {"ix: ten points a cell", Method().Station(1).Type("ix").Start(1).Size(1),
         Read("0102000100025A", Block("FF 03")), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x3FE, 1})},
        {"Ds: a word table of type 9", Method().Station(1).Type("Ds").Size(1), Read("0109000000025A", Block("02 00")),
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {2})},
        {"a block after the last one fills no cell past the method", Method().Station(1).Type("R").Size(1),
         {{"4E 21 05", {"4E 21 06"}},
          {Header("0101000000025A"), {"06", Block("01 00", 0x17)}},
          {"06", {Block("02 00")}},
          {"06", {"04"}},
          {"04"}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GeCcm, AnswerChecksCloseWithEot) {
    const Method r1 = Method().Station(1).Type("R").Size(1);
    const std::string h = Header("0101000000025A");
    const Case cases[] = {
        {"another station answers", r1, {{"4E 21 05", {"4E 22 06"}}, {"04"}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Station Code Error. Recv Station Code = 22"},
        {"neither ENQ nor ACK", r1, {{"4E 21 05", {"4E 21 15"}}, {"04"}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv ENQ/ACK Code Error. Recv ENQ/ACK Code = 15"},
        {"the header is not acknowledged", r1, {{"4E 21 05", {"4E 21 06"}}, {h, {"15"}}, {"04"}}, PROTOCOL_DRIVER_ERROR,
         {}, "Recv ACK Code Error. Recv ACK Code = 15"},
        {"LRC", r1, {{"4E 21 05", {"4E 21 06"}}, {h, {"06", "02 01 00 03 00"}}, {"04"}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv LRC Code Error. Recv LRC Code = 00, Need LRC Code = 01"},
        {"neither ETX nor ETB", r1, {{"4E 21 05", {"4E 21 06"}}, {h, {"06", "02 01 00 41 01"}}, {"04"}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv ETX/ETB Code Error. Recv ETX/ETB Code = 41"},
        {"no EOT at the end", r1, {{"4E 21 05", {"4E 21 06"}}, {h, {"06", Block("01 00")}}, {"06", {"06"}}, {"04"}},
         PROTOCOL_DRIVER_ERROR, Values(DATA_TYPE_WORD, 0, {1}), "Recv EOT Code Error. Recv EOT Code = 06"},
        {"silence", r1, {{"4E 21 05"}}, PROTOCOL_TIMEOUT},
        {"a memory type past two digits is refused unsent", Method().Station(1).Type("300").Size(1), {},
         PROTOCOL_BAD_ADDRESS, {}, "Memory Type Range Error. Memory Type = 300, Need 0 ~ 255"},
        {"a start past four digits is refused unsent", Method().Station(1).Type("R").Start(70000).Size(1), {},
         PROTOCOL_BAD_ADDRESS, {}, "Start Address Range Error. Address = 70000, Need 0 ~ 65535"},
        {"a word count past the length field is refused unsent", Method().Station(1).Type("R").Size(40000), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 40000, Limit = 32767"},
        {"a packed read past one block is refused unsent", Method().Station(1).Type("QX").Start(1).Size(300), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Packed Read Bytes = 377, Limit = 256"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GeCcm, Writes) {
    const std::vector<Exchange> readR5 =
        Read("0101000500025A", Block("00 80"));
    const Case cases[] = {
        {"300 to R 100",
         WriteWord(1, 0x100, 300, "R"),
         {{"4E 21 05", {"4E 21 06"}}, {"01 '0181006400025A' 17 7C", {"06"}}, {"02 2C 01 03 2D", {"06"}}, {"04"}},
         PROTOCOL_OK},
        {"I word 3: address 17, one byte", WriteWord(1, 0x3, 0x105, "I"), Write("0182001100015A", "05"), PROTOCOL_OK},
        {"NaN to R is refused unsent", WriteWord(1, 0x100, std::nan(""), "R"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"infinity to DS is refused unsent", WriteWord(1, 0x7, HUGE_VAL, "DS"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"Q, CS and DS word types", WriteWord(1, 0x7, 1, "DS"), Write("0189000700025A", "01 00"), PROTOCOL_OK},
        {"a number is the type plus 80h", WriteWord(1, 0x1, 1, "10"), Write("018A000100015A", "01"), PROTOCOL_OK},
        {"bit 17 of I set", WriteBit(1, 0x17, 1, "I"), Write("018D001100015A", "01"), PROTOCOL_OK},
        {"bit 17 of I cleared", WriteBit(1, 0x17, 0, "I"), Write("0191001100015A", "00"), PROTOCOL_OK},
        {"DT bits", WriteBit(1, 0x2, 1, "DT"), Write("0189000200015A", "01"), PROTOCOL_OK},
        {"300 to r 100: a word table in any case", WriteWord(1, 0x100, 300, "r"),
         {{"4E 21 05", {"4E 21 06"}}, {"01 '0181006400025A' 17 7C", {"06"}}, {"02 2C 01 03 2D", {"06"}}, {"04"}},
         PROTOCOL_OK},
        {"bit 17 of i set", WriteBit(1, 0x17, 1, "i"), Write("018D001100015A", "01"), PROTOCOL_OK},
        {"dt bits", WriteBit(1, 0x2, 1, "dt"), Write("0189000200015A", "01"), PROTOCOL_OK},
        {"bit 3 of R word 5: read, set, write", WriteBit(1, 0x53, 1, "R"),
         Then(readR5, Write("0181000500025A", "08 80")), PROTOCOL_OK},
        {"bit 15 of CS word 5 cleared", WriteBit(1, 0x5F, 0, "CS"),
         Then(Read("0106000500025A", Block("00 80")), Write("0186000500025A", "00 00")), PROTOCOL_OK},
        {"a failed read writes nothing", WriteBit(1, 0x53, 1, "R"),
         {{"4E 21 05", {"4E 21 06"}}, {Header("0101000500025A"), {"06", "02 00 80 03 00"}}, {"04"}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv LRC Code Error. Recv LRC Code = 00, Need LRC Code = 80"},
        {"no N in the answer", WriteWord(1, 0x100, 300, "R"), {{"4E 21 05", {"41 21 06"}}, {"04"}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv N Code Error. Recv Start Code = 41"},
        {"the data block is not acknowledged", WriteWord(1, 0x1, 1, "R"),
         {{"4E 21 05", {"4E 21 06"}}, {Header("0181000100025A"), {"06"}}, {Block("01 00"), {"15"}}, {"04"}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv ACK Code Error. Recv ACK Code = 15"},
        {"silence", WriteWord(1, 0x1, 1, "R"), {{"4E 21 05"}}, PROTOCOL_TIMEOUT},
        {"station 91 would be enquired as station 0", WriteWord(91, 0x1, 1, "R"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 91, Need 0 ~ 90"},
        {.name = "point to point takes any station of the header",
         .call = WriteWord(200, 0x1, 1, "R"),
         .exchanges = {{"05", {"06"}}, {Header("C881000100025A"), {"06"}}, {Block("01 00"), {"06"}}, {"04"}},
         .result = PROTOCOL_OK,
         .option = "1"},
        {.name = "point to point: station 256 refused",
         .call = WriteWord(256, 0x1, 1, "R"),
         .result = PROTOCOL_BAD_STATION,
         .errorText = "Station Number Range Error. Station = 256, Need 0 ~ 255",
         .option = "1"},
        {"R typed 10005: the whole address is read", WriteWord(1, 0x10005, 300, "R"),
         Write("0181271500025A", "2C 01"), PROTOCOL_OK},
        {"bit of I typed 10005", WriteBit(1, 0x10005, 1, "I"), Write("018D271500015A", "01"), PROTOCOL_OK},
        {"an address with a letter", WriteWord(1, 0x1A, 1, "R"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a byte address past the field", WriteWord(1, 0x9000, 1, "I"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 71993, Need 0 ~ 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GeCcm, StopCarriesAReadInProgressToItsEnd) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("R").Size(1));
    {
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        ScriptExchanges(port, Read("0101000000025A", Block("2A 00")));
        ASSERT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    }
    EXPECT_TRUE(port.Device().Done()) << ToHex(port.Device().Sent());
    EXPECT_EQ(port.Word(0), 42);
}

TEST(GeCcm, IsTheOldGenerationAndDrawsItsColumns) {
    plat::ScopedFakeClock clock;  // the stop reads the method on against this clock
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("R").Start(100).Buffer(10).Size(2).Data(DATA_TYPE_DWORD));
    const int hex = port.AddMethod(Method().Station(3).Type("R").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "GE CCM Serial");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Table().writeBlock, nullptr);

    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "Data Type,", "Read Address,", "buf address,", "read size (GE-CCM Serial)"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(title.Calls()[i].text, captions[i]);
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"3", "R", "100", " 10", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, texts[i]);
    // Unit 9: a DWORD row starts 6 units right, the last cell 2 units into its column.
    EXPECT_EQ(row.Calls()[0].rect.left, 6 * 9);
    EXPECT_EQ(row.Calls()[4].rect.left, (6 + 48 + 2) * 9);
    RecordingDraw hexRow;
    driver.DrawMethod(hexRow, hex, 0, 0);
    ASSERT_EQ(hexRow.Calls().size(), 5u);
    EXPECT_EQ(hexRow.Calls()[0].rect.left, 0);
    EXPECT_EQ(hexRow.Calls()[2].text, " 1Fh");
}

}  // namespace
