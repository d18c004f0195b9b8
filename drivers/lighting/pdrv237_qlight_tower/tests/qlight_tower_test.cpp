// Q-Light tower lamp (pdrv237) through the real plug-in: the fixed read request and the eight
// stored bytes, bytes before the reply's 'A' dropped, lamp writes of both forms and their refusals,
// and a write that the tower does not answer counted as done.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv237";
// Byte for byte the same request goes out in every read case, although the first one sets station
// 3, type ANY, start 5 and size 1: none of the method's selectors reaches the frame.
const char* kRead = "52 00 00 64 64 64 64 64";
// Ten bytes arrive from the tower, but the read cases expect only the first eight in memory, so 08
// and 09 must be received and then left out. The write cases use the same bytes as their answer.
const char* kReply = "41 01 02 03 04 05 06 07 08 09";
// Expected for a model outside 0 to 7. The text is compared as a whole, so the odd spacing and the
// line break belong to it.
const char* kModelText =
    "Write Model No. Input Error. \nModel No : 0 = WS, 1 = WP, 2 = WM(1), 3 = WA(1), 4 = WB, 5 = Buzz, 6 = WM(8), "
    "7 = WA(8)";
const char* kCommandText = "Write Command Input Error. Command = RED, YELLOW, GREEN, BLUE, GRAY, BEEP.";

TEST(QLightTower, Reads) {
    // The 'A' (41h) is itself the first stored value: it lands in cell 10 and the byte 07 in cell
    // 17.
    const auto stored = Values(DATA_TYPE_WORD, 10, {0x41, 1, 2, 3, 4, 5, 6, 7});
    const Case cases[] = {
        {.name = "eight bytes from 'A' into eight cells, reply in pieces",
         .call = Method().Station(3).Type("ANY").Start(5).Buffer(10).Size(1),
         .exchanges = {{kRead, {"41 01 02", "03 04 05 06 07 08 09"}}},
         .stores = stored,
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"bytes before the first 'A' are dropped", Method().Buffer(10),
         {{kRead, {"00 7F 41 01 02 03 04 05 06 07 08 09"}}}, PROTOCOL_OK, stored},
        {"stored by the method's data type", Method().Buffer(0).Data(DATA_TYPE_FLOAT), {{kRead, {kReply}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {0x41, 1, 2, 3, 4, 5, 6, 7})},
        {"a short reply times out", Method().Buffer(10), {{kRead, {"41 01 02"}}}, PROTOCOL_TIMEOUT},
        {"silence", Method().Buffer(10), {{kRead}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(QLightTower, Writes) {
    // Byte 1 of the frame is the model and bytes 2 to 7 are RED, YELLOW, GREEN, BLUE, GRAY and
    // BEEP; the five lamps not named carry 64h. A bit of 1 goes as 01, or as 02 when extra2 is 1,
    // while a bit of 0 stays 00 either way. A word goes as its low byte: 300 is 12Ch, so BEEP gets
    // 2Ch. Cases with an empty exchange list expect the refusal before anything is sent.
    const Case cases[] = {
        {"bit RED on model 3", WriteBit(1, 3, 1, "RED"), {{"57 03 01 64 64 64 64 64", {kReply}}}, PROTOCOL_OK},
        {"bit RED with extra2 1 blinks", WriteBit(1, 3, 1, "red", 1), {{"57 03 02 64 64 64 64 64", {kReply}}},
         PROTOCOL_OK},
        {"bit off with extra2 1 is 0", WriteBit(1, 0, 0, "GRAY", 1), {{"57 00 64 64 64 64 00 64", {kReply}}},
         PROTOCOL_OK},
        {"word BEEP 300 sends its low byte", WriteWord(1, 0, 300, "BEEP"), {{"57 00 64 64 64 64 64 2C", {kReply}}},
         PROTOCOL_OK},
        {"word BEEP NaN has no low byte: refused unsent", WriteWord(1, 0, std::nan(""), "BEEP"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"keyword by prefix, any case", WriteWord(1, 7, 2, "yellowLamp"), {{"57 07 64 02 64 64 64 64", {kReply}}},
         PROTOCOL_OK},
        {"GREEN and BLUE bytes", WriteWord(1, 6, 5, "Green"), {{"57 06 64 64 05 64 64 64", {"00 " + std::string(kReply)}}},
         PROTOCOL_OK},
        {"BLUE", WriteBit(1, 1, 1, "BLUE"), {{"57 01 64 64 64 01 64 64", {kReply}}}, PROTOCOL_OK},
        {"no answer counts as done", WriteBit(1, 2, 1, "RED"), {{"57 02 01 64 64 64 64 64"}}, PROTOCOL_OK},
        {"model 8 refused unsent", WriteBit(1, 8, 1, "RED"), {}, PROTOCOL_REPLY_REJECTED, {}, kModelText},
        {"model 65544 refused unsent", WriteWord(1, 65544, 1, "RED"), {}, PROTOCOL_REPLY_REJECTED, {}, kModelText},
        // The model range holds for the address as given: its low 16 bits would pass 65539 as
        // model 3 and -65533 as model 3.
        {"model 65539 is not model 3", WriteWord(1, 65539, 1, "RED"), {}, PROTOCOL_REPLY_REJECTED, {}, kModelText},
        {"model 65536 by a bit write is not model 0", WriteBit(1, 65536, 1, "RED"), {}, PROTOCOL_REPLY_REJECTED, {},
         kModelText},
        {"model -65533 is not model 3", WriteBit(1, -65533, 1, "RED"), {}, PROTOCOL_REPLY_REJECTED, {}, kModelText},
        {"unknown lamp refused unsent", WriteBit(1, 0, 1, "WHITE"), {}, PROTOCOL_REPLY_REJECTED, {}, kCommandText},
        {"empty lamp refused unsent", WriteWord(1, 0, 1, ""), {}, PROTOCOL_REPLY_REJECTED, {}, kCommandText},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(QLightTower, IsAGeneration7DriverWithItsColumns) {
    KitPort port;
    // The start is given as 1Ah and expected back in hexadecimal, as " 1Ah" in the third column,
    // not as 26.
    const int m = port.AddMethod(Method().Station(1).Type("R").Start(0x1A, true).Buffer(10).Size(8));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Q-Light Tower Lamp");
    EXPECT_EQ(driver.MinorVersion(), 7);
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    // A width set here rather than left at its default shows that the columns follow the font:
    // every position below is a multiple of the unit.
    metrics.aveCharWidth = 5;
    const int unit = 7;  // average width plus the leading
    RecordingDraw title(metrics);
    driver.DrawTitle(title, 0, 0);
    // The count is asserted, not just expected, because the lines after it index the fifth call.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Q-Light Tower Lamp)");
    // Column 51 is the sum of the four column widths before it, 12 + 15 + 12 + 12, which puts the
    // caption at 51 x 7 = 357.
    EXPECT_EQ(title.Calls()[4].rect.left, 51 * unit);
    RecordingDraw row(metrics);
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Ah");
    // The row in the captions' columns and unit: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m, metrics), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // The same 357 as the caption's left edge; with a width of 50 units the cell ends at 101 x 7 =
    // 707.
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12) * unit);
    EXPECT_EQ(row.Calls()[4].rect.right, (12 + 15 + 12 + 12 + 50) * unit);
}

}  // namespace
