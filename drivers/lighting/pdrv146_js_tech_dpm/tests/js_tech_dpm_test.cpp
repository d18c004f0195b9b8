// JS Tech DPM (pdrv146) through the real plug-in: the value frame with its BCD fields, the panel's
// month, day and hour and the check byte; the DISP text frames; writes outside the eight values;
// the values kept in the port's SAVE_OLD file across restarts.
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
using lighting::test::ExpectAllSent;
using lighting::test::ReadWholeFile;

// The driver's eight values outlive a driver: they are loaded from the port's file when it starts
// and written back when it ends. A test's starting values therefore depend on the file left for
// its port number, and tests that compare files must let the driver go first. Expected value
// frames are built from their sixteen body bytes, with the check computed here independently of
// the driver's own routine.
const char* kPlugin = "pdrv146";
// Registered during static initialisation so that the folder is set up before the first test runs.
// GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// AB, the sixteen value and date bytes, and the check: 256 - (low + high byte of their sum).
std::string ValueFrame(const Bytes& body) {
    // The leading AB stays out of the sum. A body summing to 302 (012Eh) gives 2Eh + 01h = 47, and
    // 256 - 47 is D1h.
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    Bytes f{0xAB};
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(static_cast<uint8_t>(256 - ((sum % 256) + (sum / 256))));
    return ToHex(f);
}

// The kit's clock shows 1 January, hour 0: month 01, day 01, hour 00.
TEST(JsTechDpm, ValueAndTextFrames) {
    // Values 0 to 2 have one BCD byte, made from the low byte modulo 100: 300 is 012Ch, and 2Ch is
    // 44. Values 3 to 7 have two, hundreds first. Writes outside the eight addresses still send a
    // frame, but NaN is refused before anything is kept or sent.
    const Case cases[] = {
        {"2468 at address 3: bytes 7 and 8 24h 68h", WriteWord(1, 3, 2468),
         {{ValueFrame(Hex("00 00 00 01 01 00 24 68 00 00 00 00 00 00 00 00"))}}, PROTOCOL_OK},
        {"150 at address 0 shows 50h", WriteWord(1, 0, 150),
         {{ValueFrame(Hex("50 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00"))}}, PROTOCOL_OK},
        {"300 at address 0: its low byte 44 (2Ch)", WriteWord(1, 0, 300),
         {{ValueFrame(Hex("44 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00"))}}, PROTOCOL_OK},
        {"a bit write of 1 to address 7", WriteBit(0, 7, 1),
         {{ValueFrame(Hex("00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 01"))}}, PROTOCOL_OK},
        {"address 8 sends the values unchanged", WriteWord(1, 8, 99),
         {{ValueFrame(Hex("00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00"))}}, PROTOCOL_OK},
        {"a negative address changes nothing", WriteWord(1, -1, 99),
         {{ValueFrame(Hex("00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00"))}}, PROTOCOL_OK},
        {"NaN at address 3 is no number to keep: refused unsent", WriteWord(1, 3, std::nan("")), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"DISP: seven text frames, value 7 left out", WriteWord(1, 0, 7, "disp"),
         {{"02 20 30 30 37 03 00 00 00 02 21 30 30 30 03 00 00 00 02 22 30 30 30 03 00 00 00"
           " 02 23 30 30 30 03 00 00 00 02 24 30 30 30 03 00 00 00 02 25 30 30 30 03 00 00 00"
           " 02 26 30 30 30 03 00 00 00"}},
         PROTOCOL_OK},
    };
    const std::filesystem::path file = ScanFolder::Path() / "SAVE_OLD000.txt";
    for (const Case& c : cases) {
        // Without this a case would start with the values saved by the one before: the 2468 at
        // address 3 would turn up in the next frame.
        std::filesystem::remove(file);
        RunCase(kPlugin, c);
    }
}

TEST(JsTechDpm, DateBytesAndThousandsInTextFrames) {
    plat::ScopedFakeClock clock;
    // The driver reads the clock as it builds a frame, so the time must be set before the write.
    // Only month, day and hour appear, as 12h 17h 19h.
    clock->SetLocalTime({.year = 2026, .month = 12, .day = 17, .hour = 19, .minute = 40});
    KitPort port(7);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(ValueFrame(Hex("00 10 00 12 17 19 00 00 00 00 00 00 00 00 00 00"))));
    EXPECT_EQ(driver.WriteWord(1, 1, 1234), PROTOCOL_OK);  // value 1: its low byte D2h, 210 mod 100
    // The text form shows the kept value modulo 1000: 1234 becomes the digits 234 in the frame
    // marked 21h, although the value frame showed only 10.
    port.Device().Expect(Hex("02 20 30 30 30 03 00 00 00 02 21 32 33 34 03 00 00 00 02 22 30 30 30 03 00 00 00"
                             " 02 23 30 30 30 03 00 00 00 02 24 30 30 30 03 00 00 00 02 25 30 30 30 03 00 00 00"
                             " 02 26 30 30 30 03 00 00 00"));
    // Address 99 changes no value and just triggers a send; "DISPLAY" selects the text form
    // because only its first four letters are compared.
    EXPECT_EQ(driver.WriteWord(1, 99, 0, "DISPLAY"), PROTOCOL_OK);
    ExpectAllSent(port.Device());
    std::filesystem::remove(ScanFolder::Path() / "SAVE_OLD007.txt");
}

TEST(JsTechDpm, ValuesKeptAcrossRestarts) {
    plat::ScopedFakeClock clock;  // 1 January, hour 0
    const std::filesystem::path file = ScanFolder::Path() / "SAVE_OLD003.txt";
    // Only the first line is loaded. The three values without a field stay 0, and -1 is kept as
    // the unsigned 65535.
    WriteScanFile("SAVE_OLD003.txt", "1,2,-1,65535,4\r\nignored,7,7\r\n");  // five fields only
    {
        KitPort port(3);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // 65535 as value 2 has the low byte 255 and shows 55; as value 3 it shows 55 35, the last
        // four digits.
        port.Device().Expect(Hex(ValueFrame(Hex("01 02 55 01 01 00 55 35 00 04 00 00 00 00 12 34"))));
        EXPECT_EQ(driver.WriteWord(0, 7, 1234), PROTOCOL_OK);
        ExpectAllSent(port.Device());
    }
    // Read after the block has closed, because the values are saved when the driver ends.
    EXPECT_EQ(ReadWholeFile(file), "1,2,65535,65535,4,0,0,1234,\r\n");
    {
        KitPort port(3);
        DriverUnderTest driver(kPlugin, port);
        port.Device().Expect(Hex(ValueFrame(Hex("01 02 55 01 01 00 55 35 00 04 00 00 00 00 12 34"))));
        // Value 0 is already 1, so this write changes nothing and the frame shows what was loaded,
        // 1234 at address 7 included.
        EXPECT_EQ(driver.WriteWord(0, 0, 1), PROTOCOL_OK);
        ExpectAllSent(port.Device());
    }
    std::filesystem::remove(file);
}

TEST(JsTechDpm, TitleColumnsAndReads) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("ANY").Buffer(10));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "JS Tech DPM");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // A single OK with no pending step: the read finishes at once without using the line.
    EXPECT_EQ(driver.Read(0), std::vector<int32_t>{PROTOCOL_OK});
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(JS Tech DPM)");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    EXPECT_EQ(title.Calls()[2].text, "start address,");
    port.AddMethod(Method().Station(2).Type("DISP").Start(0x1F, true).Buffer(12).Size(8));
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, 1);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* const cells[] = {"2", "DISP", " 1Fh", " 12", "  8"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
    EXPECT_EQ(row.Calls()[3].format, VL_DT_CENTER);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
    // Unlike its caption, the read size is indented by 4 characters: it starts at 60 * 9 = 540 and
    // ends at 990.
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (15 + 15 + 12 + 14 + 4 + 50) * 9);
    std::filesystem::remove(ScanFolder::Path() / "SAVE_OLD000.txt");
}

}  // namespace
