// FineSys PineView panel indicator (pdrv196): 11-byte frames with their 7-bit sum, read items by
// keyword, replies of other exchanges passed over, the check byte, and the setting writes with
// their ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"
#include "drivers/process/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using proc::testing::kWaitBoundMs;
using proc::testing::StrayFrames;

// The tests reach the driver by this name and share none of its code. The helpers below build the
// frames anew, so a change to the layout in BuildFrame must be made here too, or the expected
// requests no longer match.
const char* kPlugin = "pdrv196";

// Ten bytes given as hexadecimal text, then their sum AND 7Fh (+ delta).
std::string Frame(const std::string& ten, int delta = 0) {
    // For a MEAS read of station 1, FE 02 6F 48 01 0B 00 28 00 00 adds up to 1EBh, and its low
    // seven bits give the check byte 6Bh.
    unsigned sum = 0;
    for (uint8_t b : Hex(ten)) sum += b;
    char t[4];
    // The delta is added after the 7Fh mask, so a delta of 1 cannot be masked away: the sum 60h
    // goes out as 61h, and 7Fh would become 80h. The driver compares the whole byte, so both are
    // refused. The outer mask keeps the text at two digits, which fit t with its end mark.
    std::snprintf(t, sizeof t, "%02X", ((sum & 0x7F) + delta) & 0xFF);
    return ten + " " + t;
}

// The station is printed as given, so callers pass it already cut to seven bits: the case for
// station 129 expects 129 AND 7Fh = 1. The data bytes of a read are zero.
std::string ReadRequest(int item, int station) {
    char t[64];
    std::snprintf(t, sizeof t, "FE 02 %02X 48 %02X 0B 00 28 00 00", item, station);
    return Frame(t);
}

// Byte 5 is 00 here, where a request has 0Bh or 03h; CheckReply looks at the item, device, station
// and sum, not at that byte. Low and high are in wire order, so E8h, 03h is 03E8h = 1000.
std::string Reply(int item, int station, int low, int high, int delta = 0) {
    char t[64];
    std::snprintf(t, sizeof t, "FE 02 %02X 48 %02X 00 00 28 %02X %02X", item, station, low, high);
    return Frame(t, delta);
}

// Passing over a foreign reply is tested from three sides. With the right reply behind it the read
// succeeds; with nothing behind it the read ends in a time-out and not in an error; and with an
// endless run of them the limit on the whole wait ends the read, leaving the later frames unread.
// The 2500 and 4500 timings return in Writes, where the same late answer is not taken.
TEST(Pdrv196, Reads) {
    // The first request is spelled out with its check byte, so one read does not depend on Frame
    // for the bytes it expects. FB FF must arrive as 65531, which shows that the driver joins the
    // bytes unsigned and does not extend a sign into the DWORD. In the stray-byte case 00 is no
    // start byte, FE 33 fails the pair check, and of FE FE the second becomes the start of the
    // real frame.
    const Case cases[] = {
        {.name = "MEAS at station 1",
         .call = Method().Station(1).Type("MEAS").Buffer(10),
         .exchanges = {{"FE 02 6F 48 01 0B 00 28 00 00 6B", {Reply(0x6F, 1, 0xE8, 0x03)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {1000}),
         .noErrorText = true,
         .lineEnds = "SR"},
        {"meas, unsigned into DWORD", Method().Station(1).Type("meas").Data(DATA_TYPE_DWORD),
         {{ReadRequest(0x6F, 1), {Reply(0x6F, 1, 0xFB, 0xFF)}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {65531})},
        {"an unknown text reads MEAS; station 129 sends 01", Method().Station(129).Type("XYZ"),
         {{ReadRequest(0x6F, 1), {Reply(0x6F, 1, 1, 0)}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"an empty text", Method().Station(2).Type(""), {{ReadRequest(0x6F, 2), {Reply(0x6F, 2, 1, 0)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1})},
        {"A_DELAY", Method().Station(1).Type("A_DELAY"), {{ReadRequest(0x55, 1), {Reply(0x55, 1, 5, 0)}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"D_H, after stray bytes and FE FE 02", Method().Station(1).Type("d_h"),
         {{ReadRequest(0x10, 1), {"00 FE 33 FE " + Reply(0x10, 1, 7, 0)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"another station's reply is passed over", Method().Station(1).Type("MANU"),
         {{ReadRequest(0x75, 1), {Reply(0x75, 2, 9, 0), Reply(0x75, 1, 3, 0)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {3})},
        {"another station's reply restarts the time-out: the late reply is taken", Method().Station(1).Type("MANU"),
         {{ReadRequest(0x75, 1), {After(2500, Reply(0x75, 2, 9, 0)), After(4500, Reply(0x75, 1, 3, 0))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {3})},
        {.name = "other stations' replies every half time-out end the read within four time-outs",
         .call = Method().Station(1).Type("MANU"),
         .exchanges = {{ReadRequest(0x75, 1), StrayFrames{Reply(0x75, 2, 9, 0)}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{Reply(0x75, 2, 9, 0)}.BytesAfter(kWaitBoundMs)},
        {"a wrong check byte", Method().Station(1).Type("MEAS"), {{ReadRequest(0x6F, 1), {Reply(0x6F, 1, 0, 0, 1)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Data Error. Need BCC = 60h, Received BCC = 61h"},
        {"only another item's reply", Method().Station(1).Type("MEAS"), {{ReadRequest(0x6F, 1), {Reply(0x75, 1, 0, 0)}}},
         PROTOCOL_TIMEOUT, {}},
        {"silence", Method().Station(1), {{ReadRequest(0x6F, 1)}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A case with an empty exchange list expects a refusal before a frame is sent. The keyword is
// looked up first, then the value is checked, so INPU gives the command error whatever its value.
// A read differs here: it falls back to MEAS for an unknown text.
TEST(Pdrv196, Writes) {
    // The answer to A_SET repeats the 1000 that was written, but the driver does not compare those
    // data bytes; item, device, station and check byte decide.
    const std::string ok = Reply(0x54, 1, 0xE8, 0x03);
    const char* const kCommandText =
        "Write Command error. \nCommand = NPUT, UNIT, IN_DOT, IN_H, IN_L, D_DOT, D_H, D_L, CORR, HOLD, O_HOLD,\n"
        "FUNC, FILT, A_CH, A_TYPE, A_BAND, A_SET, A_DELAY, BAUD, ID, OUT_H, OUT_L";
    // Negative values travel as 16-bit two's complement: -1999 is F831h, sent as 31 F8. NaN and
    // infinity reach the finite-number check just for settings without a range, such as IN_H and
    // CORR; for a ranged one, Truncated holds the value at a 32-bit end, so 1e12 to A_BAND becomes
    // 2147483647 and fails the 9999 limit. In the deadline case the 11 unread bytes are the right
    // answer, which came after the write had given up.
    const Case cases[] = {
        {"A_SET 1000", WriteWord(1, 0, 1000, "A_SET"), {{"FE 02 54 48 01 03 00 28 E8 03 33", {ok}}}, PROTOCOL_OK, {}},
        {"A_SET -1999 as 31 F8", WriteWord(1, 0, -1999, "A_SET"),
         {{Frame("FE 02 54 48 01 03 00 28 31 F8"), {Reply(0x54, 1, 0x31, 0xF8)}}}, PROTOCOL_OK, {}},
        {"a one-byte setting has high byte 00", WriteWord(3, 0, 13, "input"),
         {{Frame("FE 02 0A 48 03 03 00 28 0D 00"), {Reply(0x0A, 3, 0x0D, 0)}}}, PROTOCOL_OK, {}},
        {"IN_H unchecked, -5 as FB FF", WriteWord(1, 0, -5, "IN_H"),
         {{Frame("FE 02 0D 48 01 03 00 28 FB FF"), {Reply(0x0D, 1, 0xFB, 0xFF)}}}, PROTOCOL_OK, {}},
        {"IN_H of NaN is refused unsent", WriteWord(1, 0, std::nan(""), "IN_H"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"CORR of +inf too", WriteWord(1, 0, HUGE_VAL, "CORR"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"a bit write to OUT_L", WriteBit(1, 0, 1, "OUT_L"),
         {{Frame("FE 02 81 48 01 03 00 28 01 00"), {Reply(0x81, 1, 1, 0)}}}, PROTOCOL_OK, {}},
        {"another station's answer is passed over", WriteWord(1, 0, 1000, "A_SET"),
         {{"FE 02 54 48 01 03 00 28 E8 03 33", {Reply(0x54, 5, 0, 0), ok}}}, PROTOCOL_OK, {}},
        {.name = "a write keeps its one deadline past another station's answer",
         .call = WriteWord(1, 0, 1000, "A_SET"),
         .exchanges = {{"FE 02 54 48 01 03 00 28 E8 03 33", {After(2500, Reply(0x54, 5, 0, 0)), After(4500, ok)}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 11},
        {"a wrong check byte", WriteWord(1, 0, 1000, "A_SET"),
         {{"FE 02 54 48 01 03 00 28 E8 03 33", {Reply(0x54, 1, 0xE8, 0x03, 1)}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"no answer", WriteWord(1, 0, 2, "CORR"), {{Frame("FE 02 12 48 01 03 00 28 02 00")}}, PROTOCOL_TIMEOUT, {}},
        {"A_SET 10000 refused unsent", WriteWord(1, 0, 10000, "A_SET"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Alarm setting value input range error. Range = -1999 ~ 9999"},
        {"A_SET -2000", WriteWord(1, 0, -2000, "A_SET"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Alarm setting value input range error. Range = -1999 ~ 9999"},
        {"UNIT 2", WriteWord(1, 0, 2, "UNIT"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Display unit input range error. Range = 0 ~ 1"},
        {"FILT 4", WriteWord(1, 0, 4, "FILT"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Digital filter input range error. Range = 0 ~ 3"},
        {"ID 0", WriteWord(1, 0, 0, "ID"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Baud rate input range error. Range = 1 ~ 127"},
        {"INPUT 14", WriteWord(1, 0, 14, "INPUT"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Input type range error. Range = 0 ~ 13"},
        {"INPUT -1 is 65535 unsigned", WriteWord(1, 0, -1, "INPUT"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Input type range error. Range = 0 ~ 13"},
        {"BAUD 200", WriteWord(1, 0, 200, "BAUD"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Baud rate input range error. Range = 0 ~ 4"},
        {"A_BAND past 32 bits", WriteWord(1, 0, 1e12, "A_BAND"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Alarm deadband input range error. Range = 0 ~ 9999"},
        {"INPU is no keyword", WriteWord(1, 0, 1, "INPU"), {}, PROTOCOL_DRIVER_ERROR, {}, kCommandText},
        {"a block write", WriteBlock(1, 0, Hex("01 02"), 1), {}, PROTOCOL_DRIVER_ERROR, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Differs from ReadRequest in the kind byte 03h and in carrying data, which the caller has already
// split into low and high byte.
std::string WriteRequest(int item, int station, int low, int high) {
    char t[64];
    std::snprintf(t, sizeof t, "FE 02 %02X 48 %02X 03 00 28 %02X %02X", item, station, low, high);
    return Frame(t);
}

// Each ranged setting takes the number as written: its edges go out as before, while a number
// whose low 16 bits fall in the range (the edge plus or minus 65536) is refused unsent.
TEST(Pdrv196, RangesHoldForTheNumberAsWritten) {
    // A hand-kept copy of the driver's range table, so a changed limit or text there needs the
    // same change here. A_SET is not in the list; Writes tests it just past both of its ends.
    struct Setting {
        const char* keyword;
        int code;
        int low, high;
        const char* text;
    };
    const Setting settings[] = {
        {"INPUT", 0x0A, 0, 13, "Write Input type range error. Range = 0 ~ 13"},
        {"UNIT", 0x0B, 0, 1, "Write Display unit input range error. Range = 0 ~ 1"},
        {"IN_DOT", 0x0C, 0, 3, "Write Dot position input range error. Range = 0 ~ 3"},
        {"D_DOT", 0x0F, 0, 3, "Write Dot position input range error. Range = 0 ~ 3"},
        {"HOLD", 0x16, 0, 2, "Write Hold On range error. Range = 0 ~ 2"},
        {"O_HOLD", 0x17, 0, 1, "Write Hold Off input range error. Range = 0 ~ 1"},
        {"FUNC", 0x18, 0, 2, "Write Special function input range error. Range = 0 ~ 2"},
        {"FILT", 0x1A, 0, 3, "Write Digital filter input range error. Range = 0 ~ 3"},
        {"A_CH", 0x50, 0, 3, "Write Alarm channel input range error. Range = 0 ~ 3"},
        {"A_TYPE", 0x52, 0, 1, "Write Alarm type input range error. Range = 0 ~ 1"},
        {"A_BAND", 0x53, 0, 9999, "Write Alarm deadband input range error. Range = 0 ~ 9999"},
        {"A_DELAY", 0x55, 0, 9999, "Write Alarm delay time input range error. Range = 0 ~ 9999"},
        {"BAUD", 0x5B, 0, 4, "Write Baud rate input range error. Range = 0 ~ 4"},
        {"ID", 0x5C, 1, 127, "Write Baud rate input range error. Range = 1 ~ 127"},
    };
    for (const Setting& s : settings) {
        // A std::string is needed because + cannot join two plain character pointers.
        const std::string k = s.keyword;
        // Builds the exchange for an accepted value: 9999 is 270Fh and goes out as 0F 27. The
        // reply carries zero data whatever was written, since the driver does not check the echo.
        const auto sent = [&](int v) {
            return Exchange{WriteRequest(s.code, 1, v & 0xFF, (v >> 8) & 0xFF), {Reply(s.code, 1, 0, 0)}};
        };
        // Adding or taking away 65536 leaves the low 16 bits unchanged: A_BAND 9999 + 65536 =
        // 75535 still ends in 270Fh. A check made after the cut to 16 bits would accept it and
        // send 9999.
        const Case cases[] = {
            {k + " at its low edge", WriteWord(1, 0, s.low, s.keyword), {sent(s.low)}, PROTOCOL_OK, {}},
            {k + " at its high edge", WriteWord(1, 0, s.high, s.keyword), {sent(s.high)}, PROTOCOL_OK, {}},
            {k + " high edge + 65536 refused unsent", WriteWord(1, 0, s.high + 65536.0, s.keyword), {},
             PROTOCOL_REPLY_REJECTED, {}, s.text},
            {k + " low edge - 65536 refused unsent", WriteWord(1, 0, s.low - 65536.0, s.keyword), {},
             PROTOCOL_REPLY_REJECTED, {}, s.text},
        };
        for (const Case& c : cases) RunCase(kPlugin, c);
    }
    // A fraction is dropped before the range: -0.5 is 0, 13.9 is 13.
    const Case fractions[] = {
        {"FILT -0.5 is 0", WriteWord(1, 0, -0.5, "FILT"), {{WriteRequest(0x1A, 1, 0, 0), {Reply(0x1A, 1, 0, 0)}}},
         PROTOCOL_OK, {}},
        {"INPUT 13.9 is 13", WriteWord(1, 0, 13.9, "INPUT"), {{WriteRequest(0x0A, 1, 13, 0), {Reply(0x0A, 1, 0, 0)}}},
         PROTOCOL_OK, {}},
    };
    // Both values fail if the fraction is handled otherwise: compared as it stands, -0.5 is below
    // 0 and 13.9 above 13, and rounding to the nearest would turn 13.9 into 14.
    for (const Case& c : fractions) RunCase(kPlugin, c);
}

TEST(Pdrv196, LoadsWithFiftyExportsAndDrawsItsColumns) {
    KitPort port;
    port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    // ASSERT ends the test here, because the calls below need a bound driver.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Pine View");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // The count must be asserted before index 4 is used, or a shorter list would be read past its
    // end.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(FineSys PineView)");
    // Start address and size appear in the row, though the read request is built from the type
    // text and the station alone.
    const auto row = proc::testing::RowOf(kPlugin, Method().Station(1, "1").Type("MEAS").Start(0x1F, true).Size(1));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{"1", "MEAS", " 1Fh", "  0", "  1"}));
}

}  // namespace
