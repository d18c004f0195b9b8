// Megatec UPS inquiries and commands through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv161";

// WORD, DWORD and FLOAT of consecutive cells from first (step apart), as one store each.
std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values, int step = 1) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (const StoreExpect& s : WordDwordFloat(first, v)) out.push_back(s);
        first += step;
    }
    return out;
}

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

StoreExpect Text(int32_t cell, const char* text) { return StoreExpect{DATA_TYPE_STRING, cell, 0, text}; }

// "!1 2 3 ... n" and CR.
std::string Numbered(int n) {
    std::string text = "'!";
    for (int i = 1; i <= n; ++i) text += (i > 1 ? " " : "") + std::to_string(i);
    return text + "' 0D";
}

std::vector<StoreExpect> NumberedCells(int n) {
    std::vector<StoreExpect> out;
    for (int i = 1; i <= n; ++i) out = out + WordDwordFloat(i - 1, i);
    return out;
}

TEST(MegatecUps, InquiriesByTable) {
    const Case cases[] = {
        {"Q1: seven numbers and the status bits, then stop", Method().Type("Q1").Buffer(10),
         {{"'Q1' 0D", {"'(208.4 140.0 208.4 034 59.9 2.05 35.0 00110000 99' 0D"}}}, PROTOCOL_OK,
         Cells(10, {208.4, 140.0, 208.4, 34, 59.9, 2.05, 35.0, 0x30})},
        {"a type text that is no inquiry asks Q1", Method().Type("T").Buffer(0),
         {{"'Q1' 0D", {"'(1 2' 0D"}}}, PROTOCOL_OK, Cells(0, {1, 2})},
        {"an empty type text asks Q1", Method().Type("").Buffer(0), {{"'Q1' 0D", {"'(7.5' 0D"}}}, PROTOCOL_OK,
         Cells(0, {7.5})},
        {"g1 in lower case is G1", Method().Type("g1").Buffer(3), {{"'G1' 0D", {"'!230.5 49.9 -1' 0D"}}}, PROTOCOL_OK,
         Cells(3, {230.5, 49.9, -1})},
        {"G1 stores its first 101 fields", Method().Type("G1").Buffer(0), {{"'G1' 0D", {Numbered(102)}}},
         PROTOCOL_OK, NumberedCells(101)},
        {"G2 fields are bit strings of their first eight characters", Method().Type("G2").Buffer(0),
         {{"'G2' 0D", {"'!00001001 1 111111111 x1x' 0D"}}}, PROTOCOL_OK, Cells(0, {9, 1, 255, 2})},
        {"G3 triples fill as many cells as they have parts", Method().Type("G3").Buffer(0),
         {{"'G3' 0D", {"'!230.1/229.8 50.0/49.9/50.1' 0D"}}}, PROTOCOL_OK,
         Cells(0, {230.1, 229.8}) + Cells(3, {50.0, 49.9, 50.1})},
        {"GF fields as hexadecimal pairs and as text", Method().Type("GF").Buffer(4),
         {{"'GF' 0D", {"'!0012ABCD 12' 0D"}}}, PROTOCOL_OK,
         Cells(4, {0x0012ABCD}) + std::vector{Text(4, "0012ABCD")} + Cells(5, {0x12000000}) +
             std::vector{Text(5, "12")}},
        {"I: the whole answer as one text", Method().Type("I").Buffer(2),
         {{"'I' 0D", {"'#MEGATEC  UPS-1 V1.0' 0D"}}}, PROTOCOL_OK, {Text(2, "MEGATEC  UPS-1 V1.0")}},
        {"F: numbers after #", Method().Type("f").Buffer(0), {{"'F' 0D", {"'#220.0 045 012.0 50.0' 0D"}}},
         PROTOCOL_OK, Cells(0, {220, 45, 12, 50})},
        {"noise before the start character is dropped, a stray byte inside is kept",
         Method().Type("Q1").Buffer(0), {{"'Q1' 0D", {"'xx!(12 3x 4' 0D"}}}, PROTOCOL_OK, Cells(0, {12, 3, 4})},
        {"the answer of another inquiry never starts", Method().Type("G1").Buffer(0),
         {{"'G1' 0D", {"'(1 2 3' 0D"}}}, PROTOCOL_TIMEOUT, {}},
        {.name = "a CR before five bytes does not end the answer",
         .call = Method().Type("Q1").Buffer(0),
         .exchanges = {{"'Q1' 0D", {"'(' 0D", "'5 6' 0D"}}},
         .result = PROTOCOL_OK,
         .stores = Cells(0, {0, 5, 6}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"silence", Method().Type("Q1"), {{"'Q1' 0D"}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Type("Q1"), {{"'Q1' 0D", {"'(' " + Repeat('1', 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"no option is read", Method().Type("Q1").Buffer(0), {{"'Q1' 0D", {"'(12.5' 0D"}}}, PROTOCOL_OK,
         Cells(0, {12.5}), "", "5,7"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MegatecUps, CommandsGoOutUnanswered) {
    const Case cases[] = {
        {"T: sent with CR, nothing read", WriteWord(1, 0, 0, "T"), {{"'T' 0D"}}, PROTOCOL_OK, {}},
        {"a bit write sends its command the same way", WriteBit(1, 5, 1, "S05"), {{"'S05' 0D"}}, PROTOCOL_OK, {}},
        {.name = "an answer to a command is left unread",
         .call = WriteWord(0, 0, 3, "Q"),
         .exchanges = {{"'Q' 0D", {"'ACK' 0D"}}},
         .result = PROTOCOL_OK,
         .unread = 4},
        {"an empty command is refused unsent", WriteWord(1, 0, 0, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. Command = T, TL, T01 ~ 99, Q, S2 ~ 10, C, CT, ..."},
        {"a command longer than the send area is refused unsent", WriteWord(1, 0, 0, std::string(300, 'T')), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Command Length = 300, Limit = 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The columns are the family's (drawn and tested with the Sunny Net driver); the caption of the
// read size is this driver's.
TEST(MegatecUps, TitleVersionAndCaption) {
    KitPort port;
    port.AddMethod(Method().Type("Q1").Start(0x1F, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Megatec Extended Communication");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(Megatec Extended Communication)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "Q1");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);  // unit 9: read size 4 units in
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
