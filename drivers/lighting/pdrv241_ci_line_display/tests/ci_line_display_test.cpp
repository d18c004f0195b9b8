// CI line display through the real plug-in: word writes send one text frame, nothing is awaited.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv241";

// STX, the ten-byte frame's eight characters, ETX.
std::string Frame(const std::string& digits) { return "02 " + ToHex(Bytes(digits.begin(), digits.end())) + " 03"; }

TEST(CiLineDisplay, WritesByTable) {
    // Station 7 and value 42 make the characters 07 and 000042, so the frame is 02 30 37 30 30 30
    // 30 34 32 03. The second case changes the address, the type text and extra2 as well, and the
    // frame must stay the same. 3000000000 lies above the signed 32-bit range, where it would wrap
    // to -1294967296 and show "-12949"; as an unsigned number it keeps the digits 300000. No
    // exchange lists a reply, since the driver awaits none.
    const Case cases[] = {
        {"station 7, value 42", WriteWord(7, 0, 42), {{Frame("07000042")}}, PROTOCOL_OK},
        {"the fraction is dropped", WriteWord(7, 5, 42.9, "X", 3), {{Frame("07000042")}}, PROTOCOL_OK},
        {"station 123 keeps its first two digits", WriteWord(123, 0, 5), {{Frame("12000005")}}, PROTOCOL_OK},
        {"station -5, which would go out as the two characters -5, is refused unsent", WriteWord(-5, 0, 5), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = -5, Need 0 or more"},
        {"seven digits keep their first six", WriteWord(1, 0, 1234567), {{Frame("01123456")}}, PROTOCOL_OK},
        {"a negative value shows zeros", WriteWord(1, 0, -3), {{Frame("01000000")}}, PROTOCOL_OK},
        {"3000000000 shows its first six digits, not a minus sign", WriteWord(1, 0, 3000000000.0),
         {{Frame("01300000")}}, PROTOCOL_OK},
        {"NaN, which would show zeros, is refused unsent", WriteWord(1, 0, std::nan("")), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity, which would show 429496, too", WriteWord(1, 0, HUGE_VAL), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"bit writes send nothing", WriteBit(1, 0, 1), {}, PROTOCOL_OK},
        {"reads send nothing", Method().Station(1), {}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(CiLineDisplay, TitleAndRow) {
    KitPort port;
    // The start is written as 10h but its column is expected in decimal, " 16".
    const int m = port.AddMethod(Method().Station(3).Type("AB").Start(0x10, true).Buffer(20).Size(4));
    DriverUnderTest driver(kPlugin, port);
    // Everything after this goes through the loaded driver, so the test stops here if the plug-in
    // did not bind.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CI Line Display");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size, []");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    // Guards the loop below, which indexes five calls.
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "AB", " 16", " 20", "  4"};
    // Column starts in character units. The default metrics give a unit of 9, so the last column
    // begins at 15 x 9 = 135.
    const int units[] = {0, 4, 7, 11, 15};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
    }
}

}  // namespace
