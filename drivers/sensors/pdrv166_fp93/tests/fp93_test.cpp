// FP-93 Flow Processor (pdrv166): data and configuration requests, the value types a, e, h and
// raw bytes into the method's memory, the sum or CRC-16/XMODEM check by option, the answer checks
// in their order, units and registers their fields cannot carry, and writes that fetch a register
// into the cell their second extra value names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

// Drives the pdrv166 plugin through scripted exchanges: a Case row gives the call, the request
// bytes expected, the answer pieces fed back, and the result, stores and error text that must
// follow. Answer builds a reply whose check value matches its text, so a row that needs a wrong
// one spells its bytes out. The read and write rows go through RunCase, while the last test binds
// the driver itself to look at its title and method row. A row with no exchange expects nothing to
// be sent, and a request without an answer plays a silent device.
const char* kPlugin = "pdrv166";

// Works bit by bit from the top bit, with start value 0 and polynomial 1021h; the mask drops what
// is shifted past 16 bits, as unsigned is wider. For the single byte 01h the register starts at
// 0100h, is 8000h after seven shifts, and the eighth leaves 1021h.
unsigned CrcXmodem(const std::string& s) {
    unsigned crc = 0;
    for (unsigned char c : s) {
        crc ^= c << 8;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
}

// ":" body, the check value's low byte in hexadecimal, CR LF; by sum unless crc.
std::string Answer(const std::string& body, bool crc = false) {
    // The colon is part of the checked text, and so is the blank at the end of a body. For
    // "007#05e1 " the bytes add up to 527 = 20Fh, which gives the 0F that the bad check value row
    // names as needed.
    const std::string text = ":" + body;
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char check[4];
    // Only the low byte is printed, by sum and by CRC alike: two digits and the closing NUL fit
    // check, where four digits would be cut.
    std::snprintf(check, sizeof check, "%02X", (crc ? CrcXmodem(text) : sum) & 0xFF);
    return "'" + text + check + "' 0D 0A";
}

TEST(Pdrv166, Reads) {
    const Method reg5 = Method().Station(7).Type("DATA").Start(5).Buffer(20).Data(DATA_TYPE_WORD);
    // A request is the unit in three digits, "#" and the register in two, ended by CR alone and
    // without a check value. A configuration request has "@" in place of "#" and names no
    // register.
    const std::string request = "':007#05' 0D";
    // In the row sent in pieces, substr(14) skips the opening quote and the 13 characters
    // ":007#05e1234 " already given, so the last piece is the check value with CR LF. The lone "F"
    // is expected as F000h: it counts as the first of four digits, not the last. The row without a
    // colon also carries a wrong check value (its sum ends in F6, it sends 00), so it passes only
    // while the colon is looked at before the check value.
    const Case cases[] = {
        {.name = "a hexadecimal value",
         .call = Method().Station(7).Type("DATA").Start(5).Buffer(20).Data(DATA_TYPE_INT64),
         .exchanges = {{request, {Answer("007#05h00FF ")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_INT64, 20, {255}),
         .lineEnds = "SR"},
        {"a real", Method().Station(7).Type("data").Start(5).Buffer(20).Data(DATA_TYPE_FLOAT),
         {{request, {Answer("007#05a-12.5 ")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 20, {-12.5})},
        {"an integer in pieces", reg5, {{request, {"':007#05e'", "'1234 '", "'" + Answer("007#05e1234 ").substr(14)}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 20, {1234})},
        {"raw bytes one per cell", Method().Station(7).Type("x").Start(5).Buffer(20).Data(DATA_TYPE_WORD),
         {{request, {Answer("007#05sAB ")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 20, {'A', 'B'})},
        {"a value text of one hexadecimal character", reg5, {{request, {Answer("007#05hF ")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 20, {0xF000})},
        {"an answer without a value text stores nothing", reg5, {{request, {Answer("007#05h ")}}}, PROTOCOL_OK, {}},
        {.name = "option 1: the CRC-16/XMODEM low byte",
         .call = reg5,
         .exchanges = {{request, {Answer("007#05e42 ", true)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 20, {42}),
         .option = "1"},
        {.name = "option 1 refuses the sum",
         .call = reg5,
         .exchanges = {{request, {"':007#05e42 43' 0D 0A"}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .stores = {},
         .errorText = "FP-93 Flow Processor Receive CRC Code Error. Need : 01, Recv : 43.",
         .option = "1"},
        {"a configuration read is checked and stores nothing", Method().Station(12).Type("config"),
         {{"':012@' 0D", {Answer("012@xyz ")}}}, PROTOCOL_OK, {}},
        {"three bytes", reg5, {{request, {"'x' 0D 0A"}}}, PROTOCOL_DRIVER_ERROR, {},
         "FP-93 Flow Processor Receive Size Error (Recv Size > 4). Current Size = 3."},
        {"no colon", reg5, {{request, {"'!007#05e1 00' 0D 0A"}}}, PROTOCOL_DRIVER_ERROR, {},
         "FP-93 Flow Processor Start Receive Code Error. Need = :  Recv = ! "},
        {"another unit", reg5, {{request, {Answer("008#05e1 ")}}}, PROTOCOL_DRIVER_ERROR, {},
         "FP-93 Flow Processor Unit Number Receive Code Error. Need = 7  Recv = 8."},
        {"another register", reg5, {{request, {Answer("007#06e1 ")}}}, PROTOCOL_DRIVER_ERROR, {},
         "FP-93 Flow Processor Data Register Receive Code Error. Need = 5  Recv = 6."},
        // The register's digits would be the check value's: they are not read as the register.
        {"an answer too short for its register", Method().Station(7).Type("DATA").Start(0),
         {{"':007#00' 0D", {Answer("007#")}}}, PROTOCOL_OK, {}},
        {"a bad check value", reg5, {{request, {"':007#05e1 00' 0D 0A"}}}, PROTOCOL_DRIVER_ERROR, {},
         "FP-93 Flow Processor Receive CRC Code Error. Need : 0F, Recv : 00."},
        {"register 100 is refused unsent", Method().Station(7).Type("DATA").Start(100), {}, PROTOCOL_DRIVER_ERROR, {},
         "FP-93 Flow Processor Data Register Input Error. Register = 100, Need 0 ~ 99."},
        {"unit 1000 is refused unsent", Method().Station(1000).Type("DATA"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 1000, Need 0 ~ 999"},
        {"silence", reg5, {{request}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR LF", reg5, {{request, {Repeat(0x31, 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv166, Writes) {
    // The written value appears in no request: the call with 99 asks for register 12 like the
    // others. The letter in the answer picks the type stored at cell 30: "a" FLOAT, "e" DWORD, "h"
    // WORD, another letter one WORD per byte. An "e" value of -2 wraps to 2^32 - 2 = 4294967294.
    // The address is read by its hexadecimal digits as a decimal number, so 0x12 is register 12
    // and 0x1A is none. Cutting 300 to a byte would give 44, and cutting 10012h to 16 bits would
    // give 12; both must be refused instead.
    const Case cases[] = {
        {"a real into FLOAT at extra2", WriteWord(7, 0x12, 99, "DATA", 30),
         {{"':007#12' 0D", {Answer("007#12a1.5 ")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 30, {1.5})},
        {"an integer into DWORD", WriteWord(7, 0x12, 0, "", 30), {{"':007#12' 0D", {Answer("007#12e-2 ")}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 30, {4294967294.0})},
        {"hexadecimal into WORD", WriteBit(7, 0x12, 1, "", 30), {{"':007#12' 0D", {Answer("007#12h1234 ")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 30, {0x1234})},
        {"raw bytes into WORD cells", WriteWord(7, 0x12, 0, "", 30), {{"':007#12' 0D", {Answer("007#12z12 ")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 30, {'1', '2'})},
        {"a configuration request stores nothing", WriteWord(7, 0x12, 0, "CONFIG", 30),
         {{"':007@' 0D", {Answer("007@1 ")}}}, PROTOCOL_OK, {}},
        {"another register", WriteWord(7, 0x12, 0, "", 30), {{"':007#12' 0D", {Answer("007#13e1 ")}}},
         PROTOCOL_DRIVER_ERROR, {}, "FP-93 Flow Processor Data Register Receive Code Error. Need = 12  Recv = 13."},
        {"silence", WriteWord(7, 0x12, 0, "", 30), {{"':007#12' 0D"}}, PROTOCOL_TIMEOUT, {}},
        {"an address with a digit A-F", WriteWord(7, 0x1A, 0, "", 30), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"register 300 is not register 44", WriteWord(7, 0x300, 0, "", 30), {}, PROTOCOL_DRIVER_ERROR, {},
         "FP-93 Flow Processor Data Register Input Error. Register = 300, Need 0 ~ 99."},
        {"the whole address is the register: 10012h is register 10012, not 12", WriteWord(7, 0x10012, 0, "", 30), {},
         PROTOCOL_DRIVER_ERROR, {}, "FP-93 Flow Processor Data Register Input Error. Register = 10012, Need 0 ~ 99."},
        {"a configuration request names no register: its address plays no part", WriteWord(7, 0x1A, 0, "CONFIG", 30),
         {{"':007@' 0D", {Answer("007@1 ")}}}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv166, TitleAndOneLineRow) {
    KitPort port;
    // The start address 0x12 has to come back in the row as " 12h", by the same digits that the
    // requests use for the register.
    const int m = port.AddMethod(Method().Station(7).Type("DATA").Start(0x12, true).Buffer(20).Size(1));
    DriverUnderTest driver(kPlugin, port);
    // ASSERT leaves the test here if the plugin did not bind, before the driver is used.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "FP93 Flow Processor");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // The title is one single text with its gaps typed in, unlike the row, which is drawn as five
    // texts.
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,          type,    address,   buf address,  read size (FP-93 Flow Processor)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 0, 0);
    // The count is asserted first because the loop below indexes Calls() from 0 to 4.
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  7", "DATA", " 12h", " 20", "  1"};
    for (int i = 0; i < 5; ++i) {
        // Columns are 10 characters apart at 9 units each, so the texts start at 0, 90, 180, 270
        // and 360.
        EXPECT_EQ(row.Calls()[i].x, i * 10 * 9);
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
    }
}

}  // namespace
