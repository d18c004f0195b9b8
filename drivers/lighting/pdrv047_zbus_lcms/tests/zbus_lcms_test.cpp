// ZBus-LCMS lighting controller (pdrv047) through the real plug-in: table reads one byte per
// cell, LPCU reads by kind, replies in several frames, the NAK texts, and every write form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/store_lists.h"
#include "drivers/lighting/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

// The one plug-in name behind RunCase and DriverUnderTest in these tests, so every case here
// drives the same driver.
const char* kPlugin = "pdrv047";


// The buffer address is fixed at 10, so expected cells below count from 10, and the default
// station 5 is the 00 05 seen in the 60h requests. A test that changes either must change the
// expected cells or bytes with it.
Method Read(const char* type, int station = 5) { return Method().Station(station).Type(type).Buffer(10); }

// The second byte of every complete frame is its whole length, STX and ETX included: 02 06 01 11
// 11 03 is six bytes. When a request or reply is edited, this byte must follow, since the driver
// looks for the ETX where the length says. In the two-frame A0h reply each frame carries its own
// length, 08h and 07h, and both parts are stored from cell 10.
TEST(ZbusLcms, Reads) {
    // Record tables place a unit by its number counted from 1. F1h gives four cells a unit, so
    // unit 2 starts at 10 + (2 - 1) * 4 = 14; F0h gives three, so unit 2 starts at 13; B0h gives
    // two, so ID 0102h = 258 starts at 10 + 257 * 2 = 524. ID 8000h would start at 10 + 32767 * 2
    // = 65544, which cut to 16 bits would be cell 8; the two cases with that ID prove that nothing
    // lands there.
    const Case cases[] = {
        {.name = "an empty type text reads command 11h, answered by F1h records",
         .call = Read(""),
         .exchanges = {{"02 06 01 11 11 03", {"02 0C 01 11 F1 00 02 05 06 07 08 03"}}},
         .stores = W(14, {5, 6, 7, 8}),
         .results = {2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"an F1h record whose first two values are 0 is skipped", Read("11"),
         {{"02 06 01 11 11 03", {"02 11 01 11 F1 00 01 00 00 07 08 02 00 01 00 00 03"}}}, PROTOCOL_OK,
         W(14, {0, 1, 0, 0})},
        {"F0h: three values per unit, unit 0 stores nothing", Read("10"),
         {{"02 06 01 11 10 03", {"02 0F 01 11 F0 00 02 05 06 07 00 01 01 01 03"}}}, PROTOCOL_OK, W(13, {5, 6, 7})},
        {"B0h: two values per ID, high byte first", Read("B0"),
         {{"02 06 01 11 B0 03", {"02 0F 01 11 B0 00 01 02 07 08 00 00 09 09 03"}}}, PROTOCOL_OK, W(524, {7, 8})},
        {.name = "B0h: a unit number whose cells lie past 65535 stores nothing (no wrap onto earlier cells)",
         .call = Read("B0"),
         .exchanges = {{"02 06 01 11 B0 03", {"02 0F 01 11 B0 00 80 00 11 B0 0F 01 07 08 03"}}},
         .result = PROTOCOL_OK,
         .stores = W(10 + 0xF00 * 2, {7, 8}),
         .sizes = {.words = 10000}},
        {"B0h: cells past the port's memory are not stored", Read("B0"),
         {{"02 06 01 11 B0 03", {"02 0F 01 11 B0 00 80 00 11 B0 0F 01 07 08 03"}}}, PROTOCOL_OK, {}},
        {"F5h records fill five cells each", Read("15"),
         {{"02 06 01 11 15 03", {"02 12 01 11 F5 00 01 02 03 04 05 06 07 08 09 0A 0B 03"}}}, PROTOCOL_OK,
         W(10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"A0h: a reply in two frames, the first marked 12h", Read("A0"),
         {{"02 06 01 11 A0 03", {"02 08 01 12 A0 01 02 03", "02 07 01 22 A0 05 03"}}}, PROTOCOL_OK,
         W(10, {1, 2}) + W(10, {5})},
        {"a frame of another command is passed over", Read("A0"),
         {{"02 06 01 11 A0 03", {"02 07 01 11 F1 09 03 02 07 01 11 A0 05 03"}}}, PROTOCOL_OK, W(10, {5})},
        {"a six-byte frame is complete at its ETX", Read("11"), {{"02 06 01 11 11 03", {"02 06 01 11 F1 03"}}},
         PROTOCOL_OK, {}},
        {"an ETX before the length is met is data", Read("A0"),
         {{"02 06 01 11 A0 03", {"02 09 01 11 A0 03 04 05 03"}}}, PROTOCOL_OK, W(10, {3, 4, 5})},
        {"bytes before STX are dropped", Read("A0"), {{"02 06 01 11 A0 03", {"41 03 02 07 01 11 A0 05 03"}}},
         PROTOCOL_OK, W(10, {5})},
        {"60 alone: kind 2, sub-command 00h; pairs of LPCU ID and value", Read("60"),
         {{"02 0A 01 11 60 00 05 02 00 03", {"02 0F 01 11 60 00 05 02 00 FF 01 2A 81 07 03"}}}, PROTOCOL_OK,
         W(10, {42})},
        {"60.1.12.5 adds the parameter; kind 1 data from byte 9", Read("60.1.12.5"),
         {{"02 0B 01 11 60 00 05 01 12 05 03", {"02 0C 01 11 60 00 05 01 12 09 0A 03"}}}, PROTOCOL_OK,
         W(10, {9, 10})},
        {"60.1.40: data from byte 10", Read("60.1.40"),
         {{"02 0A 01 11 60 00 05 01 40 03", {"02 0C 01 11 60 00 05 01 40 09 0A 03"}}}, PROTOCOL_OK, W(10, {10})},
        {"60.4.20 and 60.5.10 are tables too", Read("60.5.10"),
         {{"02 0A 01 11 60 00 05 05 10 03", {"02 0B 01 11 60 00 05 05 10 07 03"}}}, PROTOCOL_OK, W(10, {7})},
        {"a 60h frame of another LPCU is passed over", Read("60.3.F1"),
         {{"02 0A 01 11 60 00 05 03 F1 03", {"02 0B 01 11 60 00 06 03 F1 07 03 02 0B 01 11 60 00 05 03 F1 08 03"}}},
         PROTOCOL_OK, W(10, {8})},
        {"NAK 01h to command 32h", Read("32"), {{"02 06 01 11 32 03", {"02 08 01 11 32 15 01 03"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Registered LPCU ID not Exist. Error Code = 01h"},
        {"NAK 02h to command 32h", Read("32"), {{"02 06 01 11 32 03", {"02 08 01 11 32 15 02 03"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Unknown Error Command Received. Error Code = 02h"},
        {"silence", Read("11"), {{"02 06 01 11 11 03"}}, PROTOCOL_TIMEOUT, {}},
        {"a length past the receive area", Read("11"), {{"02 06 01 11 11 03", {"02 FF " + Repeat(0x00, 1022)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    // The oversized reply at the end of the table claims FFh = 255 bytes but holds no ETX in its
    // 1024 bytes, so it can never complete and must end in PROTOCOL_SIZE_TOO_BIG. The silent case
    // beside it has a request with no reply chunks and must end in a time-out instead.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The LPCU ID goes in one byte (31h, 32h, 71h, 73h, 74h) as the station's low byte, or in two
// (60h) as the station cut to 16 bits; a command without a station field takes any station.
TEST(ZbusLcms, StationFields) {
    // The stations are chosen so that cutting them shows: 261 is 105h and leaves 05h, 65541 is
    // 10005h and leaves 0005h, and 300 is 012Ch, which needs both bytes. The 71h exchange lists no
    // reply because that command returns without waiting for one; the others would time out
    // without theirs.
    const Case cases[] = {
        {"71h to station 261 sends its low byte 05h", WriteWord(0x105, 1, 1, "71"), {{"02 08 01 11 71 05 30 03"}},
         PROTOCOL_OK, {}},
        {"60h to station 65541 sends 0005h", WriteWord(0x10005, 3, 1, "60.1.11"),
         {{"02 0E 01 11 60 00 05 01 11 01 03 00 00 03", {"02 06 01 11 60 03"}}}, PROTOCOL_OK, {}},
        {"60h to station 300 goes in two bytes", WriteWord(300, 3, 1, "60.1.11"),
         {{"02 0E 01 11 60 01 2C 01 11 01 03 00 00 03", {"02 06 01 11 60 03"}}}, PROTOCOL_OK, {}},
        {"22h carries no station: station 70000 is written", WriteWord(70000, 0, 2575, "22"),
         {{"02 08 01 11 22 01 0F 03", {"02 08 01 11 22 06 00 03"}}}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Answers differ in shape from their requests. Command 14h is answered by F4h and 73h by F0h,
// while a bare six-byte 60h frame is enough for an LPCU write, with no station, kind or
// sub-command repeated. A NAK keeps the command byte and puts 15h and the error code after it, and
// its text depends on the command: code 01h reads differently for 31h and 73h.
TEST(ZbusLcms, Writes) {
    // Several expected bytes are computed. Time 2575 is hour 25 % 24 = 1 and minute 75 % 60 = 15,
    // sent as 01 0F; 1830 is 12 1E. With 60.4.11, address 2 gives bit 4, and 4 * 16 + 4 = 44h.
    // With 60.5.11, address 7 gives 80h twice. The 14h case expects 18 01 01 00 00, which is year
    // 24, January 1, 00:00, so it holds only while the driver's clock stands at that minute. The
    // two non-finite cases list no exchange, because nothing may be sent.
    const Case cases[] = {
        {.name = "an empty Extra1 sends control 71h and reads nothing",
         .call = WriteWord(3, 1, 1, ""),
         .exchanges = {{"02 08 01 11 71 03 30 03"}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"control 71h with extra2: FFh first", WriteWord(3, 2, 0, "71", 1), {{"02 09 01 11 71 FF 03 00 03"}},
         PROTOCOL_OK, {}},
        {"control 71h of another output, value 0", WriteBit(3, 7, 0, "71"), {{"02 08 01 11 71 03 12 03"}}, PROTOCOL_OK,
         {}},
        {"22h: 2575 is 01h 0Fh", WriteWord(0, 0, 2575, "22"),
         {{"02 08 01 11 22 01 0F 03", {"02 08 01 11 22 06 00 03"}}}, PROTOCOL_OK, {}},
        {"21h: time, extra2 high byte first", WriteWord(0, 0, 1830, "21", 0x0102),
         {{"02 0A 01 11 21 12 1E 01 02 03", {"02 08 01 11 21 06 00 03"}}}, PROTOCOL_OK, {}},
        {"31h: station low byte, value, extra2 low byte first", WriteWord(0x105, 0, 0x203, "31", 0x0405),
         {{"02 0A 01 11 31 05 03 05 04 03", {"02 08 01 11 31 06 00 03"}}}, PROTOCOL_OK, {}},
        {"14h: the clock", WriteWord(0, 0, 0, "14"), {{"02 0B 01 11 14 18 01 01 00 00 03", {"02 06 01 11 F4 03"}}},
         PROTOCOL_OK, {}},
        {"B1h: 01h and the value", WriteWord(0, 0, 0x1234, "B1"),
         {{"02 09 01 11 B1 01 12 34 03", {"02 07 01 11 B1 00 03"}}}, PROTOCOL_OK, {}},
        {"a single character is one hexadecimal digit", WriteWord(0, 0, 0, "7"),
         {{"02 06 01 11 07 03", {"02 06 01 11 07 03"}}}, PROTOCOL_OK, {}},
        {"60.1.11: on, address, extra2 low byte first", WriteWord(5, 3, 1, "60.1.11", 0x0102),
         {{"02 0E 01 11 60 00 05 01 11 01 03 02 01 03", {"02 06 01 11 60 03"}}}, PROTOCOL_OK, {}},
        {"60.4.11: the address bit in both nibbles", WriteWord(5, 2, 1, "60.4.11"),
         {{"02 0B 01 11 60 00 05 04 11 44 03", {"02 06 01 11 60 03"}}}, PROTOCOL_OK, {}},
        {"60.5.11 without extra2: the address bit and the value bit", WriteWord(5, 7, 1, "60.5.11"),
         {{"02 0C 01 11 60 00 05 05 11 80 80 03", {"02 06 01 11 60 03"}}}, PROTOCOL_OK, {}},
        {"60.2.11: 01h, address, 2 for off", WriteWord(5, 4, 0, "60.2.11"),
         {{"02 0D 01 11 60 00 05 02 11 01 04 02 03", {"02 06 01 11 60 03"}}}, PROTOCOL_OK, {}},
        // A time of day, a byte or a word of the value: NaN or an infinity has none. The switches
        // take any value as on or off.
        {"22h NaN has no time: refused unsent", WriteWord(0, 0, std::nan(""), "22"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"60.5.42 minus infinity refused unsent", WriteWord(5, 0, -HUGE_VAL, "60.5.42"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"a frame answering another command is passed over", WriteWord(5, 0, 0, "73"),
         {{"02 07 01 11 73 05 03", {"02 07 01 11 11 00 03", "02 08 01 11 F0 06 00 03"}}}, PROTOCOL_OK, {}},
        {"NAK 01h to 73h", WriteWord(5, 0, 0, "73"), {{"02 07 01 11 73 05 03", {"02 08 01 11 73 15 01 03"}}},
         PROTOCOL_DRIVER_ERROR, {}, "LPCU ID Input Error. Error Code = 01h"},
        {"NAK 01h to 31h", WriteWord(0, 0, 0, "31"),
         {{"02 0A 01 11 31 00 00 00 00 03", {"02 08 01 11 31 15 01 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "LPCU ID Input Error( ID = 1 ~ 127 ). Error Code = 01h"},
        {"no answer", WriteWord(5, 0, 0, "32"), {{"02 07 01 11 32 05 03"}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame that does not answer restarts the wait with a full time-out, in reads and writes;
// such frames every half time-out end the wait within four time-outs.
TEST(ZbusLcms, AFramePassedOverRestartsTheWait) {
    // F1h answers neither the A0h read nor the 73h write below, so one stray frame serves both
    // directions.
    const std::string other = "02 07 01 11 F1 09 03";
    // Both endless cases share this stream. Its chunks keep arriving past the bound, and the bytes
    // due after kWholeWaitBoundMs are expected to stay unread, which shows that the driver stopped
    // listening and did not merely return a time-out late.
    const StrayStream strays = HalfTimeoutStrays(other);
    // Strays at half the time-out come every 1.5 s, so the time-out is 3 s. An answer at 4500 ms
    // is too late counted from the request, but the stray at 2500 ms moves the deadline to 5500
    // ms. The first and third cases therefore fail if the wait is not restarted in full.
    const Case cases[] = {
        {"read: the reply 2 s after a frame of another command", Read("A0"),
         {{"02 06 01 11 A0 03", {After(2500, other), After(4500, "02 07 01 11 A0 05 03")}}}, PROTOCOL_OK,
         W(10, {5})},
        {.name = "read: frames of another command every 1.5 s",
         .call = Read("A0"),
         .exchanges = {{"02 06 01 11 A0 03", strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
        {"write: the answer 2 s after a frame of another command", WriteWord(5, 0, 0, "73"),
         {{"02 07 01 11 73 05 03", {After(2500, other), After(4500, "02 08 01 11 F0 06 00 03")}}}, PROTOCOL_OK, {}},
        {.name = "write: frames of another command every 1.5 s",
         .call = WriteWord(5, 0, 0, "73"),
         .exchanges = {{"02 07 01 11 73 05 03", strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(ZbusLcms, TitleAndColumns) {
    KitPort port;
    // A type text with all four parts, command, kind, sub-command and parameter, so the row is
    // checked with the longest form the driver takes.
    port.AddMethod(Read("60.1.12.5"));
    DriverUnderTest driver(kPlugin, port);
    // Stops the test here if the plug-in did not bind, since everything after this calls into it.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ZBus-LCMS");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    // ASSERT rather than EXPECT, because the next lines index calls 2 and 4 and would read past
    // the end of a shorter list.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[2].text, "read address,");
    EXPECT_EQ(title.Calls()[4].text, "read size(ZBus-LCMS, Planet System)");
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // The four columns before the read size are 15, 15, 12 and 14 units wide, 56 in all, at 9 per
    // unit: the cell must start at 504. It is 50 units wide and so ends at 106 * 9 = 954.
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((15 + 15 + 12 + 14) * 9, (15 + 15 + 12 + 14 + 50) * 9));
}

}  // namespace
