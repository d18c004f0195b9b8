// Genius GT-400 (pdrv135): the read keywords with their channels and echoes, answers of other
// requests passed over, the checks in their order, status and control-mode codes, the writes with
// their scaling, ranges and answer checks, and the pauses of the option text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"
#include "drivers/process/common/tests/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using proc::testing::kWaitBoundMs;
using proc::testing::StrayFrames;

const char* kPlugin = "pdrv135";

std::string Request(const std::string& text) { return "05 '" + text + "' 03"; }
std::string Ack(const std::string& text) { return "06 '" + text + "' 0D 0A"; }

TEST(Pdrv135, Reads) {
    const Method pressure = Method().Type("pres").Buffer(10);
    const Case cases[] = {
        {.name = "pressure",
         .call = pressure,
         .exchanges = {{Request("R"), {Ack("R12.5")}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 12.5),
         .lineEnds = "SR"},
        {"an unknown text reads the pressure, stray bytes dropped", Method().Type("xx").Buffer(10),
         {{Request("R"), {"41 0A", Ack("R-3")}}}, PROTOCOL_OK, WordDwordFloat(10, -3)},
        {"SP of channel 3, the value after the channel digit", Method().Type("SP").Start(3),
         {{Request("S?P3"), {Ack("S31.25")}}}, PROTOCOL_OK, WordDwordFloat(0, 1.25)},
        {"SP of channel 0 asks channel 1", Method().Type("sp").Start(0), {{Request("S?P1"), {Ack("S12")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 2)},
        {"SP of channel 7 asks channel 1", Method().Type("SP").Start(7), {{Request("S?P1"), {Ack("S12")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 2)},
        {"an answer for channel 2 is passed over", Method().Type("GAIN").Start(3),
         {{Request("S?G3"), {Ack("G25"), Ack("G37")}}}, PROTOCOL_OK, WordDwordFloat(0, 7)},
        {"an answer for channel 2 restarts the time-out: the late answer is taken", Method().Type("GAIN").Start(3),
         {{Request("S?G3"), {After(2500, Ack("G25")), After(4500, Ack("G37"))}}}, PROTOCOL_OK, WordDwordFloat(0, 7)},
        {.name = "answers for another channel every half time-out end the read within four time-outs",
         .call = Method().Type("GAIN").Start(3),
         .exchanges = {{Request("S?G3"), StrayFrames{Ack("G25")}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{Ack("G25")}.BytesAfter(kWaitBoundMs)},
        {"status O", Method().Type("STATUS"), {{Request("L"), {Ack("O")}}}, PROTOCOL_OK, WordDwordFloat(0, 2)},
        {"status c", Method().Type("statu"), {{Request("L"), {Ack("c")}}}, PROTOCOL_OK, WordDwordFloat(0, 3)},
        {"control mode T", Method().Type("CONT"), {{Request("M?"), {Ack("MT")}}}, PROTOCOL_OK, WordDwordFloat(0, 2)},
        {"position", Method().Type("POS"), {{Request("P"), {Ack("P50")}}}, PROTOCOL_OK, WordDwordFloat(0, 50)},
        {"action mode", Method().Type("ACTION"), {{Request("C?"), {Ack("C1")}}}, PROTOCOL_OK, WordDwordFloat(0, 1)},
        {"three bytes", pressure, {{Request("R"), {"06 52 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 3, Need Size >= 4"},
        {"NAK", pressure, {{Request("R"), {"15 'R1' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NAK Code from GT-400. Error Code = NAK(15h)"},
        {"silence", pressure, {{Request("R")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without LF", pressure, {{Request("R"), {"06 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv135, Writes) {
    const Case cases[] = {
        {"SP 2.5 to channel 2", WriteWord(0, 2, 2.5, "SP"), {{Request("SP202500"), {Ack("S2")}}}, PROTOCOL_OK, {}},
        {"GAIN x10", WriteWord(0, 5, 12.3, "gain"), {{Request("SG500123"), {Ack("G5")}}}, PROTOCOL_OK, {}},
        {"LEAD x100, an answer of another channel passed over", WriteWord(0, 1, 1.5, "LEAD"),
         {{Request("SL100150"), {Ack("L2"), Ack("L1")}}}, PROTOCOL_OK, {}},
        {"an answer of another channel restarts the time-out: the late answer is taken", WriteWord(0, 1, 1.5, "LEAD"),
         {{Request("SL100150"), {After(2500, Ack("L2")), After(4500, Ack("L1"))}}}, PROTOCOL_OK, {}},
        {.name = "answers of another channel every half time-out end the write within four time-outs",
         .call = WriteWord(0, 1, 1.5, "LEAD"),
         .exchanges = {{Request("SL100150"), StrayFrames{Ack("L2")}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{Ack("L2")}.BytesAfter(kWaitBoundMs)},
        {"ACTION 3", WriteWord(0, 0, 3, "ACTION"), {{Request("C3"), {Ack("C3")}}}, PROTOCOL_OK, {}},
        {"PATTERN 5", WriteWord(0, 0, 5, "PATTERN"), {{Request("N5"), {Ack("N5")}}}, PROTOCOL_OK, {}},
        {"PATTERN answered with another digit", WriteWord(0, 0, 2, "PATTERN"), {{Request("N2"), {Ack("N3")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Write Received Data Code Error. Needed Code = 50, Received = 51"},
        {"CONT 0 sends ML", WriteWord(0, 0, 0, "CONT"), {{Request("ML"), {Ack("ML")}}}, PROTOCOL_OK, {}},
        {"a bit write CONT 1 sends MR", WriteBit(0, 0, 1, "cont"), {{Request("MR"), {Ack("MR")}}}, PROTOCOL_OK, {}},
        {"silence", WriteWord(0, 0, 0, "CONT"), {{Request("ML")}}, PROTOCOL_TIMEOUT, {}},
        {"GAIN to address 6", WriteWord(0, 6, 1, "GAIN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Range Error. Address = 1 ~ 5."},
        {"ACTION 4", WriteWord(0, 0, 4, "ACTION"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Action Mode Setting Range Error. Range : 0 = Stop, 1 = Run, 2 = Open, 3 = Close."},
        {"PATTERN 0", WriteWord(0, 0, 0, "PATTERN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Run Pattern Setting Range Error. Range : 1 ~ 5 = A ~ E."},
        {"PATTERN 6", WriteWord(0, 0, 6, "PATTERN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Run Pattern Setting Range Error. Range : 1 ~ 5 = A ~ E."},
        {"an unknown command", WriteWord(0, 0, 0, "STATUS"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = SP, GAIN, LEAD, STATUS, MODE."},
        // The range holds for the number as given, not for its low 16 bits.
        {"SP to address 65538 refused unsent, not channel 2", WriteWord(0, 65538, 2.5, "SP"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Address Input Range Error. Address = 1 ~ 5."},
        {"LEAD to address -65535 refused unsent, not channel 1", WriteWord(0, -65535, 1.5, "LEAD"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Address Input Range Error. Address = 1 ~ 5."},
        {"a bit write GAIN to address 65541 refused unsent, not channel 5", WriteBit(0, 65541, 1, "GAIN"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Address Input Range Error. Address = 1 ~ 5."},
        {"ACTION 0", WriteWord(0, 0, 0, "ACTION"), {{Request("C0"), {Ack("C0")}}}, PROTOCOL_OK, {}},
        {"ACTION -0.5 is 0", WriteWord(0, 0, -0.5, "ACTION"), {{Request("C0"), {Ack("C0")}}}, PROTOCOL_OK, {}},
        {"ACTION 65539 refused unsent, not sent as 3", WriteWord(0, 0, 65539, "ACTION"), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Write Action Mode Setting Range Error. Range : 0 = Stop, 1 = Run, 2 = Open, 3 = Close."},
        {"ACTION -65536 refused unsent, not sent as 0", WriteWord(0, 0, -65536, "ACTION"), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Write Action Mode Setting Range Error. Range : 0 = Stop, 1 = Run, 2 = Open, 3 = Close."},
        {"PATTERN 65541 refused unsent, not sent as 5", WriteWord(0, 0, 65541, "PATTERN"), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Write Run Pattern Setting Range Error. Range : 1 ~ 5 = A ~ E."},
        {"PATTERN -65535 refused unsent, not sent as 1", WriteWord(0, 0, -65535, "PATTERN"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Run Pattern Setting Range Error. Range : 1 ~ 5 = A ~ E."},
        // 70 x 1000 cut to 16 bits would have set 4.464.
        {"a set point past five digits", WriteWord(0, 1, 70, "SP"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Value Error. Value = 70 does not fit its field of 5 characters."},
        // NaN has no number: it would have gone out as 0, a set point of 0 or Stop.
        {"a set point of NaN", WriteWord(0, 1, std::nan(""), "SP"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Value Error. Value = nan does not fit its field of 5 characters."},
        {"ACTION NaN", WriteWord(0, 0, std::nan(""), "ACTION"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Action Mode Setting Range Error. Range : 0 = Stop, 1 = Run, 2 = Open, 3 = Close."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The pauses are taken inside the call: the fake clock shows them.
TEST(Pdrv135, Pauses) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("R"));
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "3000,10"});
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Request("R")), {Hex(Ack("R1"))});
    uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.Read(m, 1).back(), PROTOCOL_OK);
    EXPECT_GE(plat::TickCount() - before, 50u);
    port.Device().Expect(Hex(Request("ML")), {Hex(Ack("ML"))});
    before = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "CONT"), PROTOCOL_OK);
    const uint32_t took = plat::TickCount() - before;
    EXPECT_GE(took, 10u);
    EXPECT_LT(took, 50u);
}

// An option text with the read pause only: the write pause, read as the missing field, is 0.
TEST(Pdrv135, AWritePauseLeftOutIsNone) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "100"});
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Request("ML")), {Hex(Ack("ML"))});
    const uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "CONT"), PROTOCOL_OK);
    EXPECT_LT(plat::TickCount() - before, 10u);
}

TEST(Pdrv135, MethodRow) {
    const auto row = proc::testing::RowOf(kPlugin, Method().Station(1, "1").Type("SP").Start(0x1F, true).Buffer(10).Size(2));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{"1", "SP", " 1Fh", " 10", "  2"}));
}

}  // namespace
