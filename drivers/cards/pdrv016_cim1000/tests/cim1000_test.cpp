// CIM1000 card machine (pdrv016): the ACK / ENQ exchange, the reply checks, the storage of each
// read command, and the writes with their side files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/cards/common/tests/strays.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv016";

const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

std::string Length(size_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", static_cast<unsigned>(n >> 8), static_cast<unsigned>(n & 0xFF));
    return text;
}

// 01 00 n 02 command parameters 03 BCC
std::string Request(const std::string& command, const std::string& parameters = "") {
    return WithXor("01 00 " + Length(3 + Hex(parameters).size()) + " 02 '" + command + "' " + parameters + " 03", 1);
}

// 01 00 n 02 command result 00 data 03 BCC
std::string Reply(const std::string& command, uint16_t result, const std::string& data = "") {
    char code[8];
    std::snprintf(code, sizeof code, "%02X %02X", result >> 8, result & 0xFF);
    return WithXor("01 00 " + Length(6 + Hex(data).size()) + " 02 '" + command + "' " + code + " 00 " + data + " 03", 1);
}

// A request answered with ACK, the ENQ that follows it and the reply frames.
std::vector<Exchange> Acked(const std::string& request, std::vector<ReplyChunk> replies) {
    return {{request, {"06"}}, {"05", std::move(replies)}};
}

// Every number goes to WORD, DWORD and FLOAT of its cell.
Stores N(int32_t cell, double value) { return Number(cell, value, kWordDwordFloat); }
Stores Each(int32_t cell, const std::string& bytes) { return ByteCells(cell, bytes, kWordDwordFloat); }
// The status cell while out, the result code, then the status after an accepted reply.
Stores Accepted(int32_t s, uint16_t result = 0) { return N(s, 2) + N(s + 1, result) + N(s, 0); }

TEST(Cim1000, Reads) {
    const Case cases[] = {
        // The ENQ that answers the ACK ends no line of the code view: one sent line, one received.
        {.name = "a lower-case command goes out upper-cased with its track; text and its number; the ENQ on the "
                 "request's line",
         .call = Method().Type("m31").Start(2).Buffer(10),
         .exchanges = Acked(Request("M31", "02"), {Reply("M31", 0, "' 12345' 00")}),
         .result = PROTOCOL_OK,
         .stores = Accepted(10) + Text(12, " 12345") + N(12, 12345),
         .noErrorText = true,
         .lineEnds = "SR"},
        {"bytes before a frame that are none of 01h, 06h, 15h are dropped", Method().Type("C13").Buffer(0),
         {{Request("C13"), {"55 AA 06"}}, {"05", {"7E " + Reply("C13", 0, "09 00")}}}, PROTOCOL_OK,
         Accepted(0) + N(2, 9)},
        {"a text shorter than three characters reads a track as M31", Method().Type("M").Start(7).Buffer(0),
         Acked(Request("M31", "01"), {Reply("M31", 0, "'X'")}), PROTOCOL_OK, Accepted(0) + Text(2, "X") + N(2, 0)},
        {"R31 parameters from a start address below 64", Method().Type("R31").Start(17).Buffer(0),
         Acked(Request("R31", "04 01"), {Reply("R31", 0, "04 01 'ABCDEFGHIJKLMNOP'")}), PROTOCOL_OK,
         Accepted(0) + Text(2, "ABCDEFGHIJKLMNOP") + Each(2, "ABCDEFGHIJKLMNOP")},
        {"R31 with start address 70 sends 00h 00h", Method().Type("R31").Start(70).Buffer(0),
         Acked(Request("R31", "00 00"), {Reply("R31", 0, "00 00 'AB'")}), PROTOCOL_OK,
         Accepted(0) + Text(2, "AB") + Each(2, "AB")},
        {"a reply for another block is skipped, the next one taken whole", Method().Type("R31").Start(17).Buffer(0),
         Acked(Request("R31", "04 01"), {Reply("R31", 0, "04 02 'Z'"), Reply("R31", 0, "04 01 'Q'")}), PROTOCOL_OK,
         N(0, 2) + N(1, 0) + N(1, 0) + N(0, 0) + Text(2, "Q") + Each(2, "Q")},
        {"a frame echoing another command is skipped; then silence", Method().Type("C13").Buffer(4),
         Acked(Request("C13"), {Reply("C12", 0, "01 02")}), PROTOCOL_TIMEOUT, N(4, 2) + N(5, 0) + N(4, 1)},
        {"NAK", Method().Type("C13").Buffer(4), {{Request("C13"), {"15"}}}, PROTOCOL_REPLY_REJECTED,
         N(4, 2) + N(4, 1) + N(5, 1), "NAK Code Received from CIM1000. Check Command or Card Machine"},
        {"result code 200Ah is an unknown error, kept in the result-code cell", Method().Type("C13").Buffer(4),
         Acked(Request("C13"), {Reply("C13", 0x200A, "01 02")}), PROTOCOL_REPLY_REJECTED,
         N(4, 2) + N(5, 0x200A) + N(4, 1), "Received Unknown Error From CIM1000. Error Code = 200Ah"},
        {"a known result code", Method().Type("C13").Buffer(4), Acked(Request("C13"), {Reply("C13", 0x2005)}),
         PROTOCOL_REPLY_REJECTED, N(4, 2) + N(5, 0x2005) + N(4, 1), "No Card. Error Code = 2005h"},
        {"BCC", Method().Type("C13").Buffer(4),
         Acked(Request("C13"), {"01 00 00 07 02 'C13' 00 00 00 01 03 00"}), PROTOCOL_REPLY_REJECTED,
         N(4, 2) + N(5, 0) + N(4, 1), "Received BCC Data Error. Need BCC = 46h, Recevice BCC = 00h"},
        {"too short", Method().Type("C13").Buffer(4), Acked(Request("C13"), {"01 00 00 03 02 'C13' 03 61"}),
         PROTOCOL_REPLY_REJECTED, N(4, 2) + N(5, 0x0361) + N(4, 1),
         "Received Data Size Too Short. Recv Size = 10, Need Size >= 12"},
        {"C21: the machine's clock", Method().Type("C21").Buffer(0),
         Acked(Request("C21", "02"), {Reply("C21", 0, "20 24 05 17 09 30 45")}), PROTOCOL_OK,
         Accepted(0) + N(2, 2024) + N(3, 5) + N(4, 17) + N(5, 9) + N(6, 30) + N(7, 45)},
        {"I21 stores only the bytes it carries", Method().Type("I21").Buffer(0),
         Acked(Request("I21"), {Reply("I21", 0, "00 05 'AB'")}), PROTOCOL_OK,
         Accepted(0) + Text(2, "AB") + Each(2, "AB")},
        {"a reply of 13 bytes stores no data", Method().Type("C13").Buffer(0), Acked(Request("C13"), {Reply("C13", 0)}),
         PROTOCOL_OK, Accepted(0)},
        {"M35: the texts after the first zero byte", Method().Type("M35").Buffer(0),
         Acked(Request("M35"), {Reply("M35", 0, "'X' 00 '11' 00 '-22' 00 '33'")}), PROTOCOL_OK,
         Accepted(0) + Text(2, "11") + N(2, 11) + Text(3, "-22") + N(3, -22) + Text(4, "33") + N(4, 33)},
        {"R36: the blocks end where the frame does", Method().Type("R36").Start(3).Buffer(0),
         Acked(Request("R36", "03"), {Reply("R36", 0, "03 00 '0123456789ABCDEF' 00 'GH'")}), PROTOCOL_OK,
         Accepted(0) + Text(2, "0123456789ABCDEF") + Each(2, "0123456789ABCDEF") + Text(18, "GH") + Each(18, "GH")},
        {"R61: text and the value high byte first", Method().Type("R61").Buffer(0),
         Acked(Request("R61"), {Reply("R61", 0, "00 01 86 A0")}), PROTOCOL_OK, Accepted(0) + Text(2, "") + N(2, 100000)},
        {"another command: status and result code only", Method().Type("XYZ").Buffer(0),
         Acked(Request("XYZ"), {Reply("XYZ", 0, "01 02 03")}), PROTOCOL_OK, Accepted(0)},
        {"silence", Method().Type("C13").Buffer(4), {{Request("C13")}}, PROTOCOL_TIMEOUT, N(4, 2) + N(4, 1)},
        // The ACK starts the read's wait again: ACK at 2.5 s, reply 2 s after the ENQ (time-out 3 s).
        {"an ACK gives the reply a full time-out again", Method().Type("C13").Buffer(4),
         {{Request("C13"), {After(2500, "06")}}, {"05", {After(2000, Reply("C13", 0, "09 00"))}}}, PROTOCOL_OK,
         Accepted(4) + N(6, 9)},
        {"receive area full", Method().Type("C13").Buffer(4), {{Request("C13"), {"01 00 FF FF " + Repeat(0, 1020)}}},
         PROTOCOL_SIZE_TOO_BIG, N(4, 2) + N(4, 1)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame of another request starts the wait again with a full time-out (3 s), reads and writes
// alike: the own reply 2 s after it is taken; such frames every half time-out end the wait with
// the time-out after four time-outs.
Stores SkippedFrames(int32_t s, int count) {
    Stores st;
    for (int i = 0; i < count; ++i) st = st + N(s + 1, 0);
    return st;
}

TEST(Cim1000, FramesOfAnotherRequestRestartTheWait) {
    const std::string other = Reply("C12", 0, "01 02");
    const int read = StraysBefore(1500, 30000, 11900);
    const int write = StraysBefore(1500, 30000, 12000);
    const Case cases[] = {
        {"a read's reply 2 s after another command's frame", Method().Type("C13").Buffer(4),
         Acked(Request("C13"), {After(2500, other), After(4500, Reply("C13", 0, "09 00"))}), PROTOCOL_OK,
         N(4, 2) + N(5, 0) + N(5, 0) + N(4, 0) + N(6, 9)},
        {.name = "a read meeting other commands' frames every half time-out",
         .call = Method().Type("C13").Buffer(4),
         .exchanges = Acked(Request("C13"), StraysEvery(other, 1500, 30000)),
         .result = PROTOCOL_TIMEOUT,
         .stores = N(4, 2) + SkippedFrames(4, read) + N(4, 1),
         .unread = StrayBytesAfter(other, 1500, 30000, 11900)},
        {"a write's reply 2 s after another command's frame", WriteWord(1, 0x2, 2, "C31", 30),
         Acked(Request("C31", "00 02"), {After(2500, other), After(4500, Reply("C31", 0))}), PROTOCOL_OK,
         N(30, 2) + N(31, 0) + N(31, 0) + N(30, 0)},
        {.name = "a write meeting other commands' frames every half time-out",
         .call = WriteWord(1, 0x2, 2, "C31", 30),
         .exchanges = Acked(Request("C31", "00 02"), StraysEvery(other, 1500, 30000)),
         .result = PROTOCOL_TIMEOUT,
         .stores = N(30, 2) + SkippedFrames(30, write) + N(30, 1),
         .unread = StrayBytesAfter(other, 1500, 30000, 12000)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Cim1000, ReadUpperCasesItsCommandInTheList) {
    KitPort port;
    int m = port.AddMethod(Method().Type("m31").Start(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Request("M31", "02")));
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    EXPECT_STREQ(port.Record().readMethods[m].typeText, "M31");
}

TEST(Cim1000, Writes) {
    WriteScanFile("RF_WRITE001.ini", "0,1,2,3,4,5,6,7,8,9,A,B,C,D,E,ff\n10,11\n20\n");
    WriteScanFile("RF_KEY001.ini", "A0,A1,A2,A3,A4,A5,B0,B1,B2,B3,B4,B5\n");
    WriteScanFile("RF_KEY002.ini", "A0,A1,A2,A3,A4,A5,B0,B1,B2,B3,B4\n");
    WriteScanFile("RF_KEY003.ini", "A0,A1,A2,A3,A4,A5,B0,B1,B2,B3,B4,B5\n", 0644);
    WriteScanFile("MT_WRITE001.ini", "\n");
    WriteScanFile("MT_WRITE002.ini", ";1234=5678?\r\n");
    WriteScanFile("IC_WRITE001.ini", "1, 2,ab\n");
    const std::string kRfLine = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF";
    const std::string kKey12 = "A0 A1 A2 A3 A4 A5 B0 B1 B2 B3 B4 B5";
    const Case cases[] = {
        {"R32 to 47 writes sector 15, block 2 with the first RF line", WriteWord(1, 0x47, 0, "R32", 30),
         Acked(Request("R32", "0F 02 " + kRfLine), {Reply("R32", 0)}), PROTOCOL_OK, Accepted(30)},
        {"R32 to 48 is refused unsent", WriteWord(1, 0x48, 0, "R32", 30), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Sector Number Input Error. Sector = 0 ~ 15(Address / 3)."},
        {"R37 sends three numbered blocks", WriteWord(1, 0x5, 0, "R37", 30),
         Acked(Request("R37", "05 00 " + kRfLine + " 01 10 11" + Repeat(0, 14) + " 02 20" + Repeat(0, 15)),
               {Reply("R37", 0)}),
         PROTOCOL_OK, Accepted(30)},
        {"M33 with its text inline, the file not read", WriteWord(5, 0x2, 0, "M33 123456", 30),
         Acked(Request("M33", "02 '123456'"), {Reply("M33", 0)}), PROTOCOL_OK, Accepted(30)},
        {"M34 with the track file", WriteWord(2, 0x3, 0, "M34", 30),
         Acked(Request("M34", "00 03 ';1234=5678?'"), {Reply("M34", 0)}), PROTOCOL_OK, Accepted(30)},
        {"M33 with an empty track file", WriteWord(1, 0x2, 0, "M33", 30), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Magnetic Card Data is Empty. \nFilename = " + PanelScanFile("MT_WRITE001.ini") + "."},
        {"M33 without a track file", WriteWord(9, 0x2, 0, "M33", 30), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Magnetic Card Data File Not Exist. \nFilename = " + PanelScanFile("MT_WRITE009.ini") + "."},
        {"M33 to track 4", WriteWord(1, 0x4, 0, "M33 1", 30), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Card Data Track No Error. Track(address) = 1 ~ 3."},
        {"M33 text past the transmit area", WriteWord(1, 0x1, 0, "M33 " + std::string(250, '1'), 30), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Track text characters = 250, Limit = 249"},
        {"I22 from the IC file", WriteWord(1, 0, 0, "I22", 30),
         Acked(Request("I22", "00 03 01 02 AB"), {Reply("I22", 0)}), PROTOCOL_OK, Accepted(30)},
        {"C21 to 1 sets the machine's clock from the panel's", WriteWord(1, 0x1, 0, "C21", 30),
         Acked(Request("C21", "01 20 24 01 01 00 00 00"), {Reply("C21", 0)}), PROTOCOL_OK, Accepted(30)},
        {"C21 to 2 reads the machine's clock", WriteWord(1, 0x2, 0, "c21", 30),
         Acked(Request("C21", "02"), {Reply("C21", 0, "20 24 05 17 09 30 45")}), PROTOCOL_OK,
         Accepted(30) + N(32, 2024) + N(33, 5) + N(34, 17) + N(35, 9) + N(36, 30) + N(37, 45)},
        {"C40 to 1 raises 50 to 100", WriteWord(0x1234, 0x1, 50, "C40", 30),
         Acked(Request("C40", "01 34 00 64 00 64"), {Reply("C40", 0)}), PROTOCOL_OK, Accepted(30)},
        {"C40 to 2 only reads", WriteWord(1, 0x2, 50, "C40", 30), Acked(Request("C40", "02"), {Reply("C40", 0)}),
         PROTOCOL_OK, Accepted(30)},
        // A value that is no number has no setting, card value or key set to send: refused unsent,
        // where it went out as 100, as 0 or as key set 0.
        {"C40 to 1 with NaN is refused unsent", WriteWord(1, 0x1, std::nan(""), "C40", 30), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"R41 with infinity is refused unsent", WriteWord(1, 0x7, HUGE_VAL, "R41", 30), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"U32 with minus infinity is refused unsent", WriteWord(1, 0x7, -HUGE_VAL, "U32", 30), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"R55 key set NaN is refused unsent, not sent as key set 0", WriteWord(1, 0x3, std::nan(""), "R55", 30), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Key Set Number Input Error. Key Set(Write Val) = 0 ~ 2."},
        {"R41 sends the value least significant byte first", WriteWord(1, 0x7, 1000, "R41", 30),
         Acked(Request("R41", "02 01 E8 03 00 00"), {Reply("R41", 0)}), PROTOCOL_OK, Accepted(30)},
        {"R51 with the key file", WriteWord(1, 0x3, 0, "R51", 30), Acked(Request("R51", "03 " + kKey12), {Reply("R51", 0)}),
         PROTOCOL_OK, Accepted(30)},
        {"R55 key set 3 is refused whatever the address", WriteWord(1, 0x3, 3, "R55", 30), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Write Key Set Number Input Error. Key Set(Write Val) = 0 ~ 2."},
        // The key set is checked as written: its low 8 bits would pass 256 as key set 0 and -255 as 1.
        {"R55 key set 256 is refused unsent, not sent as key set 0", WriteWord(1, 0x3, 256, "R55", 30), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Key Set Number Input Error. Key Set(Write Val) = 0 ~ 2."},
        {"R56 key set -255 is refused unsent, not sent as key set 1", WriteWord(1, 0x3, -255, "R56", 30), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Key Set Number Input Error. Key Set(Write Val) = 0 ~ 2."},
        {"R56 key set 2 sends it with the key file", WriteWord(1, 0x3, 2, "R56", 30),
         Acked(Request("R56", "02 " + kKey12), {Reply("R56", 0)}), PROTOCOL_OK, Accepted(30)},
        {"R55 key set 0 sends it, the sector and the key file", WriteWord(1, 0x3, 0, "R55", 30),
         Acked(Request("R55", "00 03 " + kKey12), {Reply("R55", 0)}), PROTOCOL_OK, Accepted(30)},
        {"a key file of 11 bytes", WriteWord(2, 0x3, 0, "R51", 30), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write RF Key Data Input Error(12 Byte). \nFilename = " + PanelScanFile("RF_KEY002.ini") + "."},
        {"a key file others may read is not used", WriteWord(3, 0x3, 0, "R52", 30), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write RF Key Data File Must Be Readable by Its Owner Only (mode 0600). \nFilename = " +
             PanelScanFile("RF_KEY003.ini") + "."},
        {"M31 as a write reads track 2 into the write's cells", WriteWord(1, 0x2, 0, "M31", 30),
         Acked(Request("M31", "02"), {Reply("M31", 0, "'77'")}), PROTOCOL_OK, Accepted(30) + Text(32, "77") + N(32, 77)},
        {"a command in neither table", WriteWord(1, 0x2, 0, "XYZ", 30), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = C31 ~ C36, M31 ~, I21, I22, R31 ~, U31 ~ ..."},
        // The address is read only by the commands that take a track, sector, block or mode.
        {"C33 takes no address: one with a letter is not read", WriteWord(1, 0x1A, 0, "C33", 30),
         Acked(Request("C33"), {Reply("C33", 0)}), PROTOCOL_OK, Accepted(30)},
        {"R51 takes it: an address with a letter is refused unsent", WriteWord(1, 0x1A, 0, "R51", 30), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Address Error. Address = 001A is not a decimal device number."},
        {"R32 to 10005 is read whole: sector 3335, refused", WriteWord(1, 0x10005, 0, "R32", 30), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Sector Number Input Error. Sector = 0 ~ 15(Address / 3)."},
        {"C21 to 65537 does not fit the address", WriteWord(1, 0x65537, 0, "C21", 30), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Write Address = 65537, Limit = 65535"},
        {.name = "a frame of another command is skipped, each frame a received line, the ENQ on the request's line",
         .call = WriteWord(1, 0x2, 2, "C31", 30),
         .exchanges = Acked(Request("C31", "00 02"), {Reply("C33", 0), Reply("C31", 0)}),
         .result = PROTOCOL_OK,
         .stores = N(30, 2) + N(31, 0) + N(31, 0) + N(30, 0),
         .lineEnds = "SRR"},
        {"NAK", WriteWord(1, 0x2, 0, "C33", 30), {{Request("C33"), {"15"}}}, PROTOCOL_REPLY_REJECTED,
         N(30, 2) + N(30, 1) + N(31, 1), "NAK Code Received from CIM1000. Check Command or Card Machine"},
        {"silence", WriteWord(1, 0x2, 0, "C33", 30), {{Request("C33")}}, PROTOCOL_TIMEOUT, N(30, 2) + N(30, 1)},
        // A write's own timer runs on through the ACK: request, ACK, ENQ and reply within 3 s.
        {.name = "a write's reply 4 s after its request, the ACK at 2 s",
         .call = WriteWord(1, 0x2, 0, "C33", 30),
         .exchanges = {{Request("C33"), {After(2000, "06")}}, {"05", {After(2000, Reply("C33", 0))}}},
         .result = PROTOCOL_TIMEOUT,
         .stores = N(30, 2) + N(30, 1),
         .unread = 13},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Cim1000, IsAGeneration7DriverWithItsColumns) {
    KitPort port;
    int m = port.AddMethod(Method().Station(1).Type("M31").Start(0x1F, true).Buffer(10).Size(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CIM1000 Card Machine");
    EXPECT_EQ(driver.MinorVersion(), 7);
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 5;  // the unit is the average width plus the leading: 7, not (16 + 2) / 2
    const int unit = 7;
    RecordingDraw title(metrics);
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(CIM1000 Card Machine, KYTronics)");
    EXPECT_EQ(title.Calls()[4].rect.left, 51 * unit);
    RecordingDraw row(metrics);
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "M31");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, 55 * unit);
}

}  // namespace

namespace {

// RF keys go out to the machine but the code view shows their bytes as '*'.
TEST(Cim1000, RfKeysAreNeverShownInTheCodeView) {
    WriteScanFile("RF_KEY001.ini", "A0,A1,A2,A3,A4,A5,B0,B1,B2,B3,B4,B5\n");
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, Acked(Request("R51", "03 A0 A1 A2 A3 A4 A5 B0 B1 B2 B3 B4 B5"), {Reply("R51", 0)}));
    EXPECT_EQ(driver.WriteWord(1, 0x3, 0, "R51", 30), PROTOCOL_OK);
    std::string shown;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::SentByte) shown += static_cast<char>(e.byte);
    }
    EXPECT_NE(shown.find(std::string(12, '*')), std::string::npos);
    for (char key : {'\xA0', '\xA5', '\xB0', '\xB5'}) EXPECT_EQ(shown.find(key), std::string::npos);
}

}  // namespace
