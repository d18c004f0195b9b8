// LINSEIS LPD12 recorder (pdrv197): command lines from the type text or the write's command
// text sent unchanged, answers to CR stored field by field as text and number, and command texts
// that a CR or LF would split refused unsent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv197";

struct Stores {
    std::vector<StoreExpect> list;
    Stores& F(int32_t a, const char* text, double v) {
        list.push_back({DATA_TYPE_STRING, a, 0, text});
        for (auto& s : WordDwordFloat(a, v)) list.push_back(s);
        return *this;
    }
    operator std::vector<StoreExpect>() const { return list; }
};

TEST(Pdrv197, Reads) {
    const Case cases[] = {
        {.name = "ABC: three fields as text and number",
         .call = Method().Type("ABC").Buffer(10),
         .exchanges = {{"'ABC' 0D", {"'12.5,-3,OK' 0D"}}},
         .result = PROTOCOL_OK,
         .stores = Stores().F(10, "12.5", 12.5).F(11, "-3", -3).F(12, "OK", 0),
         .noErrorText = true,
         .lineEnds = "SR"},
        {"blanks before a field are skipped, in pieces", Method().Type("ST1"),
         {{"'ST1' 0D", {"'1, 2'", "0D"}}}, PROTOCOL_OK, Stores().F(0, "1", 1).F(1, "2", 2)},
        {"a lone CR stores nothing", Method().Type("X"), {{"'X' 0D", {"0D"}}}, PROTOCOL_OK, {}},
        {"an empty type text sends a lone CR", Method().Type(""), {{"0D", {"'7' 0D"}}}, PROTOCOL_OK, Stores().F(0, "7", 7)},
        {"a tab and an ESC in the type text go out unchanged", Method().Type("A\tB\x1B"),
         {{"'A' 09 'B' 1B 0D", {"'7' 0D"}}}, PROTOCOL_OK, Stores().F(0, "7", 7)},
        {.name = "an LF in the type text would split the line: 2003 unsent, no text",
         .call = Method().Type("A\nB"),
         .result = PROTOCOL_SIZE_TOO_BIG,
         .noErrorText = true},
        {.name = "fields past cell 65535 are left out, not stored from cell 0",
         .call = Method().Type("A").Buffer(65535),
         .exchanges = {{"'A' 0D", {"'1,2,3' 0D"}}},
         .result = PROTOCOL_OK,
         .stores = Stores().F(65535, "1", 1),
         .sizes = {.words = 70000, .floats = 70000, .dwords = 70000, .strings = 70000}},
        {"silence", Method().Type("A"), {{"'A' 0D"}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", Method().Type("A"), {{"'A' 0D", {Repeat('1', 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv197, Writes) {
    const Case cases[] = {
        {"ST1 to address 0020 stores from 20", WriteWord(1, 0x0020, 99, "ST1"), {{"'ST1' 0D", {"'5,6' 0D"}}},
         PROTOCOL_OK, Stores().F(20, "5", 5).F(21, "6", 6)},
        {"a bit write too", WriteBit(1, 0x0003, 1, "ST2"), {{"'ST2' 0D", {"'1' 0D"}}}, PROTOCOL_OK,
         Stores().F(3, "1", 1)},
        {"no answer", WriteWord(1, 0, 0, "ST1"), {{"'ST1' 0D"}}, PROTOCOL_TIMEOUT, {}},
        {.name = "two commands in one text are refused unsent: 2003, no text",
         .call = WriteWord(1, 0, 0, "ST1\rST2"),
         .result = PROTOCOL_SIZE_TOO_BIG,
         .noErrorText = true},
        {"an ESC in the write's command text goes out unchanged", WriteWord(1, 0x0002, 0, "\x1BST"),
         {{"1B 'ST' 0D", {"'1' 0D"}}}, PROTOCOL_OK, Stores().F(2, "1", 1)},
        {"a text longer than the transmit area", WriteWord(1, 0, 0, std::string(256, 'A')), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Command Length = 256, Limit = 255"},
        {"an address with a digit A-F", WriteWord(1, 0x001A, 0, "ST1"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {.name = "an address above FFFFh stores from the whole address",
         .call = WriteWord(1, 0x10020, 0, "ST1"),
         .exchanges = {{"'ST1' 0D", {"'5' 0D"}}},
         .result = PROTOCOL_OK,
         .stores = Stores().F(10020, "5", 5),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000, .strings = 20000}},
        {"an address past cell 65535 sends the command and stores nothing", WriteWord(1, 0x99999, 0, "ST1"),
         {{"'ST1' 0D", {"'5' 0D"}}}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv197, LoadsAsTheBaseGenerationAndDrawsItsColumns) {
    KitPort port;
    port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "LINSEIS LPD12 Recorder");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(LINSEIS LPD12 Recorder)");
    const auto row = proc::testing::RowOf(kPlugin, Method().Station(1, "1").Type("ST1").Start(0x1F, true).Size(1));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{"1", "ST1", " 1Fh", "  0", "  1"}));
}

}  // namespace
