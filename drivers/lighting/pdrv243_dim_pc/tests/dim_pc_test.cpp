// DIM P&C display through the real plug-in: word writes send one text frame, nothing is awaited.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv243";

// The frame's text followed by CR.
std::string Line(const std::string& text) { return ToHex(Bytes(text.begin(), text.end())) + " 0D"; }

TEST(DimPc, WritesByTable) {
    const std::string stationText = "Invalid Station Number. station no = 0 ~ 99.";
    // In "(0512.50" the first two digits are the station and the rest is the value. With extra2 0
    // the value goes through 16 unsigned bits, so -2 becomes 65536 - 2 = 65534, while with one
    // decimal it is printed as -2.0. The value 1e300 has 301 digits before the point, so one
    // decimal makes 301 + 1 + 1 = 303 characters against a limit of 252. Minus infinity is tried
    // with extra2 0 to show that the refusal comes before either way of printing.
    const Case cases[] = {
        {"two decimals", WriteWord(5, 0, 12.5, "", 2), {{Line("(0512.50")}}, PROTOCOL_OK},
        {"no decimals drops the fraction", WriteWord(5, 0, 3.7, "", 0), {{Line("(053")}}, PROTOCOL_OK},
        {"one decimal", WriteWord(5, 0, 1.5, "", 1), {{Line("(051.5")}}, PROTOCOL_OK},
        {"three decimals round", WriteWord(12, 0, 2.34567, "", 3), {{Line("(122.346")}}, PROTOCOL_OK},
        {"decimals above 3 count as 1", WriteWord(5, 0, 1.5, "", 7), {{Line("(051.5")}}, PROTOCOL_OK},
        {"negative without decimals wraps to 16 bits", WriteWord(5, 0, -2, "", 0), {{Line("(0565534")}}, PROTOCOL_OK},
        {"negative with a decimal keeps its sign", WriteWord(5, 0, -2, "", 1), {{Line("(05-2.0")}}, PROTOCOL_OK},
        {"station 99 is the last", WriteWord(99, 0, 1, "", 0), {{Line("(991")}}, PROTOCOL_OK},
        {"station 100 is refused unsent", WriteWord(100, 0, 1, "", 0), {}, PROTOCOL_DRIVER_ERROR, {}, stationText},
        {"a value too long for the transmit area is refused unsent", WriteWord(5, 0, 1e300, "", 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Value Text Length = 303, Limit = 252"},
        {"NaN, which would go as nan, is refused unsent", WriteWord(5, 0, std::nan(""), "", 2), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"minus infinity without decimals too", WriteWord(5, 0, -HUGE_VAL, "", 0), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"bit writes send nothing", WriteBit(5, 0, 1), {}, PROTOCOL_OK},
        {"reads send nothing", Method().Station(5), {}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(DimPc, TitleAndRow) {
    KitPort port;
    Method method = Method().Station(3).Type("X").Start(0x12, true).Buffer(20).Size(4);
    // These two fields feed the sixth and seventh columns, which this driver draws itself after
    // the five shared ones; different values show that they are not swapped.
    method.m.extraParam[0] = 5;
    method.m.extraParam[1] = 12;
    const int m = port.AddMethod(method);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "DIM P&C");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (DIM P&C)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    // Five calls from the shared row and two from the driver's own loop.
    ASSERT_EQ(row.Calls().size(), 7u);
    const char* texts[] = {"  3", "X", " 18", " 20", "  4", "  5", " 12"};  // the start in decimal, written in hex
    // The last two offsets, 18 and 21, are the driver's own: the seventh text starts at 21 x 9 =
    // 189.
    const int units[] = {0, 4, 7, 11, 15, 18, 21};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
    }
}

}  // namespace
