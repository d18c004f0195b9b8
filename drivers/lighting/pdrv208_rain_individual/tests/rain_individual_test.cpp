// Rainfall individual display (pdrv208) through the real plug-in: the 32-character board with its
// colour digits, times, rainfall fields (leading zeros or blanks by station) and alarm mark, each
// write address, SET writes that only store, the current time refreshed by extra2 0, the address
// refusals, and the board kept in its side file across restarts.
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

// Drives the rain board plug-in with scripted writes and compares the characters sent, the result
// code and the error text. The first test runs single writes from a table; the later ones hold a
// driver open, since they need several writes in a row, a clock that moves, a second start or the
// drawing calls. What the tests share is the driver's side file, named MD_DIS_INDI, the port
// number in three digits and .old. Values left in it would show up in a later board, so each test
// deletes its port's file at the end.
const char* kPlugin = "pdrv208";
// The call matters for its side effect: it runs while the program's globals are initialised, so
// the environment is registered before the tests start. googletest then owns the object, which
// must not be deleted here.
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// Compared with the driver's whole message, so its spacing and line breaks count. A SET to address
// 0 gets this same text, although 0 is listed in it.
const char* kAddressText =
    "Write Address Error. \nAddress : 0 - curr Value Write, 1 ~ 2 - 누계,금일칼라, 3 - 현재시일월, 4 - 시작시일월, "
    "5 - 누계우량, \n 6 - 시간최대, 7 - 칼라, 8 - 시간우량, 9 - 칼라, 10 - 금일우량, 11 - 경보.";

// The kit's clock shows 1 January, hour 0: both times start as hour 00, day 01, month 01.
TEST(RainIndividual, BoardsAndRefusals) {
    // The expected characters run: cumulative colour, today's colour, current time, start time,
    // cumulative rain (4), hourly maximum (3) and its colour, hourly rain (3) and its colour,
    // today's rain (4), alarm pair. A time is written as month, day, hour and sent the other way
    // round: 123123 splits into 12, 31, 23 and goes out as 233112. Addresses are hex literals
    // whose digits are read as decimal, so 0x10 is address 10. An empty exchange list means that
    // nothing may be sent.
    const Case cases[] = {
        {"address 0 with leading zeros", WriteWord(1, 0, 0, "", 1),
         {{Ascii("11" "000101000101" "0000" "000" "1" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"12 at address 5, station 0: blanks", WriteWord(0, 5, 12, "", 1),
         {{Ascii("11" "000101000101" "  12" "  0" "1" "  0" "1" "   0" "XZ")}}, PROTOCOL_OK},
        {"12 at address 5, station 1", WriteWord(1, 5, 12, "", 1),
         {{Ascii("11" "000101000101" "0012" "000" "1" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"37 at address 1 keeps 7", WriteWord(1, 1, 37, "", 1),
         {{Ascii("71" "000101000101" "0000" "000" "1" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"address 2: today's colour", WriteWord(1, 2, 5, "", 1),
         {{Ascii("15" "000101000101" "0000" "000" "1" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"52313 at address 4: start 13 23 05", WriteWord(1, 4, 52313, "", 1),
         {{Ascii("11" "000101132305" "0000" "000" "1" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"address 3 kept with extra2 1", WriteWord(1, 3, 123123, "", 1),
         {{Ascii("11" "233112000101" "0000" "000" "1" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"address 3 with extra2 0 follows the clock", WriteWord(1, 3, 123123, "", 0),
         {{Ascii("11" "000101000101" "0000" "000" "1" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"address 6: hourly maximum modulo 1000", WriteWord(1, 6, 1234, "", 1),
         {{Ascii("11" "000101000101" "0000" "234" "1" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"address 7: its colour", WriteWord(1, 7, 3, "", 1),
         {{Ascii("11" "000101000101" "0000" "000" "3" "000" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"address 8: hourly rain", WriteWord(1, 8, 98, "", 1),
         {{Ascii("11" "000101000101" "0000" "000" "1" "098" "1" "0000" "XZ")}}, PROTOCOL_OK},
        {"address 9: its colour", WriteWord(1, 9, 4, "", 1),
         {{Ascii("11" "000101000101" "0000" "000" "1" "000" "4" "0000" "XZ")}}, PROTOCOL_OK},
        {"address 10: today's rain modulo 10000", WriteWord(1, 0x10, 12345, "", 1),
         {{Ascii("11" "000101000101" "0000" "000" "1" "000" "1" "2345" "XZ")}}, PROTOCOL_OK},
        {"a write of 1 to address 11: RZ", WriteBit(1, 0x11, 1, "", 1),
         {{Ascii("11" "000101000101" "0000" "000" "1" "000" "1" "0000" "RZ")}}, PROTOCOL_OK},
        {"NaN at address 5 is no rain value: refused unsent", WriteWord(1, 5, std::nan(""), "", 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"SET stores without sending", WriteWord(1, 5, 5, "Set", 1), {}, PROTOCOL_OK},
        {"address 12 is refused", WriteWord(1, 0x12, 1), {}, PROTOCOL_DRIVER_ERROR, {}, kAddressText},
        {"SET at address 0 is refused", WriteWord(1, 0, 1, "SET"), {}, PROTOCOL_DRIVER_ERROR, {}, kAddressText},
        {"address 10001 is not the cumulative colour", WriteWord(1, 0x10001, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         kAddressText},
        {"an address with a digit A-F", WriteWord(1, 0xB, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 000B is not a decimal device number."},
    };
    const std::filesystem::path file = ScanFolder::Path() / "MD_DIS_INDI000.old";
    for (const Case& c : cases) {
        // The boards expected show no more than the case's own change over the defaults. Without
        // this removal the 7 stored by the address 1 case would also head the address 2 board,
        // giving 75 instead of 15.
        std::filesystem::remove(file);
        RunCase(kPlugin, c);
    }
    std::filesystem::remove(file);
}

TEST(RainIndividual, AlarmOffAndTheClock) {
    plat::ScopedFakeClock clock;
    // Set before the driver binds, because the start time on the boards below comes from this
    // first setting.
    clock->SetLocalTime({.year = 2026, .month = 3, .day = 4, .hour = 5});
    KitPort port(6);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(1, 0x11, 1, "SET", 0), PROTOCOL_OK);
    clock->SetLocalTime({.year = 2026, .month = 11, .day = 12, .hour = 13});
    // The current time 13 12 11 follows the moved clock because the write passes extra2 0, while
    // the start time stays at 05 04 03. RZ shows that the alarm stored by the unsent SET reached
    // the board.
    port.Device().Expect(Hex(Ascii("11" "131211050403" "0000" "000" "1" "000" "1" "0000" "RZ")));
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 0), PROTOCOL_OK);
    port.Device().Expect(Hex(Ascii("11" "131211050403" "0000" "000" "1" "000" "1" "0000" "XZ")));
    EXPECT_EQ(driver.WriteWord(1, 0x11, 0, "", 1), PROTOCOL_OK);
    ExpectAllSent(port.Device());
    std::filesystem::remove(ScanFolder::Path() / "MD_DIS_INDI006.old");
}

TEST(RainIndividual, BoardKeptAcrossRestarts) {
    plat::ScopedFakeClock clock;
    const std::filesystem::path file = ScanFolder::Path() / "MD_DIS_INDI008.old";
    const std::string header = "Save Individual Old Value Data.";
    std::string block;
    // Colours 2 and 3, current 10 20 11, start -1 (taken as unsigned) 21 12, then the rest.
    for (int32_t v : {2, 3, 10, 20, 11, -1, 21, 12, 4321, 321, 5, 123, 6, 9999, 7}) block += Le32(v);
    // The block is 15 values of 4 bytes, low byte first, placed directly after the header text.
    WriteScanFile("MD_DIS_INDI008.old", header + block);
    {
        KitPort port(8);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // The start hour -1 is 4294967295 as an unsigned number, and its last two digits give 95.
        // The last value, 7, is sent as RZ just as a 1 is.
        port.Device().Expect(Hex(Ascii("23" "102011952112" "4321" "321" "5" "123" "6" "9999" "RZ")));
        EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 1), PROTOCOL_OK);
        ExpectAllSent(port.Device());
        // Extra2 1 leaves the stored current time alone, so the first colour is the one value that
        // changes in the file.
        EXPECT_EQ(driver.WriteWord(1, 1, 8, "SET", 1), PROTOCOL_OK);
    }
    // Read after the inner scope has destroyed the driver and port. The first four bytes are the
    // new colour, and substr(4) keeps the other 14 values.
    EXPECT_EQ(ReadWholeFile(file), header + Le32(8) + block.substr(4));
    // The header differs in its last character but not in length, so the values still lie where
    // they would be read. The default board expected next proves that the text itself is checked.
    WriteScanFile("MD_DIS_INDI008.old", "Save Individual Old Value Data!" + block);  // another header
    {
        KitPort port(8);
        DriverUnderTest driver(kPlugin, port);
        port.Device().Expect(Hex(Ascii("11" "000101000101" "0000" "000" "1" "000" "1" "0000" "XZ")));
        EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 1), PROTOCOL_OK);
        ExpectAllSent(port.Device());
    }
    std::filesystem::remove(file);
}

TEST(RainIndividual, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Method().Station(3).Type("ANY").Start(0x12, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Modern Tech Display Individual");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Read(0), std::vector<int32_t>{PROTOCOL_OK});
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,  read data type,  address,  buf address,  read size (Modern Tech Display Individual)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* const cells[] = {"  3", "ANY", " 18", " 10", "  4"};  // the start in decimal, written in hex
    // Column positions in units; at 9 per unit the second cell starts at 8 * 9 = 72.
    const int32_t xs[] = {2, 8, 20, 30, 40};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
        EXPECT_EQ(row.Calls()[i].x, xs[i] * 9) << i;
    }
    std::filesystem::remove(ScanFolder::Path() / "MD_DIS_INDI000.old");
}

}  // namespace
