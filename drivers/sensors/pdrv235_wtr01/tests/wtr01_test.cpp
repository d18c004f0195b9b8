// WTR01 wireless sensor receiver (pdrv235): frames heard without a request, the size checks in
// their order with their texts, the 14-bit value and the source characters stored by the sensor's
// number, quiet reads answering 3 and a frame split across reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv235";

// Each sensor owns three cells from 3 * k: the value, then the first and third source characters
// as their character codes. Sensor 5 thus fills cells 15 to 17, with '1' stored as 49.
std::vector<StoreExpect> Sensor(int k, double value, char a0, char a2) {
    std::vector<StoreExpect> out;
    for (auto& s : WordDwordFloat(3 * k, value)) out.push_back(s);
    for (auto& s : WordDwordFloat(3 * k + 1, a0)) out.push_back(s);
    for (auto& s : WordDwordFloat(3 * k + 2, a2)) out.push_back(s);
    return out;
}

TEST(Pdrv235, Frames) {
    // Buffer address 100 appears in no expected cell: the driver places values by sensor number
    // alone, and this would show if the address were added.
    const Method listen = Method().Buffer(100);
    // Header 30h means no destination and three source characters, so with four data characters
    // the frame is 0 + 3 + 4 + 4 = 11 bytes; 70h adds one destination character and makes it 12.
    // Data 0320h is 800, and 800 / 32 is 25.0. From 2000h up the value is negative: 3FE0h - 4000h
    // is -32, or -1.0. The bad frames each pass the checks before the one they aim at: the
    // two-character source comes with header 20h, whose 10 bytes agree with the frame, so only the
    // source check can refuse it.
    const Case cases[] = {
        {.name = "sensor 5 at 25.0",
         .call = listen,
         .exchanges = {{"", {"30 04 '152' '0320' 0D 0A"}}},
         .result = PROTOCOL_OK,
         .stores = Sensor(5, 25.0, '1', '2'),
         .noErrorText = true,
         .lineEnds = "R"},
        {"3FE0 is -1", listen, {{"", {"30 04 '1F2' '3FE0' 0D 0A"}}}, PROTOCOL_OK, Sensor(15, -1.0, '1', '2')},
        {"7FE0 too: the top two bits are no part of the value", listen, {{"", {"30 14 'xa2' '7FE0' 0D 0A"}}},
         PROTOCOL_OK, Sensor(10, -1.0, 'x', '2')},
        {"a destination character is passed over; x is sensor 0", listen, {{"", {"70 04 'D' '1x2' '0001' 0D 0A"}}},
         PROTOCOL_OK, Sensor(0, 0.03125, '1', '2')},
        {"3FFF is -1/32, in pieces", listen, {{"", {"30 04 '13'", "'2' '3FFF' 0D 0A"}}}, PROTOCOL_OK,
         Sensor(3, -0.03125, '1', '2')},
        {"three bytes", listen, {{"", {"30 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Read Size is Too Short. Need Size >= 4, Read Size = 03"},
        {"a length other than the header's", listen, {{"", {"30 04 '152' '032' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Read Size Error. Need Size = 11, Read Size = 10"},
        {"a source of two characters", listen, {{"", {"20 04 '15' '0320' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Source Address Data Size Error. Need Size = 3, Read Size = 02"},
        {"data of five characters", listen, {{"", {"30 05 '152' '03200' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size = 4, Read Size = 05"},
        {"quiet", listen, {{""}}, PROTOCOL_NOT_COUNTED, {}},
        {"1024 bytes without CR LF", listen, {{"", {Repeat(0x31, 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"writes send nothing", WriteWord(1, 2, 3, "x"), {}, PROTOCOL_OK, {}},
        {"bit writes too", WriteBit(1, 2, 1, "x"), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The reads share one port, so bytes left by one read are there for the next.
TEST(Pdrv235, FrameSplitAcrossReadsAndAFullAreaDropped) {
    KitPort port;
    const int m = port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Feed(Hex("30 04 '15'"));
    // An incomplete frame counts as quiet: the four bytes stay held and the deadline answers
    // PROTOCOL_NOT_COUNTED rather than a timeout.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_NOT_COUNTED);
    EXPECT_TRUE(port.Stores().empty());
    port.Device().Feed(Hex("'2' '0320' 0D 0A"));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // Sensor 5 writes its value to cell 3 * 5, which needs both halves joined in order.
    EXPECT_FLOAT_EQ(port.Float(15), 25.0f);
    // These bytes fill the area with no CR LF among them, so no frame can end.
    port.Device().Feed(Hex(Repeat(0x31, 1024)));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_SIZE_TOO_BIG);
    // The next frame is heard afresh rather than answered 2003 again.
    port.Device().Feed(Hex("30 04 '162' '0040' 0D 0A"));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // Sensor 6 has its value in cell 18, and 0040h is 64 / 32 = 2.0. An untouched cell makes this
    // independent of the earlier store.
    EXPECT_FLOAT_EQ(port.Float(18), 2.0f);
}

TEST(Pdrv235, LoadsAsTheBaseGenerationAndDrawsItsColumns) {
    KitPort port;
    port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Wireless Sensor Receiver WTR01");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // Entry 4 is indexed below, so a wrong count has to end the test.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Wireless Sensor Receiver WTR01)");
    // The widths before the last column add up to 51 here, which puts its caption at 51 * 9 = 459.
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 15 + 12 + 12) * 9);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
