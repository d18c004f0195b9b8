// Rainfall total display (pdrv150) through the real plug-in: the board between STX and ETX with
// its times and rows, leading zeros or blanks by station, the time fields written as MMDDHH, SET
// writes that only store, the current time refreshed by extra2 0, the row count of the option text
// and its address range, and the board kept in its side file across restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/board_frames.h"
#include "drivers/lighting/common/tests/file_text.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;
using lighting::test::Ascii;
using lighting::test::ExpectAllSent;
using lighting::test::Le32;
using lighting::test::ReadWholeFile;

const char* kPlugin = "pdrv150";
// Built during static initialisation, before any test runs, as googletest requires of a global
// environment. googletest takes ownership of the object and deletes it, so nothing here may.
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// STX, the twelve time digits, the rows' values as given (16 characters a row), ETX.
std::string Board(const std::string& times, const std::string& rows) { return "02 " + Ascii(times + rows) + " 03"; }

// A count of 0 or less gives an empty string. Each rain value is 4 characters, so a board of r
// rows needs 4 * r repeats of a single value.
std::string Repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// Has to match the driver's own format byte for byte, Korean words included. It is used as a
// printf format at run time, so it must keep exactly one conversion, for an int.
const std::string kAddressText =
    "Write Address Error. \nAddress : 0 - curr Value Write, 1 - 기준월일시, 2 - 현재월일시, 3 ~ %d - 우량.";

// The highest address is 4 * rows + 2, since addresses 1 and 2 are the times and the rain values
// start at 3: 18 for four rows, 10 for two.
std::string AddressText(int highest) {
    char text[256];
    std::snprintf(text, sizeof text, kAddressText.c_str(), highest);
    return text;
}

// The kit's clock shows 1 January, hour 0: both times start as 01 01 00.
TEST(RainTotal, BoardsAndRefusals) {
    // One whole row, 16 digits. Four of them with the 12 time digits, STX and ETX make the 78
    // bytes of the default board.
    const std::string zeros = Repeat("0000", 4);
    // Addresses are written in hex but read as typed digits: 0x18 is device number 18, so k = 15,
    // the last of 16 values, and 123456 % 10000 leaves 3456. With two rows, 0x10 gives k = 7, the
    // end of the second row. Most sends pass extra2 1, because 0 would replace the current time
    // with the clock's. The last field of a case, where given, is the option text.
    const Case cases[] = {
        {"address 0: the board of 4 rows, 78 bytes", WriteWord(1, 0, 0, "", 1),
         {{Board("010100010100", Repeat(zeros, 4))}}, PROTOCOL_OK},
        {"blanks for station 0", WriteWord(0, 0, 0, "", 1),
         {{Board("010100010100", Repeat("   0", 16))}}, PROTOCOL_OK},
        {"125 at address 3, station 0", WriteWord(0, 3, 125, "", 1),
         {{Board("010100010100", " 125" + Repeat("   0", 15))}}, PROTOCOL_OK},
        {"125 at address 3, station 1", WriteWord(1, 3, 125, "", 1),
         {{Board("010100010100", "0125" + Repeat("0000", 15))}}, PROTOCOL_OK},
        {"the last value, address 18, modulo 10000", WriteWord(1, 0x18, 123456, "", 1),
         {{Board("010100010100", Repeat("0000", 15) + "3456")}}, PROTOCOL_OK},
        {"52313 at address 1: reference 05 23 13", WriteWord(1, 1, 52313, "", 1),
         {{Board("052313010100", Repeat(zeros, 4))}}, PROTOCOL_OK},
        {"current time written, kept with extra2 1", WriteWord(1, 2, 123123, "", 1),
         {{Board("010100123123", Repeat(zeros, 4))}}, PROTOCOL_OK},
        {"extra2 0: the current time follows the clock", WriteWord(1, 2, 123123, "", 0),
         {{Board("010100010100", Repeat(zeros, 4))}}, PROTOCOL_OK},
        {"NaN at address 3 is no rain value: refused unsent", WriteWord(1, 3, std::nan(""), "", 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"SET stores without sending", WriteWord(1, 4, 5, "set", 1), {}, PROTOCOL_OK},
        {"address 19 is past the 4 rows", WriteWord(1, 0x19, 1), {}, PROTOCOL_DRIVER_ERROR, {}, AddressText(18)},
        {"SET at address 0", WriteWord(1, 0, 1, "SET"), {}, PROTOCOL_DRIVER_ERROR, {}, AddressText(18)},
        {"address 10003 is not rain value 0", WriteWord(1, 0x10003, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         AddressText(18)},
        {"two rows: the highest address is 10", WriteWord(1, 0x11, 1), {}, PROTOCOL_DRIVER_ERROR, {}, AddressText(10),
         "2"},
        {"two rows: a board of 46 bytes", WriteWord(1, 0x10, 7, "", 1),
         {{Board("010100010100", Repeat("0000", 7) + "0007")}}, PROTOCOL_OK, {}, "", "2"},
        {"a row count past 50 keeps 4", WriteWord(1, 0x18, 7, "", 1),
         {{Board("010100010100", Repeat("0000", 15) + "0007")}}, PROTOCOL_OK, {}, "", "51"},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 7), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"address 00A0h is not address 0", WriteWord(1, 0xA0, 0, "", 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 00A0 is not a decimal device number."},
    };
    // The driver formats the port number into the name as three digits, so 000 is the file of port
    // 0.
    const std::filesystem::path file = ScanFolder::Path() / "MD_DIS_TOTAL000.old";
    for (const Case& c : cases) {
        // The driver saves its board when it unloads and loads it again at the next start. Without
        // this, the 125 written by one case would appear in the boards of the following ones.
        // Removing a file that does not exist is no error, so the first pass needs no check.
        std::filesystem::remove(file);
        RunCase(kPlugin, c);
    }
    std::filesystem::remove(file);
}

// The reference time is taken from the clock only at start, while the current time is taken again
// at a send with extra2 0. Moving the clock between the two writes tells them apart: 03 04 05
// stays and 11 12 13 is new.
TEST(RainTotal, SetThenSendAndTheClock) {
    plat::ScopedFakeClock clock;
    // Must come before the driver is loaded, because its start-up copies the clock into both
    // times.
    clock->SetLocalTime({.year = 2026, .month = 3, .day = 4, .hour = 5});
    KitPort port(5);
    DriverUnderTest driver(kPlugin, port, {.optionText = "1"});
    ASSERT_TRUE(driver.Bound());
    // Address 4 gives k = 1, the second value of the only row. SET returns before the send, so the
    // clock is not read here although extra2 is 0.
    EXPECT_EQ(driver.WriteWord(1, 4, 42, "SET", 0), PROTOCOL_OK);
    clock->SetLocalTime({.year = 2026, .month = 11, .day = 12, .hour = 13});
    // Queued before the write that sends it. The values are 0000, 0042, 0000 and 0000; 42 can only
    // come from the earlier SET.
    port.Device().Expect(Hex(Board("030405111213", "00000042" "00000000")));
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 0), PROTOCOL_OK);
    ExpectAllSent(port.Device());
    std::filesystem::remove(ScanFolder::Path() / "MD_DIS_TOTAL005.old");
}

TEST(RainTotal, BoardKeptAcrossRestarts) {
    plat::ScopedFakeClock clock;
    const std::filesystem::path file = ScanFolder::Path() / "MD_DIS_TOTAL009.old";
    const std::string header = "Save Total Old Value Data.";
    // A short file: the reference time and -7 (taken as unsigned) in the first value; a month of
    // 1234 still fills its two digits.
    WriteScanFile("MD_DIS_TOTAL009.old", header + Le32(5) + Le32(23) + Le32(13) + Le32(1234) + Le32(2) + Le32(3) +
                                             Le32(-7) + "\x01\x02");
    {
        // The inner block ends the driver's life before the file is read below: the board is
        // written only at unload.
        KitPort port(9);
        DriverUnderTest driver(kPlugin, port, {.optionText = "1"});
        ASSERT_TRUE(driver.Bound());
        // The month 1234 is cut to 34. The value -7 is 4294967289 as unsigned, and its last four
        // digits are 7289. The two stray bytes at the end of the file make no whole number, so the
        // second value stays 0. Address 6 gives k = 3, the fourth value, and station 0 pads it
        // with blanks.
        port.Device().Expect(Hex(Board("052313340203", "7289" "   0" "   0" "   9")));
        // With extra2 1 the current time loaded from the file is sent; 0 would overwrite it with
        // the clock's.
        EXPECT_EQ(driver.WriteWord(0, 6, 9, "", 1), PROTOCOL_OK);
        ExpectAllSent(port.Device());
    }
    const std::string saved = ReadWholeFile(file);
    // All 6 + 50 * 4 = 206 numbers of 4 bytes are saved, though the option text sets one row.
    ASSERT_EQ(saved.size(), 26u + 824u);
    EXPECT_EQ(saved.substr(0, 26), header);
    // Digits are cut only in the frame: the month is saved as 1234 and the rain value as -7.
    EXPECT_EQ(saved.substr(26, 28), Le32(5) + Le32(23) + Le32(13) + Le32(1234) + Le32(2) + Le32(3) + Le32(-7));
    // Index 9 is the six time fields plus k = 3.
    EXPECT_EQ(saved.substr(26 + 4 * 9, 4), Le32(9));
    // Another header: the file is ignored and the times come from the clock.
    WriteScanFile("MD_DIS_TOTAL009.old", "Save Total Old Value Data!" + Le32(5));
    {
        // The header differs in its last character alone, which is enough to reject the file, so
        // the 5 behind it must not turn up as the reference month.
        KitPort port(9);
        DriverUnderTest driver(kPlugin, port, {.optionText = "1"});
        port.Device().Expect(Hex(Board("010100010100", "0000000000000000")));
        EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 1), PROTOCOL_OK);
        ExpectAllSent(port.Device());
    }
    // Both drivers have unloaded by now, so neither can write the file again.
    std::filesystem::remove(file);
}

// The title line is drawn as a single text, while a method row is drawn as five separate cells.
TEST(RainTotal, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Method().Station(3).Type("ANY").Start(0x12, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Modern Tech Display Total");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Read(0), std::vector<int32_t>{PROTOCOL_OK});
    RecordingDraw title, row;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,  read data type,  address,  buf address,  read size (Modern Tech Display Total)");
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].text, "  3");
    EXPECT_EQ(row.Calls()[2].text, " 18");  // decimal, however the line wrote it
    // Column starts in character units: 2 becomes x = 18 and 40 becomes x = 360.
    const int32_t xs[] = {2, 8, 20, 30, 40};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].x, xs[i] * 9) << i;  // unit 9
    std::filesystem::remove(ScanFolder::Path() / "MD_DIS_TOTAL000.old");
}

}  // namespace
