// EnerPulse reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv154";

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        out.push_back({DATA_TYPE_WORD, first, v});
        out.push_back({DATA_TYPE_DWORD, first, v});
        out.push_back({DATA_TYPE_FLOAT, first, v});
        out.push_back({DATA_TYPE_DOUBLE, first, v});
        ++first;
    }
    return out;
}

TEST(EnerPulse, ReadsByTable) {
    const Case cases[] = {
        {"station 5, command 99", Method().Station(5).Type("99").Buffer(2), {{"05 99 03", {"05 99 01 F4 03"}}},
         PROTOCOL_OK, Cells(2, {500})},
        {.name = "9A: three values, complete only at 9 bytes though a data byte is 03h",
         .call = Method().Station(5).Type("9A").Buffer(0),
         .exchanges = {{"05 9A 03", {"05 9A 00 03", "00 02 00 03", "03"}}},
         .stores = Cells(0, {3, 2, 3}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"9e in lower case", Method().Station(1).Type("9e").Buffer(0), {{"01 9E 03", {"01 9E 00 01 03"}}}, PROTOCOL_OK,
         Cells(0, {1})},
        // Only 90, 99, 9E and B8 are known in either case; elsewhere a lower-case letter counts as 0.
        {"9a in lower case reads 90", Method().Station(1).Type("9a").Buffer(0), {{"01 90 03", {"01 90 00 07 03"}}},
         PROTOCOL_OK, Cells(0, {7})},
        {"b8 in lower case", Method().Station(1).Type("b8").Buffer(0), {{"01 B8 03", {"01 B8 00 01 03"}}},
         PROTOCOL_OK, Cells(0, {1})},
        {"a text that is no number reads 90", Method().Station(1).Type("V").Buffer(0), {{"01 90 03", {"01 90 00 07 03"}}},
         PROTOCOL_OK, Cells(0, {7})},
        {"BD is the last read command", Method().Station(1).Type("BD").Buffer(0), {{"01 BD 03", {"01 BD 00 01 03"}}},
         PROTOCOL_OK, Cells(0, {1})},
        {"C0 reads 90", Method().Station(1).Type("C0").Buffer(0), {{"01 90 03", {"01 90 00 07 03"}}}, PROTOCOL_OK,
         Cells(0, {7})},
        {"another station and another command are passed over", Method().Station(5).Type("99").Buffer(0),
         {{"05 99 03", {"06 99 00 01 03", "05 98 00 02 03", "05 99 00 03 03"}}}, PROTOCOL_OK, Cells(0, {3})},
        {"only foreign answers: time-out", Method().Station(5).Type("99").Buffer(0),
         {{"05 99 03", {"06 99 00 01 03", After(1500, "06 99 00 01 03"), After(2500, "06 99 00 01 03")}}},
         PROTOCOL_TIMEOUT, {}},
        {"option 0: no station byte", Method().Station(5).Type("99").Buffer(0), {{"99 03", {"99 01 F4 03"}}},
         PROTOCOL_OK, Cells(0, {500}), "", "0"},
        {"option 0: 9A needs 8 bytes", Method().Station(5).Type("9A").Buffer(0),
         {{"9A 03", {"9A 00 01 00 02 00 03 03"}}}, PROTOCOL_OK, Cells(0, {1, 2, 3}), "", "0"},
        {"option 7 keeps station mode", Method().Station(5).Type("99").Buffer(0), {{"05 99 03", {"05 99 00 01 03"}}},
         PROTOCOL_OK, Cells(0, {1}), "", "7"},
        {"silence", Method().Station(5).Type("99"), {{"05 99 03"}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Station(5).Type("99"), {{"05 99 03", {Repeat(0x05, 1024)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"station 261 is read by its low byte, 05h", Method().Station(261).Type("99").Buffer(0),
         {{"05 99 03", {"05 99 01 F4 03"}}}, PROTOCOL_OK, Cells(0, {500})},
        {"option 0: no station byte, so any station goes", Method().Station(261).Type("99").Buffer(0),
         {{"99 03", {"99 01 F4 03"}}}, PROTOCOL_OK, Cells(0, {500}), "", "0"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The answer of another station restarts the wait with a full time-out (3 s), in a read and in a
// write; such answers every 1.5 s end the wait at four time-outs (12 s).
TEST(EnerPulse, AnAnswerOfAnotherStationRestartsTheWait) {
    using energy::test::OtherFramesThen;
    const Case cases[] = {
        {"read: the answer at 4.5 s after another station's at 2.5 s", Method().Station(5).Type("99").Buffer(0),
         {{"05 99 03", {After(2500, "06 99 00 01 03"), After(4500, "05 99 00 03 03")}}}, PROTOCOL_OK, Cells(0, {3})},
        {.name = "read: other stations every 1.5 s, a time-out at 12 s",
         .call = Method().Station(5).Type("99").Buffer(0),
         .exchanges = {{"05 99 03", OtherFramesThen("06 99 00 01 03", "05 99 00 03 03")}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 5},
        {"write: the ACK at 4.5 s after another station's at 2.5 s", WriteWord(5, 0, 1, "78"),
         {{"05 78 00 01 03", {After(2500, "04 06"), After(4500, "05 06")}}}, PROTOCOL_OK, {}},
        {.name = "write: other stations every 1.5 s, a time-out at 12 s",
         .call = WriteWord(5, 0, 1, "78"),
         .exchanges = {{"05 78 00 01 03", OtherFramesThen("04 06", "05 06")}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 2},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(EnerPulse, WritesByTable) {
    const Case cases[] = {
        {"8F with 1000 answered by ACK", WriteWord(5, 0, 1000, "8F"), {{"05 8F 03 E8 03", {"05 06"}}}, PROTOCOL_OK, {}},
        {"60 as a bit", WriteBit(5, 0, 1, "60"), {{"05 60 00 01 03", {"05 06"}}}, PROTOCOL_OK, {}},
        {"an error code", WriteWord(5, 0, 1, "78"), {{"05 78 00 01 03", {"05 15"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Write Error Code. Recv Code = 15h, Need Code = 06h"},
        {"another station's answer is passed over", WriteWord(5, 0, 1, "78"), {{"05 78 00 01 03", {"04 06 05 06"}}},
         PROTOCOL_OK, {}},
        {"unanswered", WriteWord(5, 0, 1, "78"), {{"05 78 00 01 03"}}, PROTOCOL_TIMEOUT, {}},
        {"NaN is refused unsent", WriteWord(5, 0, std::nan(""), "8F"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"-inf is refused unsent", WriteWord(5, 0, -HUGE_VAL, "78"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"option 0: the code alone", WriteWord(5, 0, 0x1234, "70"), {{"70 12 34 03", {"06"}}}, PROTOCOL_OK, {}, "", "0"},
        {"option 0: an error code alone", WriteWord(5, 0, 1, "70"), {{"70 00 01 03", {"15"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Write Error Code. Recv Code = 15h, Need Code = 06h", "0"},
        {"a write to station 261 is refused unsent: station 5 would act, its answer never be 261",
         WriteWord(261, 0, 1, "78"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 261, Need 0 ~ 255"},
        {"90 is refused unsent", WriteWord(5, 0, 1, "90"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Correct Write Command. Command = 60 ~ 8F"},
        // Read as a read's text is, these would send 80h, 70h and 60h: another command than typed.
        {"8f in lower case is refused unsent", WriteWord(5, 0, 1, "8f"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Correct Write Command. Command = 60 ~ 8F"},
        {"a one-character command is refused unsent", WriteWord(5, 0, 1, "7"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Correct Write Command. Command = 60 ~ 8F"},
        {"a command with a letter past F is refused unsent", WriteWord(5, 0, 1, "6G"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Correct Write Command. Command = 60 ~ 8F"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(EnerPulse, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(5).Type("99").Start(0x1F, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "EnerPulse Power Supply");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(EnerPulse Power Supply)");
    EXPECT_EQ(title.Calls()[1].rect.left, 12 * 9);  // unit 9: half the height plus the leading
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
