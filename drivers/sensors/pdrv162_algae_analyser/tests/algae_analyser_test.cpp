// bbe Algae Online Analyser (pdrv162): the "d" measurement read, the record checks in their order,
// and the h, u and d writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv162";

// A record: "P", an id, the XOR of the body as two hexadecimal digits, tab, the body, CR LF.
std::string Record(const std::string& body, int xorDelta = 0, const std::string& id = "01") {
    // Only the body enters the XOR. The "P", the id, the digits themselves and the first tab stay
    // outside, matching the range the driver checks.
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char digits[4];
    // xorDelta spoils the check value and leaves the body intact: 0 gives a valid record, and any
    // other value within the low 8 bits gives a mismatch. The mask keeps the output to two digits,
    // which with the terminator fit the buffer.
    std::snprintf(digits, sizeof digits, "%02X", (x ^ xorDelta) & 0xFF);
    const std::string text = "P" + id + digits + "\t" + body + "\r\n";
    return ToHex(Bytes(text.begin(), text.end()));
}

// Consecutive numbers joined by tabs, with none at either end: Fields(1, 3) gives "1", "2" and "3"
// with two tabs between them. A trailing tab would add an empty field to the record.
std::string Fields(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? "\t" : "") + std::to_string(first + i);
    return s;
}

// Two values, a date as day.month.year, a time and two trailing values: the order in which the
// driver takes the fields.
const std::string kBody = "1.5\t2\t12.05.2011\t10:20:30\t3.25\t4";

// Expected stores for a body that begins with the first four fields of kBody; only the trailing
// values can vary. The date is turned around, so 12.05.2011 puts the day at a + 4, the month at a
// + 3 and the year at a + 2. Trailing values start at a + 8.
std::vector<StoreExpect> Measurement(int32_t a, std::vector<double> trailing = {3.25, 4}) {
    std::vector<StoreExpect> out;
    auto add = [&](int32_t at, double v) {
        for (auto& s : WordDwordFloat(at, v)) out.push_back(s);
    };
    add(a, 1.5);
    add(a + 1, 2);
    add(a + 4, 12);
    add(a + 3, 5);
    add(a + 2, 2011);
    add(a + 5, 10);
    add(a + 6, 20);
    add(a + 7, 30);
    for (size_t i = 0; i < trailing.size(); ++i) add(a + 8 + static_cast<int32_t>(i), trailing[i]);
    return out;
}

// Texts(20, 1, 50) expects "1" at cell 20 through "50" at cell 69.
std::vector<StoreExpect> Texts(int32_t a, int first, int count) {
    std::vector<StoreExpect> out;
    for (int i = 0; i < count; ++i) out.push_back({DATA_TYPE_STRING, a + i, 0, std::to_string(first + i)});
    return out;
}

std::vector<double> Numbers(int first, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(first + i);
    return out;
}

// The bad records isolate the checks in turn. "P01", 27 zeros and CR LF make 32 bytes, one short
// of the minimum, and fail on length. The Q record has 43 bytes, so it passes the length and fails
// on its first letter. The record with the spoiled sum has 35 bytes and a correct start, so only
// its check value can reject it. Of the 30 trailing values 100 to 129, the last six are dropped.
TEST(Pdrv162, Reads) {
    // This is hex text, so the cut at 30 in the second case counts characters of that text, not
    // bytes of the record.
    const std::string whole = Record(kBody);
    const Case cases[] = {
        {.name = "the measurement: values, date year first, time, trailing values",
         .call = Method().Buffer(10),
         .exchanges = {{"64", {whole}}},
         .result = PROTOCOL_OK,
         .stores = Measurement(10),
         .noErrorText = true,
         .lineEnds = "SR"},
        {"a record in pieces", Method(), {{"64", {whole.substr(0, 30), whole.substr(30)}}}, PROTOCOL_OK,
         Measurement(0)},
        {"only 24 trailing values are stored", Method(),
         {{"64", {Record("1.5\t2\t12.05.2011\t10:20:30\t" + Fields(100, 30))}}}, PROTOCOL_OK,
         Measurement(0, Numbers(100, 24))},
        {"32 bytes are no record", Method(), {{"64", {"'P01" + std::string(27, '0') + "' 0D 0A"}}}, PROTOCOL_CODE_BAD,
         {}},
        {"a record not starting with P", Method(), {{"64", {"'Q" + std::string(40, '0') + "' 0D 0A"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Start Code Error. Read Start = Q, Need Start = P"},
        {"a wrong check value stores nothing", Method(), {{"64", {Record("1.5\t2\t12.05.2011\t10:20:30\t3", 0x11)}}},
         PROTOCOL_DRIVER_ERROR, {}, [] {
             // The expected message is worked out from the same body as the record, and the two
             // literals must stay equal. The characters are ASCII, so the XOR stays below 80h and
             // both sums print as two digits without a mask.
             unsigned x = 0;
             for (char c : std::string("1.5\t2\t12.05.2011\t10:20:30\t3")) x ^= static_cast<unsigned char>(c);
             char t[80];
             std::snprintf(t, sizeof t, "Read Data Check Sum Error. Read Sum = %02X, Need Sum = %02X", x ^ 0x11, x);
             return std::string(t);
         }()},
        {"a silent analyser", Method(), {{"64"}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR LF", Method(), {{"64", {Repeat('P', 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The first field holds the check value and is not stored, so 59 body fields make a record of 60,
// of which "1" to "50" are kept. "D" and "hu" fail because the command is compared whole and by
// case. The refused commands and addresses have no exchange, which proves that nothing was sent.
TEST(Pdrv162, Writes) {
    const Case cases[] = {
        {"h stores fields 2 to 51 as texts at the typed address", WriteWord(1, 0x0020, 0, "h"),
         {{"68", {Record(Fields(1, 59))}}}, PROTOCOL_OK, Texts(20, 1, 50)},
        {"u stores the fields present", WriteBit(1, 0, 1, "u"), {{"75", {Record("Chlorophyll ug/l\tTurbidity FTU")}}},
         PROTOCOL_OK, {{DATA_TYPE_STRING, 0, 0, "Chlorophyll ug/l"}, {DATA_TYPE_STRING, 1, 0, "Turbidity FTU"}}},
        {"d stores the measurement at the typed address", WriteWord(1, 0x0100, 0, "d"), {{"64", {Record(kBody)}}},
         PROTOCOL_OK, Measurement(100)},
        {"h checks the record", WriteWord(1, 0, 0, "h"), {{"68", {Record(Fields(1, 20), 1)}}}, PROTOCOL_DRIVER_ERROR,
         {}},
        {"an upper-case D is refused unsent", WriteWord(1, 0, 0, "D"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Algae Online Command Input Error. Command = h, u, d"},
        {"a command longer than its letter too", WriteWord(1, 0, 0, "hu"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Algae Online Command Input Error. Command = h, u, d"},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x001A, 0, "h"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {.name = "the whole address turned around: d of 10100h stores at 10100",
         .call = WriteWord(1, 0x10100, 0, "d"),
         .exchanges = {{"64", {Record(kBody)}}},
         .result = PROTOCOL_OK,
         .stores = Measurement(10100),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000}},
        {"no answer", WriteWord(1, 0, 0, "u"), {{"75"}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv162, LoadsAsTheBaseGenerationAndDrawsItsColumns) {
    KitPort port;
    port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "bbe Algae Online Analyser");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size (bbe Algae Online Analyser)");
    // The last caption starts after the four columns before it: 53 characters of 9 units, or 477.
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 12 + 17 + 12) * 9);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
