// SPD-110 display controller through the real plug-in: DLE STX commands and their echoes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

// Sends display commands through the plug-in and scripts the controller's side: each exchange
// pairs the frame expected on the line with the chunks answered, and an empty exchange list means
// a refusal before sending. The first table covers commands, refusals and echo handling, the
// second the reading of emergency data from WORD memory, and the third the timing of stray echoes.
// The last test checks drawing alone. Frames are hex text built from the shared constants below,
// so a change to one of these alters the expectation of many cases.
const char* kPlugin = "pdrv211";

// Station 01, length 00 03, command 41 (the letter A), data 01 00, between DLE STX and DLE ETX.
// The length counts the command and its two data bytes. The text serves both as the request and as
// its echo.
const std::string kPowerOn = "10 02 01 00 03 41 01 00 10 03";
const std::string kHello = "48 45 4C 4C 4F";
// The 11 bytes that precede the attributes whenever extra2 is not 255. They must match the
// driver's own fixed header.
const std::string kFixedHeader = "00 01 F0 53 00 00 00 80 14 64 00";
const std::string kCommandText = "Write command input error. Command = POWER, COLOR, EMER.";

// Takes each command through its normal form, its refusals and the ways an echo can arrive.
TEST(Spd110, WritesByTable) {
    // In an emergency frame each character costs two bytes, first all attributes, then all text:
    // HELLO gives 1 + 11 + 5 + 5 = 22, the length 00 16. Only an echo's station and command are
    // compared, so some echoes carry other data or none. With extra2 255 and address 0x12, cells
    // 12 to 22 give the header and 23 and 24 the attributes; cell 22 holds 0x1234 and is sent as
    // its low byte 34. The echo with length 4 is complete at 4 + 7 = 11 bytes, so the DLE ETX at
    // its eighth byte does not end it.
    const Case cases[] = {
        {"POWER on, echoed", WriteWord(1, 0, 5, "POWER"), {{kPowerOn, {kPowerOn}}}, PROTOCOL_OK},
        {"power off by bit, any case", WriteBit(1, 0, 0, "power"), {{"10 02 01 00 03 41 00 00 10 03", {"10 02 01 00 03 41 00 00 10 03"}}},
         PROTOCOL_OK},
        {"65536 is 0 in 16 bits: off", WriteWord(1, 0, 65536, "POWER"), {{"10 02 01 00 03 41 00 00 10 03", {"10 02 01 00 03 41 01 00 10 03"}}},
         PROTOCOL_OK},
        {"COLOR 3", WriteWord(2, 0, 3, "COLOR"), {{"10 02 02 00 02 42 03 10 03", {"10 02 02 00 02 42 00 10 03"}}},
         PROTOCOL_OK},
        {"COLOR NaN is no colour byte: refused unsent", WriteWord(2, 0, std::nan(""), "COLOR"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"EMER with attribute 2", WriteWord(1, 0, 0, "EMER.HELLO", 2),
         {{"10 02 01 00 16 54 " + kFixedHeader + " 02 02 02 02 02 " + kHello + " 10 03", {"10 02 01 00 01 54 10 03"}}},
         PROTOCOL_OK},
        {"attribute 4 is 00, 9 is 01", WriteWord(1, 0, 0, "EMER.AB", 4),
         {{"10 02 01 00 10 54 " + kFixedHeader + " 00 00 41 42 10 03", {"10 02 01 00 01 54 10 03"}}}, PROTOCOL_OK},
        {"attribute 9 is 01", WriteWord(1, 0, 0, "emer.A", 9),
         {{"10 02 01 00 0E 54 " + kFixedHeader + " 01 41 10 03", {"10 02 01 00 01 54 10 03"}}}, PROTOCOL_OK},
        {.name = "Extra2 255 takes header and attributes from WORD memory at the turned-around address",
         .call = WriteWord(1, 0x12, 0, "EMER.AB", 255),
         .exchanges = {{"10 02 01 00 10 54 01 02 03 04 05 06 07 08 09 0A 34 03 00 41 42 10 03", {"10 02 01 00 01 54 10 03"}}},
         .result = PROTOCOL_OK,
         .preload = {{DATA_TYPE_WORD, 12, 1}, {DATA_TYPE_WORD, 13, 2}, {DATA_TYPE_WORD, 14, 3}, {DATA_TYPE_WORD, 15, 4},
                     {DATA_TYPE_WORD, 16, 5}, {DATA_TYPE_WORD, 17, 6}, {DATA_TYPE_WORD, 18, 7}, {DATA_TYPE_WORD, 19, 8},
                     {DATA_TYPE_WORD, 20, 9}, {DATA_TYPE_WORD, 21, 10}, {DATA_TYPE_WORD, 22, 0x1234},
                     {DATA_TYPE_WORD, 23, 3}, {DATA_TYPE_WORD, 24, 4}}},
        {"echo in pieces after noise and a repeated DLE", WriteWord(1, 0, 5, "POWER"),
         {{kPowerOn, {"55 10 10 02 01", "00 03 41 01", "00 10 03"}}}, PROTOCOL_OK},
        {"an echo holding DLE ETX inside its length is read to its end", WriteWord(1, 0, 3, "COLOR"),
         {{"10 02 01 00 02 42 03 10 03", {"10 02 01 00 04 42 10 03 05 10 03"}}}, PROTOCOL_OK},
        {"another station's echo is passed over", WriteWord(1, 0, 5, "POWER"),
         {{kPowerOn, {"10 02 02 00 03 41 01 00 10 03", After(50, kPowerOn)}}}, PROTOCOL_OK},
        {"another command's echo is passed over", WriteWord(1, 0, 5, "POWER"),
         {{kPowerOn, {"10 02 01 00 02 42 01 10 03", After(50, kPowerOn)}}}, PROTOCOL_OK},
        {"only another station answers: time-out", WriteWord(1, 0, 5, "POWER"),
         {{kPowerOn, {"10 02 02 00 03 41 01 00 10 03"}}}, PROTOCOL_TIMEOUT},
        {"silence", WriteWord(1, 0, 5, "POWER"), {{kPowerOn}}, PROTOCOL_TIMEOUT},
        {"an unknown command is refused unsent", WriteWord(1, 0, 5, "DIM"), {}, PROTOCOL_REPLY_REJECTED, {}, kCommandText},
        {"EMER. alone is refused unsent", WriteWord(1, 0, 0, "EMER."), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please input emergency display data such as 'EMER.abc'."},
        {"station 256 goes out as its low byte 00h and is echoed so", WriteWord(256, 0, 5, "POWER"),
         {{"10 02 00 00 03 41 01 00 10 03", {"10 02 00 00 03 41 01 00 10 03"}}}, PROTOCOL_OK},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x1A, 0, "EMER.AB", 255), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Write Address Error. Address = 001A is not a decimal device number."},
        {"POWER does not use the address: a digit A-F in it does not matter", WriteWord(1, 0x1A, 5, "POWER"),
         {{kPowerOn, {kPowerOn}}}, PROTOCOL_OK},
        {"nor does an emergency text with a fixed header", WriteWord(1, 0x1A, 0, "emer.A", 9),
         {{"10 02 01 00 0E 54 " + kFixedHeader + " 01 41 10 03", {"10 02 01 00 01 54 10 03"}}}, PROTOCOL_OK},
        {"an emergency text past the transmit area is refused unsent",
         WriteWord(1, 0, 0, "EMER." + std::string(120, 'x'), 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Emergency Text Length = 120, Limit = 118"},
        {"block writes are refused", WriteBlock(1, 0, Bytes{1, 2}, 0, "POWER"), {}, PROTOCOL_DRIVER_ERROR, {},
         "This protocol is not supported BLOCK Write. (block_size=2, block_type=0(unknown type))"},
        {"reads do nothing", Method().Station(1), {}, PROTOCOL_NOT_COUNTED},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The typed address is read whole and then kept in 16 bits: 10012 names cell 10012, not cell 12,
// and 70000 names cell 4464.
TEST(Spd110, EmergencyHeaderFromTheWholeAddress) {
    // Three runs of 13 cells, 11 for the header and one attribute for each letter of AB. The runs
    // hold different values, so the frame sent tells which cells were read.
    std::vector<CellValue> cells;
    for (int i = 0; i < 13; ++i) {
        // A decoy: EE bytes in the frame would mean that only the last digits of 10012 had been
        // used.
        cells.push_back({DATA_TYPE_WORD, 12 + i, 0xEE});
        cells.push_back({DATA_TYPE_WORD, 10012 + i, static_cast<double>(i < 11 ? i + 1 : 3)});
        // 70000 - 65536 = 4464, the cell left once the address is cut to 16 bits. Its header runs
        // from 20 to 2A and its attributes are 1, against 3 in the run at 10012.
        cells.push_back({DATA_TYPE_WORD, 4464 + i, static_cast<double>(i < 11 ? 0x20 + i : 1)});
    }
    // The WORD memory is enlarged to 10100 cells because the highest one used is 10012 + 12 =
    // 10024.
    const Case cases[] = {
        {.name = "Extra2 255 at address 10012",
         .call = WriteWord(1, 0x10012, 0, "EMER.AB", 255),
         .exchanges = {{"10 02 01 00 10 54 01 02 03 04 05 06 07 08 09 0A 0B 03 03 41 42 10 03",
                        {"10 02 01 00 01 54 10 03"}}},
         .result = PROTOCOL_OK,
         .preload = cells,
         .sizes = {.words = 10100}},
        {.name = "Extra2 255 at address 70000, kept in 16 bits as cell 4464",
         .call = WriteWord(1, 0x70000, 0, "EMER.AB", 255),
         .exchanges = {{"10 02 01 00 10 54 20 21 22 23 24 25 26 27 28 29 2A 01 01 41 42 10 03",
                        {"10 02 01 00 01 54 10 03"}}},
         .result = PROTOCOL_OK,
         .preload = cells,
         .sizes = {.words = 10100}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// An echo of another station starts the wait again with a full time-out; such echoes every half
// time-out end the write within four time-outs.
TEST(Spd110, AnotherStationsEchoRestartsTheWait) {
    // Differs from the awaited echo in the station byte alone, so it is a whole, well-formed frame
    // that the driver must pass over rather than noise.
    const std::string other = "10 02 02 00 03 41 01 00 10 03";
    const StrayStream strays = HalfTimeoutStrays(other);
    // In the first case the right echo comes at 4.5 s, later than one 3 s time-out from the start
    // but only 2 s after the stray at 2.5 s; it is accepted only because the stray restarted the
    // wait. In the second the strays never leave a full time-out of silence, so the limit on the
    // whole wait has to end the write. Chunks due after that limit stay unread, which the case
    // states as expected.
    const Case cases[] = {
        {"the echo 2 s after another station's", WriteWord(1, 0, 5, "POWER"),
         {{kPowerOn, {After(2500, other), After(4500, kPowerOn)}}}, PROTOCOL_OK},
        {.name = "another station's echo every 1.5 s",
         .call = WriteWord(1, 0, 5, "POWER"),
         .exchanges = {{kPowerOn, strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Compares caption and cell positions, as the read size column places the two differently.
TEST(Spd110, TitleCaptionsAndRow) {
    KitPort port;
    port.AddMethod(Method().Station(4, "4").Type("POWER").Start(0x12, true).Buffer(30).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SPD-110 Display Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // Stops the test here if the count is wrong, since the lines below index up to the fifth call.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Station,");
    EXPECT_EQ(title.Calls()[4].text, "Read Size(SPD-110 Display Controller)");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    // The four columns before it take 12 + 15 + 12 + 12 = 51 units; with the 4 of indent the
    // caption starts at 55 * 9 = 495.
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);  // unit 9, 4 units into its column
    RecordingDraw row;
    driver.DrawMethod(row, 0, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // The start address keeps its hex digits and gains an h, so 0x12 is shown as 12h and not as
    // 18.
    const char* const cells[] = {"4", "POWER", " 12h", " 30", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
    // The standard row in the same columns: the read size at its column's left edge, not set in
    // as its caption is.
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12) * 9);
    // The last column is 50 units wide, so the cell ends at 101 * 9 = 909.
    EXPECT_EQ(row.Calls()[4].rect.right, (12 + 15 + 12 + 12 + 50) * 9);
}

}  // namespace
