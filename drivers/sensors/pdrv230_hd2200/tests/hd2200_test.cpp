// HD-2200 integrator and batch counter (pdrv230): the request per read type, answers found by
// their A0h start and announced length ending in B0h, the station, check nibble and length checks,
// the digit status and the stored values; writes ignored.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv230";

// Each byte becomes exactly three characters, two digits and a blank. The cases rely on this when
// they cut answers with substr: 12 characters are 4 bytes, 42 are 14.
std::string HexOf(const std::vector<int>& bytes) {
    std::string s;
    // Room for two digits, the blank and the closing NUL.
    char b[4];
    for (int v : bytes) {
        // The mask keeps the output at two digits; a negative int would otherwise print as eight
        // and be cut to fit the buffer.
        std::snprintf(b, sizeof b, "%02X ", v & 0xFF);
        s += b;
    }
    return s;
}

// An 8-digit answer of station st: A0, st, 00, 0A, digits, P, after, B0 (15 bytes).
std::string Eight(int st, std::vector<int> digits, int point, int after) {
    // The length byte 0Ah counts the eight digits, the point and the byte after it. The driver
    // adds 5 and so expects 15 bytes, which is what is built here.
    std::vector<int> b = {0xA0, st, 0x00, 0x0A};
    b.insert(b.end(), digits.begin(), digits.end());
    b.push_back(point);
    b.push_back(after);
    b.push_back(0xB0);
    return HexOf(b);
}

// An HD6000 answer: A0, st, 00, 07, four digits, P, flags, the check nibble (+ delta), B0.
std::string Hd6000(int st, std::vector<int> digits, int point, int flags, int delta = 0) {
    // Length 07h covers four digits, point, flags and check nibble; 7 + 5 gives the 12 bytes of
    // the full answer.
    std::vector<int> b = {0xA0, st, 0x00, 0x07};
    b.insert(b.end(), digits.begin(), digits.end());
    b.push_back(point);
    b.push_back(flags);
    int sum = 0;
    // The sum starts at index 2, so the start byte and the station are left out, and it must run
    // before the nibble is appended. This matches the range the driver adds up.
    for (size_t i = 2; i < b.size(); ++i) sum += b[i];
    // For digits 5 6 7 8, point 1 and flags 10h the sum is 7 + 26 + 1 + 16 = 50, or 32h, so the
    // nibble is 2. A delta of 1 sends 3 instead and makes the driver reject the answer.
    b.push_back(((sum & 0x0F) + delta) & 0xFF);
    b.push_back(0xB0);
    return HexOf(b);
}

// The expected stores in the order the driver makes them, in cells k to k + 4. When the status is
// not 0, whole and scaled are expected as 0, but the point and the byte after it are still stored.
std::vector<StoreExpect> Five(int32_t k, double status, double whole, double scaled, double point, double after) {
    std::vector<StoreExpect> out;
    const double v[] = {status, whole, scaled, point, after};
    for (int i = 0; i < 5; ++i) {
        for (auto& s : WordDwordFloat(k + i, v[i])) out.push_back(s);
    }
    return out;
}

TEST(Pdrv230, Reads) {
    // The digits read 246813, and point 5 scales them by 10^(5 - 7), giving 2468.13. HD6000
    // answers subtract 3 instead: 5678 with point 1 is 56.78, negated by flags 10h.
    const std::string eight = Eight(5, {0, 0, 2, 4, 6, 8, 1, 3}, 5, 0x21);
    // Some cases hang on exact lengths. With B0h inside the data, 14 bytes end in B0h but fall
    // short of the announced 15, the 15th is 77h, and the frame ends at the 16th. A length byte of
    // 01h announces 6 bytes, enough to end a frame but too few for the fields. In the short HD6000
    // answers the nibble covers only 00h and 01h, so 05h fails that check while 01h passes it and
    // reaches the length check. Where two digits are bad, the first decides: 0Bh before 0Fh gives
    // status 1.
    const Case cases[] = {
        {.name = "type 11: eight digits scaled by the point",
         .call = Method().Station(5).Type("11").Buffer(10),
         .exchanges = {{"A0 05 11 00 00 00 B0", {eight}}},
         .result = PROTOCOL_OK,
         .stores = Five(10, 0, 246813, 2468.13, 5, 0x21),
         .noErrorText = true,
         .lineEnds = "SR"},
        {"type 10, in pieces after a stray byte", Method().Station(5).Type("10"),
         {{"A0 05 10 00 00 00 B0", {"55 " + eight.substr(0, 12), eight.substr(12)}}}, PROTOCOL_OK,
         Five(0, 0, 246813, 2468.13, 5, 0x21)},
        {"type 12 and another text asks with 10h", Method().Station(1).Type("12"),
         {{"A0 01 12 00 00 00 B0", {Eight(1, {0, 0, 0, 0, 0, 0, 0, 1}, 7, 0)}}}, PROTOCOL_OK, Five(0, 0, 1, 1, 7, 0)},
        {"an unknown type", Method().Station(1).Type("X"),
         {{"A0 01 10 00 00 00 B0", {Eight(1, {0, 0, 0, 0, 0, 0, 0, 1}, 7, 0)}}}, PROTOCOL_OK, Five(0, 0, 1, 1, 7, 0)},
        {"HD6000 negative by its flags", Method().Station(2).Type("hd6000"),
         {{"A0 02 10 00 00 00 B0", {Hd6000(2, {5, 6, 7, 8}, 1, 0x10)}}}, PROTOCOL_OK,
         Five(0, 0, 5678, -56.78, 1, 16)},
        {"digit 0Bh: status 1 and no values", Method().Station(5).Type("11"),
         {{"A0 05 11 00 00 00 B0", {Eight(5, {0, 0x0B, 2, 0x0F, 6, 8, 1, 3}, 5, 0)}}}, PROTOCOL_OK,
         Five(0, 1, 0, 0, 5, 0)},
        {"digit 0Fh: status 2", Method().Station(5).Type("11"),
         {{"A0 05 11 00 00 00 B0", {Eight(5, {0, 0x0F, 2, 4, 6, 8, 1, 3}, 5, 0)}}}, PROTOCOL_OK,
         Five(0, 2, 0, 0, 5, 0)},
        {"another digit: status 3", Method().Station(5).Type("11"),
         {{"A0 05 11 00 00 00 B0", {Eight(5, {0, 0x0A, 2, 4, 6, 8, 1, 3}, 5, 0)}}}, PROTOCOL_OK,
         Five(0, 3, 0, 0, 5, 0)},
        {"B0h inside the data is read past until the last byte is B0h", Method().Station(0xB0).Type("11"),
         {{"A0 B0 11 00 00 00 B0", {Eight(0xB0, {0, 0, 0, 0, 0, 0, 0, 9}, 7, 0xB0).substr(0, 42) + "77 B0"}}},
         PROTOCOL_OK, Five(0, 0, 9, 9, 7, 0xB0)},
        {"another station", Method().Station(5).Type("11"), {{"A0 05 11 00 00 00 B0", {Eight(6, {0, 0, 0, 0, 0, 0, 0, 1}, 0, 0)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Error. Need Station = 05, Received Station = 06"},
        {"a wrong check nibble", Method().Station(2).Type("HD6000"),
         {{"A0 02 10 00 00 00 B0", {Hd6000(2, {5, 6, 7, 8}, 1, 0, 1)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Bcc Error. Need Bcc = 02h, Received Bcc = 03f"},
        {"a length byte too small for the fields", Method().Station(5).Type("11"),
         {{"A0 05 11 00 00 00 B0", {"A0 05 00 01 00 B0"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Length Error. Need Length = 15, Received Length = 6"},
        {"a short HD6000 answer is judged by its check nibble first", Method().Station(2).Type("HD6000"),
         {{"A0 02 10 00 00 00 B0", {"A0 02 00 01 05 B0"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Bcc Error. Need Bcc = 01h, Received Bcc = 05f"},
        {"a short HD6000 answer with a good check nibble", Method().Station(2).Type("HD6000"),
         {{"A0 02 10 00 00 00 B0", {"A0 02 00 01 01 B0"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Length Error. Need Length = 11, Received Length = 6"},
        {"silence", Method().Station(5), {{"A0 05 10 00 00 00 B0"}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without B0h", Method().Station(5),
         {{"A0 05 10 00 00 00 B0", {"A0 05 00 00 " + Repeat(0x01, 1020)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv230, WritesAreIgnored) {
    // No exchanges are listed, because both write functions return PROTOCOL_OK without touching
    // the port.
    const Case cases[] = {
        {"bit", WriteBit(1, 0, 1, "10"), {}, PROTOCOL_OK, {}},
        {"word", WriteWord(1, 0, 5, "10"), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv230, LoadsAsTheBaseGenerationAndDrawsItsColumns) {
    KitPort port;
    port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "HD-2200 Integrator & Batch Counter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // Stops the test here if captions are missing, as entry 4 is read next.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(HD-2200 Integrator & Batch Counter)");
    // The last caption starts after the first four column widths, 56 in all, at 9 drawing units
    // each: 504 from x = 0.
    EXPECT_EQ(title.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
