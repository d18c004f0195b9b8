// ShinWoo AHU controller (pdrv207) through the real plug-in: status reads of a group/station into
// seven cells, frames of other units passed over, the check byte, every write keyword with its
// ranges, the switch writes that read the unit's switches first, and block writes refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv207";

// The nine bytes and their XOR.
std::string X(const std::string& nine) { return WithXor(nine); }

std::string Status(const char* station) { return X(std::string("BD ") + station + " 80 80 80 00 00 00"); }
std::string Reply(const char* station, const char* values) { return X(std::string("AD ") + station + " " + values); }

// Cells in WORD, DWORD, FLOAT, DOUBLE and INT64.
cards::test::Stores Seven(int32_t first, std::initializer_list<double> values) {
    return cards::test::Numbers(first, values, cards::test::kWithInt64);
}

TEST(ShinWooAhu, Reads) {
    const std::string good = Reply("01 05", "2A 35 03 04 05 06");
    const auto cells = Seven(10, {2, 10, 0x35, 3, 4, 5, 6});
    const Case cases[] = {
        {.name = "group 1 station 5, reply in pieces",
         .call = Method().Station(0x0105).Buffer(10),
         .exchanges = {{Status("01 05"), {good.substr(0, 12), good.substr(12)}}},
         .stores = cells,
         .results = {2, 2, 1},
         .noErrorText = true},
        {"another unit's frame is passed over, noise dropped", Method().Station(0x0105).Buffer(10),
         {{Status("01 05"), {"00 " + Reply("01 06", "2A 35 03 04 05 06") + " " + good}}}, PROTOCOL_OK, cells},
        {"only another unit answers: time-out", Method().Station(5).Buffer(10),
         {{Status("00 05"), {Reply("00 06", "00 00 00 00 00 00")}}}, PROTOCOL_TIMEOUT},
        {"another unit's frame at 2.5 s restarts the wait: the reply at 4.5 s is stored",
         Method().Station(0x0105).Buffer(10),
         {{Status("01 05"), {After(2500, Reply("01 06", "2A 35 03 04 05 06")), After(4500, good)}}}, PROTOCOL_OK,
         cells},
        {.name = "other units' frames every 1.5 s: time-out after four time-outs",
         .call = Method().Station(5).Buffer(10),
         .exchanges = {{Status("00 05"), FramesEvery(1500, 15000, Reply("00 06", "00 00 00 00 00 00"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Reply("00 06", "00 00 00 00 00 00"), 3)},
        {"check byte", Method().Station(5).Buffer(10), {{Status("00 05"), {"AD 00 05 00 00 00 00 00 00 00"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Data Error. Need BCC = A8h, Received BCC = 00h"},
        {"silence", Method().Station(5).Buffer(10), {{Status("00 05")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(ShinWooAhu, Writes) {
    const std::string ok = Reply("00 07", "00 00 00 00 00 00");
    const std::string status35 = Reply("00 07", "00 35 00 00 00 00");
    const char* kUnknown = "Write Command error. Command = MODE, FAN, TEMP, REMOTE, RUN, T_MODE, SWING, TIMER, TURBO.";
    const Case cases[] = {
        {"MODE 2", WriteWord(7, 0, 2, "mode"), {{X("BE 00 07 02 FE FE FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"MODE 3 out of range still sent untouched", WriteWord(7, 0, 3, "MODE"), {{X("BE 00 07 FE FE FE FE FE 00"),
         {ok}}}, PROTOCOL_OK},
        // The ranges hold for the value as written: its low 8 bits would pass these as 1, 4 and 1.
        {"MODE 257 out of range still sent untouched", WriteWord(7, 0, 257, "MODE"),
         {{X("BE 00 07 FE FE FE FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"FAN -252 out of range still sent untouched", WriteWord(7, 0, -252, "FAN"),
         {{X("BE 00 07 FE FE FE FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"REMOTE 257 out of range still sent untouched", WriteWord(7, 0, 257, "REMOTE"),
         {{X("BE 00 07 FE FE FE FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"FAN by prefix", WriteWord(7, 0, 4, "FANSPEED"), {{X("BE 00 07 FE 04 FE FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"TEMP any value, low byte", WriteWord(7, 0, 280, "TEMP"), {{X("BE 00 07 FE FE FE 18 FE 00"), {ok}}},
         PROTOCOL_OK},
        // A value that is no finite number is refused unsent: NaN would have set MODE 0 or TEMP 0.
        {"MODE NaN refused unsent", WriteWord(7, 0, std::nan(""), "MODE"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"TEMP minus infinity refused unsent", WriteWord(7, 0, -HUGE_VAL, "TEMP"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"REMOTE 1", WriteBit(7, 0, 1, "REMOTE"), {{X("BE 00 07 FE FE FE FE 01 00"), {ok}}}, PROTOCOL_OK},
        {"station 65543 is cut to 16 bits: unit 0007h", WriteWord(0x10007, 0, 2, "MODE"),
         {{X("BE 00 07 02 FE FE FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"RUN 0 after status 35h", WriteBit(7, 0, 0, "RUN"),
         {{Status("00 07"), {status35}}, {X("BE 00 07 FE FE 14 FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"RUN 1 after status 35h", WriteBit(7, 0, 1, "RUN"),
         {{Status("00 07"), {status35}}, {X("BE 00 07 FE FE 15 FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"T_MODE, SWING, TIMER, TURBO bits", WriteWord(7, 0, 1, "T_MODE"),
         {{Status("00 07"), {ok}}, {X("BE 00 07 FE FE 02 FE FE 00"), {ok}}}, PROTOCOL_OK},
        {"SWING", WriteWord(7, 0, 1, "swing"), {{Status("00 07"), {ok}}, {X("BE 00 07 FE FE 04 FE FE 00"), {ok}}},
         PROTOCOL_OK},
        {"TIMER off", WriteWord(7, 0, 0, "TIMER"), {{Status("00 07"), {status35}}, {X("BE 00 07 FE FE 15 FE FE 00"),
         {ok}}}, PROTOCOL_OK},
        {"TURBO", WriteWord(7, 0, 1, "TURBO"), {{Status("00 07"), {ok}}, {X("BE 00 07 FE FE 10 FE FE 00"), {ok}}},
         PROTOCOL_OK},
        {"switch write ends when the status read fails", WriteWord(7, 0, 1, "RUN"), {{Status("00 07")}},
         PROTOCOL_TIMEOUT},
        {"another unit's answer is passed over", WriteWord(7, 0, 1, "MODE"),
         {{X("BE 00 07 01 FE FE FE FE 00"), {Reply("00 08", "00 00 00 00 00 00") + " " + ok}}}, PROTOCOL_OK},
        {.name = "a write keeps its one time-out: another unit's answer at 2.5 s, the answer at 4.5 s is late",
         .call = WriteWord(7, 0, 1, "MODE"),
         .exchanges = {{X("BE 00 07 01 FE FE FE FE 00"),
                        {After(2500, Reply("00 08", "00 00 00 00 00 00")), After(4500, ok)}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(ok, 1)},
        {"answer's check byte", WriteWord(7, 0, 1, "MODE"), {{X("BE 00 07 01 FE FE FE FE 00"),
         {"AD 00 07 00 00 00 00 00 00 00"}}}, PROTOCOL_REPLY_REJECTED},
        {"no answer", WriteWord(7, 0, 1, "MODE"), {{X("BE 00 07 01 FE FE FE FE 00")}}, PROTOCOL_TIMEOUT},
        {"unknown keyword", WriteWord(7, 0, 1, "SPEED"), {}, PROTOCOL_DRIVER_ERROR, {}, kUnknown},
        {"block writes refused", WriteBlock(7, 0, Bytes{1, 2}, 1, "MODE"), {}, PROTOCOL_DRIVER_ERROR},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(ShinWooAhu, IsAGeneration9DriverWithItsColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(0x0105).Buffer(10));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ShinWoo AHU Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Group/Station,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(ShinWoo AHU Controller)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 12) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (15 + 15 + 12 + 12 + 50) * 9);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
