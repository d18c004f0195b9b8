// ISM LED display through the real plug-in: 12-byte frames sent unanswered, values mirrored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv233";

// A0, station, 10 06, four digits, point code, sign, the low nibble of the sum of bytes 2-9, B0.
std::string Frame(int station, int d0, int d1, int d2, int d3, int point, int sign) {
    // The station is left out of the sum. The sign byte 10h cannot change the low nibble, so a
    // wrong sign shows only in its own byte: for -3.25 the sum is 22 + 10 + 1 + 16 = 49, or 31h,
    // giving 1.
    const int sum = (0x10 + 0x06 + d0 + d1 + d2 + d3 + point + sign) & 0x0F;
    char text[64];
    // %02X is a minimum width, so the station must be passed as the byte that is sent: station 300
    // is given as 44, because 300 itself would print as three digits.
    std::snprintf(text, sizeof text, "A0 %02X 10 06 %02X %02X %02X %02X %02X %02X %02X B0", station, d0, d1, d2, d3,
                  point, sign, sum);
    return text;
}

// The automatic cases follow the value in thousandths. 12.5 gives 12500, which divides by 100 but
// not by 1000, so the code is 2 and the digits come from 12.5 * 10 = 125. 3.25 gives 3250, which
// divides only by 10, so the code is 1 and the digits come from 325. An Extra2 of 1 to 4 skips
// this choice and gives 4 - Extra2.
TEST(IsmLed, WritesByTable) {
    // The H and L patterns keep the frame's initial point code 3 and sign 00, so neither -12.5 nor
    // Extra2 4 shows in the frame, yet the value is still mirrored. Refused writes list no
    // exchange and no stores. Cell 10012 needs the larger memory sizes given with its case.
    const Case cases[] = {
        {"12.5 automatic: one decimal", WriteWord(1, 0x12, 12.5), {{Frame(1, 0, 1, 2, 5, 2, 0)}}, PROTOCOL_OK,
         WordDwordFloat(12, 12.5)},
        {"-3.25 automatic: two decimals and the sign", WriteWord(1, 0, -3.25), {{Frame(1, 0, 3, 2, 5, 1, 0x10)}},
         PROTOCOL_OK, WordDwordFloat(0, -3.25)},
        {"0.125 automatic: three decimals", WriteWord(1, 0, 0.125), {{Frame(1, 0, 1, 2, 5, 0, 0)}}, PROTOCOL_OK,
         WordDwordFloat(0, 0.125)},
        {"150 automatic: none", WriteWord(1, 0, 150), {{Frame(1, 0, 1, 5, 0, 3, 0)}}, PROTOCOL_OK, WordDwordFloat(0, 150)},
        {"7 with Extra2 4: three decimals", WriteWord(1, 0, 7, "", 4), {{Frame(1, 7, 0, 0, 0, 0, 0)}}, PROTOCOL_OK,
         WordDwordFloat(0, 7)},
        {"1.5 with Extra2 2: one decimal", WriteWord(1, 0, 1.5, "", 2), {{Frame(1, 0, 0, 1, 5, 2, 0)}}, PROTOCOL_OK,
         WordDwordFloat(0, 1.5)},
        {"56789 with Extra2 1: its four lowest digits", WriteWord(1, 0, 56789, "", 1), {{Frame(1, 6, 7, 8, 9, 3, 0)}},
         PROTOCOL_OK, WordDwordFloat(0, 56789)},
        {"99999 shows 9999, not its 16-bit wrap", WriteWord(1, 0, 99999, "", 1), {{Frame(1, 9, 9, 9, 9, 3, 0)}},
         PROTOCOL_OK, WordDwordFloat(0, 99999)},
        {"NaN has no digits: refused, nothing sent or mirrored", WriteWord(1, 0, std::nan(""), "", 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"H whatever the value", WriteWord(2, 0, -12.5, "h", 4), {{Frame(2, 0x0F, 0x0F, 0x0F, 0x0F, 3, 0)}}, PROTOCOL_OK,
         WordDwordFloat(0, -12.5)},
        {"L", WriteWord(2, 0, 3, "Low"), {{Frame(2, 0x0B, 0x0B, 0x0B, 0x0B, 3, 0)}}, PROTOCOL_OK, WordDwordFloat(0, 3)},
        {"a bit is the number 1; station 300 is its low byte 44", WriteBit(300, 5, 1),
         {{Frame(44, 0, 0, 0, 1, 3, 0)}}, PROTOCOL_OK, WordDwordFloat(5, 1)},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x1A, 3), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write address 001Ah is not a decimal address"},
        {.name = "address 10012 mirrors into cell 10012",
         .call = WriteWord(1, 0x10012, 7, "", 4),
         .exchanges = {{Frame(1, 7, 0, 0, 0, 0, 0)}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10012, 7),
         .sizes = {.words = 10100, .floats = 10100, .dwords = 10100}},
        {"reads do nothing", Method().Station(1), {}, PROTOCOL_NOT_COUNTED},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(IsmLed, TitleCaptionsAndRow) {
    KitPort port;
    // The start and buffer addresses both read 12 in the row; only the h tells the hexadecimal
    // start address from the decimal cell number.
    port.AddMethod(Method().Station(2, "2").Type("NUM").Start(0x12, true).Buffer(12).Size(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ISM 2.3Inch LED Display");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // Stops the test here on failure, because the fifth caption is indexed below.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read type,");
    EXPECT_EQ(title.Calls()[4].text, "read size(ISM 2.3Inch LED Display)");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    // The caption starts at 60 * 9 = 540, while the row's read size starts at 56 * 9 = 504.
    // Drawing both with the same layout variant would break one of the two checks.
    EXPECT_EQ(title.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);  // unit 9, 4 units into its column
    RecordingDraw row;
    driver.DrawMethod(row, 0, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* const cells[] = {"2", "NUM", " 12h", " 12", "  1"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
    // The standard row in the same columns: the read size at its column's left edge, not set in
    // as its caption is.
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);
    // The cell keeps the column's full width of 50 units and ends at 106 * 9 = 954.
    EXPECT_EQ(row.Calls()[4].rect.right, (15 + 15 + 12 + 14 + 50) * 9);
}

}  // namespace
