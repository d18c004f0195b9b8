// Master data display (pdrv180) through the real plug-in: the ONOFF, LED and DATA frames with their
// length, XOR check and data; the value mirrored into WORD, DWORD and FLOAT cells before the answer;
// the answer's checks in their order with their texts; time-out and receive limit; the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv180";

// STX, length (high first), command, the status byte, data, XOR of all before, ETX.
std::string Frame(uint8_t command, uint8_t status, const std::string& data) {
    // The two length bytes start as 0 and the low one is filled in once the data is in place. The
    // high one stays 0, so this helper suits frames shorter than 256 bytes.
    Bytes f{0x02, 0x00, 0x00, command, status};
    const Bytes d = Hex(data);
    f.insert(f.end(), d.begin(), d.end());
    // The length counts the whole frame, and the 2 added stands for the check byte and ETX still
    // to come. Two data bytes give 9, the eight of DATA give 15, and an answer without data gives
    // 7, the least the driver accepts. It has to be set before the XOR, which covers it.
    f[2] = static_cast<uint8_t>(f.size() + 2);
    // For ONOFF with 1: 02 ^ 00 ^ 09 ^ 16 ^ 80 ^ 01 ^ 00 = 9C, the check byte in the literal
    // request of the first case.
    uint8_t x = 0;
    for (uint8_t b : f) x ^= b;
    f.push_back(x);
    f.push_back(0x03);
    return ToHex(f);
}

// A write that gets as far as sending leaves its value in the cells even when the answer is bad or
// missing, so those failing cases still expect it. Refused writes return before the mirror and
// expect no cells.
TEST(MasterDataDisplay, WritesAndAnswers) {
    // Bit 3 of the status byte, 08h, is what the driver takes as acceptance. The bytes are 02 00
    // 07 16 08 1B 03.
    const std::string onOffAnswer = Frame(0x16, 0x08, "");
    // Numbers go out high byte first: 70000 is 00 01 11 70. The colour is a letter: 47h G for
    // extra2 1, 59h Y for 2, 52h R otherwise. The 55h ahead of one answer is skipped while the
    // driver looks for STX. In the LED case substr(6) drops "02 00 ", the piece already sent, and
    // status 88h passes because only bit 3 is tested. The mismatched answer carries a correct XOR,
    // as the check byte is compared before the command.
    const Case cases[] = {
        {"onoff 1: the request as the device takes it", WriteWord(1, 10, 1, "onoff"),
         {{"02 00 09 16 80 01 00 9C 03", {onOffAnswer}}}, PROTOCOL_OK, WordDwordFloat(10, 1)},
        {"16 with 65536: zero in 16 bits", WriteWord(1, 10, 65536, "16"),
         {{Frame(0x16, 0x80, "00 00"), {onOffAnswer}}}, PROTOCOL_OK, WordDwordFloat(10, 0)},
        {"LED: the low byte, answer in pieces", WriteWord(1, 0x10, 0x1234, "led"),
         {{Frame(0x1A, 0x80, "34 00"), {"02 00", Frame(0x1A, 0x88, "").substr(6)}}}, PROTOCOL_OK,
         WordDwordFloat(0x10, 0x34)},
        {"DATA 258, range 2, yellow", WriteWord(2, 5, 258, "DATA", 2),
         {{Frame(0xE3, 0x80, "02 59 00 00 00 00 01 02"), {Frame(0xE3, 0x08, "")}}}, PROTOCOL_OK,
         WordDwordFloat(5, 258)},
        {"E3 green, and red for other extra2", WriteWord(4, 5, 7, "e3", 1),
         {{Frame(0xE3, 0x80, "04 47 00 00 00 00 00 07"), {Frame(0xE3, 0x08, "")}}}, PROTOCOL_OK,
         WordDwordFloat(5, 7)},
        {"red", WriteWord(1, 5, 70000, "DATA", 9),
         {{Frame(0xE3, 0x80, "01 52 00 00 00 01 11 70"), {"55 " + Frame(0xE3, 0x08, "")}}}, PROTOCOL_OK,
         WordDwordFloat(5, 70000)},
        {"LED NaN has no byte: refused, nothing sent or mirrored", WriteWord(1, 0x10, std::nan(""), "LED"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"DATA infinity has no 32 bits", WriteWord(2, 5, HUGE_VAL, "DATA", 2), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"a bit write sends 1", WriteBit(1, 3, 1, "ONOFF"), {{"02 00 09 16 80 01 00 9C 03", {onOffAnswer}}},
         PROTOCOL_OK, WordDwordFloat(3, 1)},
        {"address kept in 16 bits", WriteWord(1, 0x10003, 0, "ONOFF"), {{Frame(0x16, 0x80, "00 00"), {onOffAnswer}}},
         PROTOCOL_OK, WordDwordFloat(3, 0)},
        {"unknown command", WriteWord(1, 3, 1, "ONOFFX"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. \nCommand = 16, ONOFF, 1A, LED, E3, DATA"},
        {"DATA range 5", WriteWord(5, 3, 1, "DATA"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Data Send Command Display Range Input Error. \nDisplay Range(Station) = 1 ~ 4"},
        {"DATA range 0", WriteWord(0, 3, 1, "DATA"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Data Send Command Display Range Input Error. \nDisplay Range(Station) = 1 ~ 4"},
        {"bad BCC", WriteWord(1, 10, 1, "ONOFF"), {{"02 00 09 16 80 01 00 9C 03", {"02 00 07 16 08 00 03"}}},
         PROTOCOL_REPLY_REJECTED, WordDwordFloat(10, 1), "Received BCC Data Error. Need BCC = 1B, Received BCC = 00"},
        {"command mismatch", WriteWord(1, 10, 1, "ONOFF"),
         {{"02 00 09 16 80 01 00 9C 03", {Frame(0x1A, 0x08, "")}}}, PROTOCOL_REPLY_REJECTED, WordDwordFloat(10, 1),
         "Received Command Mismatched. Send Command = 16, Received Command = 1A."},
        {"status without bit 3", WriteWord(1, 10, 1, "ONOFF"),
         {{"02 00 09 16 80 01 00 9C 03", {Frame(0x16, 0x00, "")}}}, PROTOCOL_REPLY_REJECTED, WordDwordFloat(10, 1),
         "Data Receive Error Message from Slave Device."},
        {"silence", WriteWord(1, 10, 1, "ONOFF"), {{"02 00 09 16 80 01 00 9C 03"}}, PROTOCOL_TIMEOUT,
         WordDwordFloat(10, 1)},
        {"no ETX within the receive area", WriteWord(1, 10, 1, "ONOFF"),
         {{"02 00 09 16 80 01 00 9C 03", {"02 " + ToHex(Bytes(1023, 0x55))}}}, PROTOCOL_SIZE_TOO_BIG,
         WordDwordFloat(10, 1)},
    };
    // This driver keeps no side file, so nothing has to be removed between cases.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Captions and cells share the same column widths, but the last caption is indented by 4 units and
// the last cell is not, so the two are checked separately.
TEST(MasterDataDisplay, TitleColumnsAndReads) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("ANY").Buffer(10));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Data Send from Master");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // A read exchanges nothing with the unit and returns its own code, PROTOCOL_NOT_COUNTED, not
    // PROTOCOL_OK.
    EXPECT_EQ(driver.Read(0), std::vector<int32_t>{PROTOCOL_NOT_COUNTED});
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "Device,");
    EXPECT_EQ(title.Calls()[4].text, "read size(Data Send from Master)");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    // Column edges are running sums of the widths: the fourth ends at 56 units, x = 504.
    EXPECT_EQ(title.Calls()[3].rect.right, (15 + 15 + 12 + 14) * 9);  // unit 9
    // The indent moves the caption from 56 to 60 units, x = 540.
    EXPECT_EQ(title.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);
    // Added after the driver was loaded, as the second method, hence index 1 in the draw call
    // below.
    port.AddMethod(Method().Station(2).Type("DATA").Start(0x2A, true).Buffer(5).Size(1));
    RecordingDraw row;
    driver.DrawMethod(row, 1);
    ASSERT_EQ(row.Calls().size(), 5u);
    // The start address is shown in hex with an h, and the numbers in the last three cells are
    // padded on the left with blanks.
    const char* const cells[] = {"2", "DATA", " 2Ah", "  5", "  1"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
    // The standard row in the same columns: the read size at its column's left edge, not set in
    // as its caption is.
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);
    // The last column is 50 units wide and ends at 106 units, x = 954.
    EXPECT_EQ(row.Calls()[4].rect.right, (15 + 15 + 12 + 14 + 50) * 9);
}

}  // namespace
