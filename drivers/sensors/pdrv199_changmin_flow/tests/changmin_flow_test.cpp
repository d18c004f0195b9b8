// Chang Min Tech flow meter (pdrv199): frames heard without a request, ended by the byte after an
// ETX at the sixth byte or later, the offset and value stored at the buffer address plus offset.
#include <gtest/gtest.h>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv199";

TEST(Pdrv199, Frames) {
    // Buffer address 10 leaves room on both sides of the base: offset 2 lands on cell 12 and
    // offset -3 on cell 7, while -37 gives cell -27, which the driver refuses.
    const Method listen = Method().Buffer(10);
    // The driver takes n - 3 bytes after STX as text, leaving out STX, ETX and the byte after it.
    // In the early-ETX case the 03h is only the third byte, so it stays in the text. That text
    // holds no blank, so the frame ends normally but has no value to store. The size case is STX
    // plus 1023 bytes, 1024 in all.
    const Case cases[] = {
        {.name = "offset 2, 12.5",
         .call = listen,
         .exchanges = {{"", {"02 '2 12.5' 03 55"}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(12, 12.5),
         .noErrorText = true,
         .lineEnds = "R"},
        {"noise before STX is dropped", listen, {{"", {"31 03 0D 02 '0 7.0' 03 00"}}}, PROTOCOL_OK,
         WordDwordFloat(10, 7)},
        {"an ETX among the first five bytes does not end the frame", listen, {{"", {"02 '1' 03 '12345' 03 41"}}},
         PROTOCOL_OK, {}},
        {"a negative offset", listen, {{"", {"02 '-3 1.25' 03 41"}}}, PROTOCOL_OK, WordDwordFloat(7, 1.25)},
        {"an offset before cell 0 is left out, not wrapped", listen, {{"", {"02 '-37 1.25' 03 41"}}}, PROTOCOL_OK,
         {}},
        {"a frame without a value stores nothing", listen, {{"", {"02 '12345' 03 41"}}}, PROTOCOL_OK, {}},
        {"the end byte in the next chunk", listen, {{"", {"02 '4 -2.5' 03", "FF"}}}, PROTOCOL_OK,
         WordDwordFloat(14, -2.5)},
        {"silence", listen, {{""}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without a frame end", listen, {{"", {"02 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"writes send nothing", WriteWord(1, 2, 3, "x"), {}, PROTOCOL_OK, {}},
        {"bit writes too", WriteBit(1, 2, 1, "x"), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// One port serves the whole test, because what is checked is the bytes the driver keeps or drops
// between reads.
TEST(Pdrv199, FrameEndingInTheNextReadAndAFullAreaDropped) {
    KitPort port;
    const int m = port.AddMethod(Method().Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // STX, four characters and ETX make six bytes, so this ETX is the earliest that can count. The
    // frame still waits for one more byte.
    port.Device().Feed(Hex("02 '3 40' 03"));
    // The last answer is the one that matters, since the first call of a read only starts the wait
    // and returns PROTOCOL_PENDING.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(port.Stores().empty());
    // This single byte completes the frame only because a new read restarts the timer without
    // clearing the bytes already held.
    port.Device().Feed(Hex("00"));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(port.Float(3), 40.0f);
    port.Device().Feed(Hex("02 " + Repeat(0x31, 1023)));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_SIZE_TOO_BIG);
    // After the overflow the driver must have emptied its area, or the 1024 old bytes would still
    // stand before this frame. Cell 1 is used so that the 40 left in cell 3 cannot satisfy the
    // check.
    port.Device().Feed(Hex("02 '1 5.0' 03 00"));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(port.Float(1), 5.0f);
}

TEST(Pdrv199, LoadsAsTheBaseGenerationAndDrawsItsColumns) {
    KitPort port;
    port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Chang Min Flow Meter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // An assertion rather than an expectation, since the lines below index entries 0 and 4.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Address,");
    EXPECT_EQ(title.Calls()[4].text, "read size(Chang Min Tech Flow Meter)");
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
