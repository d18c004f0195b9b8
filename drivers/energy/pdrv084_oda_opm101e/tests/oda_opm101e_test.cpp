// ODA OPM 101E reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv084";

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (const StoreExpect& s : WordDwordFloat(first++, v)) out.push_back(s);
    }
    return out;
}

TEST(OdaOpm101e, ReadsByTable) {
    const Case cases[] = {
        {"M at station 1", Method().Station(1).Type("M").Buffer(5), {{"'ODA' 01 00 'M' 0A", {"02 'M' 01 F4 0A"}}},
         PROTOCOL_OK, Cells(5, {500})},
        {.name = "a data byte 0Ah does not end the answer early",
         .call = Method().Station(1).Type("M").Buffer(0),
         .exchanges = {{"'ODA' 01 00 'M' 0A", {"02 'M' 00 0A", "0A"}}},
         .stores = Cells(0, {10}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"B: two words and two scaled values, the exponent capped at 4", Method().Station(2).Type("B").Buffer(0),
         {{"'ODA' 02 00 'B' 0A", {"0C 'B' 00 64 01 F4 00 02 00 C8 01 F4 09 07 0A"}}}, PROTOCOL_OK,
         Cells(0, {100, 5.0, 200, 0.05})},
        {"an empty type text asks B", Method().Station(1).Type("").Buffer(0),
         {{"'ODA' 01 00 'B' 0A", {"0C 'B' 00 01 00 01 00 00 00 02 00 02 00 01 0A"}}}, PROTOCOL_OK,
         Cells(0, {1, 1, 2, 0.2})},
        {"Q is no read command: sent as it is and read as the status", Method().Station(1).Type("Q").Buffer(0),
         {{"'ODA' 01 00 'Q' 0A", {"0C 'Q' 00 01 00 01 00 00 00 02 00 02 00 01 0A"}}}, PROTOCOL_OK,
         Cells(0, {1, 1, 2, 0.2})},
        {"C: a scaled value and its third byte", Method().Station(1).Type("C").Buffer(3),
         {{"'ODA' 01 00 'C' 0A", {"04 'C' 30 39 07 02 0A"}}}, PROTOCOL_OK, Cells(3, {123.45, 7})},
        {"G sends the data byte 02h and stores byte 2", Method().Station(1).Type("G").Buffer(0),
         {{"'ODA' 01 01 'G' 02 0A", {"01 'G' 01 0A"}}}, PROTOCOL_OK, Cells(0, {1})},
        {"E: one byte", Method().Station(1).Type("E").Buffer(0), {{"'ODA' 01 00 'E' 0A", {"01 'E' 2A 0A"}}},
         PROTOCOL_OK, Cells(0, {42})},
        {"a: two overlapping scaled values and three bytes", Method().Station(1).Type("a").Buffer(0),
         {{"'ODA' 01 00 'a' 0A", {"07 'a' 00 64 00 01 05 02 09 0A"}}}, PROTOCOL_OK,
         Cells(0, {10, 0.01, 5, 2, 9})},
        {"@: a word", Method().Station(1).Type("@").Buffer(0), {{"'ODA' 01 00 '@' 0A", {"02 '@' 12 34 0A"}}},
         PROTOCOL_OK, Cells(0, {0x1234})},
        {"m in lower case is no M", Method().Station(1).Type("m").Buffer(0),
         {{"'ODA' 01 00 'm' 0A", {"02 'm' 01 F4 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 5, Need Size >= 15"},
        {"the answer of another command is dropped", Method().Station(1).Type("M").Buffer(0),
         {{"'ODA' 01 00 'M' 0A", {"02 'N' 00 01 0A", "02 'M' 00 02 0A"}}}, PROTOCOL_OK, Cells(0, {2})},
        {"only answers of other commands: time-out", Method().Station(1).Type("M").Buffer(0),
         {{"'ODA' 01 00 'M' 0A", {"02 'N' 00 01 0A", After(1500, "02 'N' 00 01 0A"), After(2500, "02 'N' 00 01 0A")}}},
         PROTOCOL_TIMEOUT, {}},
        {"an answer under 4 bytes stores nothing", Method().Station(1).Type("M").Buffer(0),
         {{"'ODA' 01 00 'M' 0A", {"00 'M' 0A"}}}, PROTOCOL_OK, {}},
        {"an answer too short for its fields is refused", Method().Station(1).Type("B").Buffer(0),
         {{"'ODA' 01 00 'B' 0A", {"02 'B' 00 01 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 5, Need Size >= 15"},
        {"silence", Method().Station(1).Type("M"), {{"'ODA' 01 00 'M' 0A"}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Station(1).Type("M"), {{"'ODA' 01 00 'M' 0A", {"FF 'M' " + Repeat(1, 1022)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"station 300 goes out as its low 8 bits, 2Ch", Method().Station(300).Type("M").Buffer(0),
         {{"'ODA' 2C 00 'M' 0A", {"02 'M' 01 F4 0A"}}}, PROTOCOL_OK, Cells(0, {500})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(OdaOpm101e, WritesByTable) {
    const Case cases[] = {
        {"K with 1000", WriteWord(3, 0, 1000, "K"), {{"'ODA' 03 02 'K' 03 E8 0A"}}, PROTOCOL_OK, {}},
        {"G with 1 sends 01", WriteWord(3, 0, 1, "G"), {{"'ODA' 03 01 'G' 01 0A"}}, PROTOCOL_OK, {}},
        {"G with 2 sends 00", WriteWord(3, 0, 2, "G"), {{"'ODA' 03 01 'G' 00 0A"}}, PROTOCOL_OK, {}},
        {"# as a bit", WriteBit(3, 0, 1, "#"), {{"'ODA' 03 01 '#' 01 0A"}}, PROTOCOL_OK, {}},
        {"D sends C", WriteWord(3, 0, 0, "D"), {{"'ODA' 03 00 'C' 0A"}}, PROTOCOL_OK, {}},
        {"S with 3", WriteWord(3, 0, 3, "S"), {{"'ODA' 03 01 'S' 03 0A"}}, PROTOCOL_OK, {}},
        {.name = "an answer to a write is not awaited without the option",
         .call = WriteWord(3, 0, 0, "Q"),
         .exchanges = {{"'ODA' 03 00 'Q' 0A", {"00 'Q' 0A"}}},
         .result = PROTOCOL_OK,
         .unread = 3},
        {"S with 10", WriteWord(3, 0, 10, "S"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Room Number Range Error. Room Number(Value) = 0 ~ 9"},
        {"Z with -1", WriteWord(3, 0, -1, "Z"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Room Number Range Error. Room Number(Value) = 0 ~ 9"},
        {"k in lower case", WriteWord(3, 0, 1, "k"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = C, G, H, k, L, O, P, Q, R, S, Y, W, 1 ~ 8, #, $, %, ^, &, *, ("},
        {"an empty command", WriteWord(3, 0, 1, ""), {}, PROTOCOL_REPLY_REJECTED, {}},
        {"K with NaN is refused unsent", WriteWord(3, 0, std::nan(""), "K"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"2 with +inf is refused unsent, nothing stored", WriteWord(1, 0x10, HUGE_VAL, "2"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = inf is not a finite number."},
        {"a write to station 300 goes out as its low 8 bits, 2Ch", WriteWord(300, 0, 1000, "K"),
         {{"'ODA' 2C 02 'K' 03 E8 0A"}}, PROTOCOL_OK, {}},
        {"2 with 300: the 24-bit answer goes to the cell the tag names", WriteWord(1, 0x10, 300, "2"),
         {{"'ODA' 01 02 '2' 01 2C 0A", {"03 '2' 01 02 03 0A"}}}, PROTOCOL_OK, Cells(10, {0x010203})},
        {"8: the answer of another command is dropped", WriteWord(1, 0x10, 1, "8"),
         {{"'ODA' 01 02 '8' 00 01 0A", {"03 '7' 00 00 01 0A 03 '8' 00 00 02 0A"}}}, PROTOCOL_OK, Cells(10, {2})},
        {"2 answered too short", WriteWord(1, 0x10, 300, "2"), {{"'ODA' 01 02 '2' 01 2C 0A", {"01 '2' 01 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Recv Size = 4, Need Size >= 6"},
        {"2 unanswered", WriteWord(1, 0x10, 300, "2"), {{"'ODA' 01 02 '2' 01 2C 0A"}}, PROTOCOL_TIMEOUT, {}},
        {"2 to a tag with a letter is refused unsent", WriteWord(1, 0x1A, 300, "2"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"2 to a tag above FFFFh: the cell is 10010, not 10", WriteWord(1, 0x10010, 300, "2"),
         {{"'ODA' 01 02 '2' 01 2C 0A", {"03 '2' 01 02 03 0A"}}}, PROTOCOL_OK, Cells(10010, {0x010203})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The answer of another command restarts the wait with a full time-out (3 s), in a read and in
// a write that waits for a value; such answers every 1.5 s end the wait at four time-outs (12 s).
TEST(OdaOpm101e, AnAnswerOfAnotherCommandRestartsTheWait) {
    const std::string foreign = "03 '7' 00 00 01 0A";
    auto then = [&](const std::string& answer) { return energy::test::OtherFramesThen(foreign, answer); };
    const std::string read = "'ODA' 01 00 'M' 0A", write = "'ODA' 01 02 '2' 01 2C 0A";
    const Case cases[] = {
        {"read: the answer at 4.5 s after another at 2.5 s", Method().Station(1).Type("M").Buffer(0),
         {{read, {After(2500, foreign), After(4500, "02 'M' 00 02 0A")}}}, PROTOCOL_OK, Cells(0, {2})},
        {.name = "read: other answers every 1.5 s, a time-out at 12 s",
         .call = Method().Station(1).Type("M").Buffer(0),
         .exchanges = {{read, then("02 'M' 00 02 0A")}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 5},
        {"write: the answer at 4.5 s after another at 2.5 s", WriteWord(1, 0x10, 300, "2"),
         {{write, {After(2500, foreign), After(4500, "03 '2' 01 02 03 0A")}}}, PROTOCOL_OK, Cells(10, {0x010203})},
        {.name = "write: other answers every 1.5 s, a time-out at 12 s",
         .call = WriteWord(1, 0x10, 300, "2"),
         .exchanges = {{write, then("03 '2' 01 02 03 0A")}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 6},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(OdaOpm101e, OptionOneWaitsForTheLineFeed) {
    const Case cases[] = {
        {"answered", WriteWord(3, 0, 0, "Q"), {{"'ODA' 03 00 'Q' 0A", {"00 'Q'", "0A"}}}, PROTOCOL_OK, {}, "", "1"},
        {"unanswered", WriteWord(3, 0, 0, "Q"), {{"'ODA' 03 00 'Q' 0A"}}, PROTOCOL_TIMEOUT, {}, "", "1"},
        {"option 2 does not wait", WriteWord(3, 0, 0, "Q"), {{"'ODA' 03 00 'Q' 0A"}}, PROTOCOL_OK, {}, "", "2"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(OdaOpm101e, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("M").Start(7).Buffer(3).Size(1));
    port.AddMethod(Method().Station(1).Type("M").Start(0x1F, true).Buffer(3).Size(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ODA DC-Power Supply OPM 101E");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(ODA DC-Power Supply OPM 101E)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, "  7");
    RecordingDraw hex;
    driver.DrawMethod(hex, 1);
    ASSERT_EQ(hex.Calls().size(), 5u);
    EXPECT_EQ(hex.Calls()[2].text, " 1Fh");
}

}  // namespace
