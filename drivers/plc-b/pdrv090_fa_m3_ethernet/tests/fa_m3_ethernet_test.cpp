// FA-M3 binary commands over Ethernet (pdrv090) through the real plug-in: word and bit reads by
// keyword, the reply checks with the controller's end-code texts, the CPU option; word, bit and
// RESET writes, the bit of a word device read and written back, and the refusals of what cannot
// be written or carried.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv090";

Method Read(const char* type, int start, int size) { return Method().Station(1).Type(type).Start(start).Size(size); }

const std::string kWriteOk = "92 00 00 00";
const std::string kBitOk = "82 00 00 00";

TEST(FaM3Ethernet, WordReads) {
    const Case cases[] = {
        {"D 100 x 2 in pieces", Read("D", 100, 2), {{"11 01 00 08 00 04 00 00 00 64 00 02", {"91 00", "00 04 00 01", "FF FF"}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 65535})},
        {"X at 2 for 3: the words of X17 on", Read("X", 2, 3),
         {{"11 01 00 08 00 18 00 00 00 11 00 03", {"91 00 00 06 00 01 80 00 12 34"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 0x8000, 0x1234})},
        {"lower-case ti is TI in words", Read("ti", 1, 1), {{"11 01 00 08 00 14 00 00 00 01 00 01", {"91 00 00 02 00 09"}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"f is F", Read("f", 7, 1), {{"11 01 00 08 00 06 00 00 00 07 00 01", {"91 00 00 02 00 05"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"Tu matches nothing: D", Read("Tu", 7, 1), {{"11 01 00 08 00 04 00 00 00 07 00 01", {"91 00 00 02 00 05"}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"CU 0 reads from 1", Read("CU", 0, 1), {{"11 01 00 08 00 35 00 00 00 01 00 01", {"91 00 00 02 00 05"}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"a reply of more words than the method stores no more cells", Read("R", 1, 1),
         {{"11 01 00 08 00 12 00 00 00 01 00 01", {"91 00 00 04 00 05 00 06"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {.name = "CPU 3",
         .call = Read("W", 1, 1),
         .exchanges = {{"11 03 00 08 00 17 00 00 00 01 00 01", {"91 00 00 02 00 05"}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {5}),
         .option = "3"},
        {.name = "CPU 9 counts as 1",
         .call = Read("Z", 1, 1),
         .exchanges = {{"11 01 00 08 00 1A 00 00 00 01 00 01", {"91 00 00 02 00 05"}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {5}),
         .option = "9"},
        {"silence", Read("D", 1, 1), {{"11 01 00 08 00 04 00 00 00 01 00 01"}}, PROTOCOL_TIMEOUT},
        {"a body past the receive area", Read("D", 1, 1),
         {{"11 01 00 08 00 04 00 00 00 01 00 01", {"91 00 FF FF " + Repeat(0, 1020)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Ten devices a cell from N x 10 + 1: cell 0 bits 1..9, each further cell bits 0..9, and the last
// device read, bit 0 of the next decade, alone in the cell after them.
TEST(FaM3Ethernet, BitReads) {
    const std::string decades = "01 00 00 00 00 00 00 00 01  01 00 00 00 00 00 00 00 00 01  01";
    const Case cases[] = {
        {.name = "x at 20 for 2: the last byte in the cell after the range",
         .call = Read("x", 20, 2),
         .exchanges = {{"01 01 00 08 00 18 00 00 00 C9 00 14", {"81 00 00 14 " + decades}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {0x202, 0x201, 1}),
         .lineEnds = "SR"},
        {"cu at 0: all on", Read("cu", 0, 1), {{"01 01 00 08 00 35 00 00 00 01 00 0A", {"81 00 00 0A " + Repeat(1, 10)}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x3FE, 1})},
        {"a byte other than 01 is off", Read("m", 1, 1), {{"01 01 00 08 00 0D 00 00 00 0B 00 0A", {"81 00 00 0A " + Repeat(0x31, 10)}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0, 0})},
        {"a reply of more decades than asked", Read("y", 1, 1),
         {{"01 01 00 08 00 19 00 00 00 0B 00 0A", {"81 00 00 14 " + Repeat(1, 20)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x3FE, 1})},
        {"a reply short of a decade stores nothing", Read("e", 1, 2),
         {{"01 01 00 08 00 05 00 00 00 0B 00 14", {"81 00 00 05 " + Repeat(1, 5)}}}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FaM3Ethernet, ReplyChecks) {
    const std::string request = "11 01 00 08 00 04 00 00 00 01 00 01";
    const Case cases[] = {
        {"not the command + 80h", Read("D", 1, 1), {{request, {"92 00 00 02 00 05"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Start Code Error."},
        {"end code 05, detail 02", Read("D", 1, 1), {{request, {"91 05 00 01 02"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Data Count Out Of Range. Data Count = 1 ~ 64. Error Code = 05, 02"},
        {"end code without its detail byte", Read("D", 1, 1), {{request, {"91 03 00 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Device Name Does Not Exist. Error Code = 03, 00"},
        {"an unknown end code", Read("D", 1, 1), {{request, {"91 99 00 01 07"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown Error. Error Code = 99, 07"},
        {"end code F1", Read("D", 1, 1), {{request, {"91 F1 00 01 FF"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Internal Error. Error Code = F1, FF"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FaM3Ethernet, ReadsRefusedUnsent) {
    const Case cases[] = {
        {"a word reply past the receive area", Read("D", 1, 511), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 511, Limit = 510"},
        {"a bit reply past the receive area", Read("x", 1, 103), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 103, Limit = 102"},
        {"an address past four bytes", Read("X", 0x10000001, 1), {}, PROTOCOL_BAD_ADDRESS},
        {"a negative start", Read("D", -5, 1), {}, PROTOCOL_BAD_ADDRESS},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FaM3Ethernet, Writes) {
    const Case cases[] = {
        {"1000 to D 250", WriteWord(1, 0x250, 1000, "D"), {{"12 01 00 0A 00 04 00 00 00 FA 00 01 03 E8", {kWriteOk}}},
         PROTOCOL_OK},
        {"lower case, value cut to 16 bits", WriteWord(1, 0x100, 70000, "f"),
         {{"12 01 00 0A 00 06 00 00 00 64 00 01 11 70", {kWriteOk}}}, PROTOCOL_OK},
        {"an address past 16 bits is sent whole", WriteWord(1, 0x70000, 1, "D"),
         {{"12 01 00 0A 00 04 00 01 11 70 00 01 00 01", {kWriteOk}}}, PROTOCOL_OK},
        {"NaN has no 16 bits for D: refused unsent", WriteWord(1, 0x250, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"a word to Y 2 covers Y17 on", WriteWord(1, 2, 3, "Y"), {{"12 01 00 0A 00 19 00 00 00 11 00 01 00 03", {kWriteOk}}},
         PROTOCOL_OK},
        {"bit 1 to Y 201", WriteBit(1, 0x201, 1, "Y"), {{"02 01 00 09 00 19 00 00 00 C9 00 01 01", {kBitOk}}}, PROTOCOL_OK},
        {"bit 0 to tu 5", WriteBit(1, 5, 0, "tu"), {{"02 01 00 09 00 25 00 00 00 05 00 01 00", {kBitOk}}}, PROTOCOL_OK},
        {"bit 5 of D 100 cleared: read, then the word back", WriteBit(1, 0x1005, 0, "D"),
         {{"11 01 00 08 00 04 00 00 00 64 00 01", {"91 00 00 02 FF FF"}},
          {"12 01 00 0A 00 04 00 00 00 64 00 01 FF DF", {kWriteOk}}},
         PROTOCOL_OK},
        {"bit 15 of F 3 set", WriteBit(1, 0x3F, 1, "F"),
         {{"11 01 00 08 00 06 00 00 00 03 00 01", {"91 00 00 02 00 01"}},
          {"12 01 00 0A 00 06 00 00 00 03 00 01 80 01", {kWriteOk}}},
         PROTOCOL_OK},
        {"RESET answers at once", WriteWord(1, 0, 0, "reset"), {{"61 01 00 00"}}, PROTOCOL_OK},
        {.name = "RESET as a bit on CPU 2",
         .call = WriteBit(1, 0, 1, "RESET"),
         .exchanges = {{"61 02 00 00"}},
         .result = PROTOCOL_OK,
         .option = "2"},
        {"an answer with a body", WriteWord(1, 1, 1, "D"),
         {{"12 01 00 0A 00 04 00 00 00 01 00 01 00 01", {"92 00 00 01 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Receive Code Error."},
        {"a bit write answered as a word write", WriteBit(1, 1, 1, "M"),
         {{"02 01 00 09 00 0D 00 00 00 01 00 01 01", {kWriteOk}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Start Code Error."},
        {"an end code", WriteWord(1, 1, 1, "D"), {{"12 01 00 0A 00 04 00 00 00 01 00 01 00 01", {"92 04 00 01 00"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Value Outside The Setting Range. Error Code = 04, 00"},
        {"silence", WriteWord(1, 1, 1, "D"), {{"12 01 00 0A 00 04 00 00 00 01 00 01 00 01"}}, PROTOCOL_TIMEOUT},
        {"the read of a bit write fails: nothing written", WriteBit(1, 0x15, 1, "D"),
         {{"11 01 00 08 00 04 00 00 00 01 00 01", {"91 03 00 01 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Device Name Does Not Exist. Error Code = 03, 00"},
        {"the read of a bit write without its word: nothing written", WriteBit(1, 0x15, 1, "D"),
         {{"11 01 00 08 00 04 00 00 00 01 00 01", {"91 00 00 00"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Recv Size = 0, Need Size = 2"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FaM3Ethernet, WritesRefusedUnsent) {
    const char* device = "Write Device Error. Device = B, CI, CP, CU, D, F, E, I, L, M, R, TI, TP, TU, V, W, Y, Z";
    const Case cases[] = {
        {"X", WriteWord(1, 1, 1, "X"), {}, PROTOCOL_DRIVER_ERROR, {}, device},
        {"TS as a bit", WriteBit(1, 1, 1, "TS"), {}, PROTOCOL_DRIVER_ERROR, {}, device},
        {"CS", WriteWord(1, 1, 1, "cs"), {}, PROTOCOL_DRIVER_ERROR, {}, device},
        {"address 0", WriteWord(1, 0, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {}, "Write Address Error. Address = 1 ~  ."},
        {"bit address 0", WriteBit(1, 0, 1, "Y"), {}, PROTOCOL_DRIVER_ERROR, {}, "Write Address Error. Address = 1 ~  ."},
        {"word 0 of a bit write", WriteBit(1, 0x5, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Error. Address = 1 ~  ."},
        {"an address with a letter", WriteWord(1, 0x12A, 1, "D"), {}, PROTOCOL_BAD_ADDRESS},
        {"a bit address with a letter", WriteBit(1, 0x1B, 1, "Y"), {}, PROTOCOL_BAD_ADDRESS},
        {"a block: nothing is sent, nothing answered as written", WriteBlock(1, 1, Hex("00 01"), 1), {},
         PROTOCOL_DRIVER_ERROR},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FaM3Ethernet, StartZeroBecomesOneAndTheList) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("D").Start(0).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "YOKOGAWA FA-M3 Ethernet2");
    EXPECT_EQ(driver.MinorVersion(), 9);
    port.Device().Expect(Hex("11 01 00 08 00 04 00 00 00 01 00 02"));
    driver.Read(m);
    EXPECT_EQ(port.Record().readMethods[m].startAddress, 1);

    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m, 0, 0);
    ASSERT_EQ(draw.Calls().size(), 6u);
    EXPECT_EQ(draw.Calls()[0].text,
              "station,       read type,    address,   buf address,  read size (YOKOGAWA FA-M3 Ethernet)");
    const char* cells[] = {"  3", "D", "  1", " 10", "  2"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(draw.Calls()[i + 1].text, cells[i]);
}

}  // namespace
