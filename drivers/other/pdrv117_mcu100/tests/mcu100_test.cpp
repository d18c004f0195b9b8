// MCU100 marking controller (pdrv117): queries and their answers as number and text, the reply
// checks, every write class with its parameter, and the text to be marked from the command text
// or the hand-over file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using cards::test::ScanFolder;

// Tables of calls drive the plug-in through RunCase, each row pairing one call with the bytes that
// must go out, the bytes that come back, the result code, the stores and the error text. Marking
// from a file has a test of its own, because it needs several writes on one port while the file
// changes between them. The environment registered here belongs to the test framework, which sets
// it up before the first test runs. The last test compares captions and column positions.
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);
const char* kPlugin = "pdrv117";

// The number and the text are passed separately because they can differ: an answer of y is stored
// as 1 in the numeric areas and as "y" in the text area of the same cell.
std::vector<StoreExpect> NumberAndText(int32_t cell, double v, const char* text) {
    auto s = WordDwordFloat(cell, v);
    s.push_back(StoreExpect{DATA_TYPE_STRING, cell, 0, text});
    return s;
}

// Buffer 10 is why the rows below expect their stores in cell 10.
Method Query(const char* type) { return Method().Type(type).Buffer(10); }

TEST(Mcu100, Reads) {
    // A query goes out as ESC, a question mark, the letter and a semicolon, so G is 1B 3F 47 3B.
    // The answer repeats ESC and the letter, and what follows up to the semicolon is the data: 31
    // 32 33 gives the text "123" and the number 123. V1.2 arrives in two pieces and keeps its
    // whole text while its number is 0. In the last row 1 + 1023 bytes without a semicolon end as
    // too big, not as a time-out.
    const Case cases[] = {
        {"G answered with a number", Query("G"), {{"1B 3F 47 3B", {"1B 47 31 32 33 3B"}}}, PROTOCOL_OK,
         NumberAndText(10, 123, "123")},
        {"an empty type text queries G", Query(""), {{"1B 3F 47 3B", {"1B 47 '42' 3B"}}}, PROTOCOL_OK,
         NumberAndText(10, 42, "42")},
        {"S y is 1", Query("S"), {{"1B 3F 53 3B", {"1B 53 79 3B"}}}, PROTOCOL_OK, NumberAndText(10, 1, "y")},
        {"S N is 0", Query("S"), {{"1B 3F 53 3B", {"1B 53 4E 3B"}}}, PROTOCOL_OK, NumberAndText(10, 0, "N")},
        {"a text without digits is 0; noise before ESC dropped", Query("V"),
         {{"1B 3F 56 3B", {"0D 0A 1B 56", "'V1.2' 3B"}}}, PROTOCOL_OK, NumberAndText(10, 0, "V1.2")},
        {"an echo of another command", Query("G"), {{"1B 3F 47 3B", {"1B 48 31 3B"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Command Data Code Error. Need Command = G, Received Command = H"},
        {"a reply of two bytes", Query("G"), {{"1B 3F 47 3B", {"1B 3B"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Size is Too Short. Need Size >= 3, Received Size = 2"},
        {"silence", Query("G"), {{"1B 3F 47 3B"}}, PROTOCOL_TIMEOUT},
        {"no ';' fills the area", Query("G"), {{"1B 3F 47 3B", {"1B " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Mcu100, Writes) {
    // Compared as one exact text, line break and blanks included, by the unknown and the empty
    // command.
    const std::string commandError =
        "Write Command Input Error. \nCommand = G, H, I, J, M, O, Q, K, L, P, R, S ,U, Z, $, #, X, %, !";
    // R always shows the sign of a non-zero value and drops the fraction: -5.7 goes out as R-5, 7
    // as R+7 and 0 as plain R0. S turns any non-zero value into Y, here 2. The rows for @, % and X
    // send no number, and X goes out as the byte 18h instead of its letter. Rows with an empty
    // exchange list expect the refusal before anything is sent.
    const Case cases[] = {
        {"R -5", WriteWord(0, 0, -5.7, "R"), {{"1B 'R-5' 3B"}}, PROTOCOL_OK},
        {"R 0", WriteWord(0, 0, 0, "R"), {{"1B 'R0' 3B"}}, PROTOCOL_OK},
        {"R 7", WriteWord(0, 0, 7, "R"), {{"1B 'R+7' 3B"}}, PROTOCOL_OK},
        {"S 2 is Y", WriteWord(0, 0, 2, "S"), {{"1B 'SY' 3B"}}, PROTOCOL_OK},
        {"S 0 is N by a bit write", WriteBit(0, 0, 0, "S"), {{"1B 'SN' 3B"}}, PROTOCOL_OK},
        {"G, H and the other decimal commands", WriteWord(0, 0, 250, "H"), {{"1B 'H250' 3B"}}, PROTOCOL_OK},
        {"$ with a negative value", WriteWord(0, 0, -3, "$"), {{"1B '$-3' 3B"}}, PROTOCOL_OK},
        {"H with NaN is refused unsent", WriteWord(0, 0, std::nan(""), "H"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"R with minus infinity is refused unsent", WriteWord(0, 0, -HUGE_VAL, "R"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"@ alone", WriteWord(0, 0, 9, "@"), {{"1B 40 3B"}}, PROTOCOL_OK},
        {"% alone", WriteWord(0, 0, 9, "%"), {{"1B 25 3B"}}, PROTOCOL_OK},
        {"X sends CAN", WriteWord(0, 0, 0, "X"), {{"1B 18 3B"}}, PROTOCOL_OK},
        {"U.HELLO", WriteWord(0, 0, 0, "U.HELLO"), {{"1B 'UHELLO' 3B"}}, PROTOCOL_OK},
        {"U. alone is refused unsent", WriteWord(0, 0, 0, "U."), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Marking Data is Empty. Input Format = U.xxxxx   : xxxxx = Marking Data."},
        {"U alone is refused unsent", WriteWord(0, 0, 0, "U"), {}, PROTOCOL_DRIVER_ERROR},
        {"an unknown command is refused unsent", WriteWord(0, 0, 0, "A"), {}, PROTOCOL_DRIVER_ERROR, {}, commandError},
        {"an empty command is refused unsent", WriteWord(0, 0, 0, ""), {}, PROTOCOL_DRIVER_ERROR, {}, commandError},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The hand-over file of port 7: read once and deleted, an empty one too.
TEST(Mcu100, MarkTextFromHandOverFile) {
    // Created before the port and the driver, so it is destroyed after both.
    plat::ScopedFakeClock clock;
    KitPort port(7);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // The same file under two names: the path the test checks on disk, and the name as the
    // driver's error texts show it.
    const std::filesystem::path file = ScanFolder::Path() / "comm007.ini";
    const std::string panel = cards::test::PanelScanFile("comm007.ini");

    // Only LOT 42-A may be marked; neither the line break nor the second line belongs in the
    // frame.
    cards::test::WriteScanFile("comm007.ini", "LOT 42-A\r\nsecond line\r\n");
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "U", 1), PROTOCOL_OK);
    EXPECT_EQ(ToHex(port.Device().Sent()), ToHex(Hex("1B 'ULOT 42-A' 3B")));
    EXPECT_FALSE(std::filesystem::exists(file));

    // The write before this one used up the file, so the same call now fails instead of marking
    // the old text again.
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "U", 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "MCU100 Marking Data File Does Not Exist. \nFilename = " + panel);

    // An empty first line is not skipped in favour of the next one. It has its own result code,
    // different from that of a missing file, and the file is still used up.
    cards::test::WriteScanFile("comm007.ini", "\r\nnot the first line\r\n");
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "U", 1), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "MCU100 Marking Data is Empty. \nFilename = " + panel);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The list of sent bytes still holds just the first frame, which shows that both refused
    // writes sent nothing.
    EXPECT_EQ(ToHex(port.Device().Sent()), ToHex(Hex("1B 'ULOT 42-A' 3B")));
}

TEST(Mcu100, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Query("G").Start(0x1A, true), "MCU100 Mark", 7);
    // Stops the test here on a wrong size, since the indexing below would otherwise read past the
    // end.
    ASSERT_EQ(look.title.size(), 5u);
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.row[2].text, " 1Ah");
    EXPECT_EQ(look.title[4].text, "read size(MCU100 Mark Controller)");
    // Positions are in units of 9 pixels: the caption starts at 504, and the value under it 4
    // units further right, at 540.
    EXPECT_EQ(look.title[4].rect.left, 56 * 9);
    EXPECT_EQ(look.row[4].rect.left, 60 * 9);
}

}  // namespace
