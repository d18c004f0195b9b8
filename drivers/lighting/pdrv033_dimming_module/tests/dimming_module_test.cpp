// VeltoOn dimming module (pdrv033) through the real plug-in: every read type with its request data
// and stored values, frames of other exchanges passed over, the reply checks, every write form with
// its range checks, and the three writes whose tables come from the project's side files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/store_lists.h"
#include "drivers/lighting/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;
using cards::test::PanelScanFile;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv033";
// The initializer of this namespace-scope pointer registers the environment before any test runs,
// so no main of its own is needed here. GoogleTest takes ownership of the object, so nothing in
// this file may delete it.
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// 7Eh, the length of the body, the body, the XOR of length and body, 7Fh.
std::string F(const std::string& body) {
    // The body is parsed only to count and check its bytes. The text itself goes into the frame as
    // written, so spacing in a body, such as the trailing blank of a built-up list, is carried
    // along.
    const Bytes b = Hex(body);
    // The check starts from the length, not from 0, because the length byte is covered too. For
    // "11 05 01 02" it runs 04 ^ 11 ^ 05 ^ 01 ^ 02 = 13h, which gives 7E 04 11 05 01 02 13 7F, the
    // request the first STS case spells out by hand.
    unsigned x = b.size();
    for (uint8_t v : b) x ^= v;
    // Both buffers fit as long as the body stays below 256 bytes: the length and the check then
    // take two digits each. The longest body here, the PIRID write, has 73 bytes.
    char head[8], tail[8];
    std::snprintf(head, sizeof head, "7E %02zX ", b.size());
    std::snprintf(tail, sizeof tail, " %02X 7F", x);
    return head + body + tail;
}

// One value per cell in WORD, DWORD, FLOAT and DOUBLE memory.
std::vector<StoreExpect> V(int32_t cell, std::initializer_list<double> values) {
    // Each value yields four expectations, one per numeric memory, so V(10, {10, 11, 12}) makes
    // twelve entries over cells 10 to 12. A store that missed one of the memories would not match.
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (int type : {DATA_TYPE_WORD, DATA_TYPE_DWORD, DATA_TYPE_FLOAT, DATA_TYPE_DOUBLE}) {
            out.push_back({type, cell, v, {}});
        }
        // The cell advances only after all four memories are listed, since they share one cell
        // number per value.
        ++cell;
    }
    return out;
}

// The default station 0105h is switch ID 5 in the low byte and channel 1 in the high byte; in a
// request they appear in the opposite order, as 05 01. Types whose request carries neither a start
// nor a size, such as CH, can leave both at 0.
Method Read(const char* type, int start = 0, int station = 0x0105, int size = 0) {
    // The buffer address is fixed at 10, which is why the expected stores in the read tables are
    // all written V(10, ...).
    return Method().Station(station).Type(type).Start(start).Buffer(10).Size(size);
}

TEST(DimmingModule, Reads) {
    // Twenty bytes that are all different, so a shifted or wrongly joined value shows up. In mode
    // 0 the 2nd and 3rd bytes join to 0203h and the 12th and 13th to 0C0Dh, which turns 20 bytes
    // into 18 values.
    const std::string twenty = "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14";
    // F writes three characters per byte, so cutting this text at character 9 in the first case
    // splits the reply after its third byte, 91h. The plug-in then has to put one frame together
    // from two pieces.
    const std::string sts2 = F("91 05 01 02 0A 0B 0C");
    // A reply is recognised by the request code with bit 7 set: 11h is answered by 91h, 70h by
    // F0h. Counting from 0 at the 7Eh, CH data begins at byte 5, so in the 7-byte reply that place
    // already holds the check byte and nothing is stored. The rejected frames can be worked out by
    // hand: 04 ^ F0 ^ 05 ^ 01 ^ 03 = F3h, the 243 in the error text, while the frame carries 0. An
    // exchange with no reply part is a silent line.
    const Case cases[] = {
        {.name = "STS mode 2: every byte a value",
         .call = Read("STS", 2),
         .exchanges = {{"7E 04 11 05 01 02 13 7F", {sts2.substr(0, 9), sts2.substr(9)}}},
         .stores = V(10, {10, 11, 12}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"STS mode 0: 20 data bytes give 18 values", Read("sts", 7),
         {{F("11 05 01 00"), {F("91 05 01 00 " + twenty)}}}, PROTOCOL_OK,
         V(10, {1, 0x0203, 4, 5, 6, 7, 8, 9, 10, 11, 0x0C0D, 14, 15, 16, 17, 18, 19, 20})},
        {"an unknown type reads STS; channel 0 goes out as 1", Read("XYZ", 1, 0x0005),
         {{F("11 05 01 01"), {F("91 05 01 01 00 02 03")}}}, PROTOCOL_OK, V(10, {0, 0x0203})},
        {"channel 5 goes out as 1", Read("STS", 3, 0x0505), {{F("11 05 01 03"), {F("91 05 01 03 00 07")}}},
         PROTOCOL_OK, V(10, {0, 7})},
        {"PIR: index and count, values from byte 8", Read("PIR", 3, 0x0205, 0x0102),
         {{F("21 05 02 03 01 02"), {F("A1 05 02 03 01 02 07 08")}}}, PROTOCOL_OK, V(10, {7, 8})},
        {"ILLU", Read("ILLU", 1, 0x0105, 2), {{F("31 05 01 01 00 02"), {F("B1 05 01 01 00 02 33 44")}}},
         PROTOCOL_OK, V(10, {0x33, 0x44})},
        {"PIRID: two single bytes, then pairs", Read("PIRID", 1, 0x0105, 3),
         {{F("23 05 01 01 00 03"), {F("A3 05 01 01 00 03 0A 0B 01 02 03 04")}}}, PROTOCOL_OK,
         V(10, {10, 11, 0x0102, 0x0304})},
        {"G_SW: a switch ID past 10 is 1; pairs from byte 7", Read("G_SW", 12),
         {{F("34 05 01 01"), {F("B4 05 01 01 00 00 01 00 02")}}}, PROTOCOL_OK, V(10, {1, 2})},
        {"PIR_A, ILLU_A and CH: values from byte 5", Read("PIR_A"), {{F("44 05 01"), {F("C4 05 01 01 02")}}},
         PROTOCOL_OK, V(10, {1, 2})},
        {"ILLU_A", Read("ILLU_A"), {{F("48 05 01"), {F("C8 05 01 01 02")}}}, PROTOCOL_OK, V(10, {1, 2})},
        {"CH", Read("CH"), {{F("70 05 01"), {F("F0 05 01 03 00")}}}, PROTOCOL_OK, V(10, {3, 0})},
        {"LOCK: any switch and channel", Read("LOCK"), {{F("46 05 01"), {F("C6 09 03 04 00")}}}, PROTOCOL_OK,
         V(10, {4, 0})},
        {"a 7-byte reply stores nothing", Read("CH"), {{F("70 05 01"), {F("F0 05 01")}}}, PROTOCOL_OK, {}},
        {"noise, and frames of other exchanges, are passed over", Read("STS", 2),
         {{F("11 05 01 02"),
           {"00 7F " + F("92 05 01 02 01") + F("91 06 01 02 01") + F("91 05 02 02 01") + F("91 05 01 03 01") + sts2}}},
         PROTOCOL_OK, V(10, {10, 11, 12})},
        {"a reply of another command waits on until the time-out", Read("STS", 2),
         {{F("11 05 01 02"), {F("A1 05 01 02 0A")}}}, PROTOCOL_TIMEOUT, {}},
        {"a 7Fh among the data and as the check byte does not end the frame", Read("CH"),
         {{F("70 05 01"), {"7E 05 F0 05 01 F1 7F 7F 7F"}}}, PROTOCOL_OK, V(10, {0xF1, 0x7F})},
        {"a frame running past its length is checked whole", Read("CH"),
         {{F("70 05 01"), {"7E 03 F0 05 01 00 00 00 7F"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received CRC code Error. Need crc = 247, Received crc = 0"},
        {"check byte", Read("CH"), {{F("70 05 01"), {"7E 04 F0 05 01 03 00 7F"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received CRC code Error. Need crc = 243, Received crc = 0"},
        {"NACK", Read("CH"), {{F("70 05 01"), {F("15 F0 05")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NACK Command received. Need NACK Code = 15h"},
        {"silence", Read("CH"), {{F("70 05 01")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame of another exchange restarts a read's response timer, within four time-outs in all; a
// write waits against its own timer, which such a frame does not restart.
TEST(DimmingModule, FramesOfOtherExchanges) {
    const std::string sts2 = F("91 05 01 02 0A 0B 0C");
    // A well-formed frame with the same command, channel and mode as the awaited reply; only the
    // switch ID, 6 instead of 5, marks it as foreign.
    const std::string otherSwitch = F("91 06 01 02 01");
    const StrayStream strays = HalfTimeoutStrays(otherSwitch);
    // The first and third cases use the same timing, 2500 and 4500 ms, and end differently, which
    // pins the rule: the stray frame comes inside the time-out and the answer after it, so only a
    // restarted timer can still accept the answer. The 8 unread bytes of the write are that late
    // ACK, a 4-byte body plus 7Eh, length, check and 7Fh. In the second case the bytes left over
    // are those due after the bound on the whole wait.
    const Case cases[] = {
        {"read: the reply 2 s after another switch's frame", Read("STS", 2),
         {{F("11 05 01 02"), {After(2500, otherSwitch), After(4500, sts2)}}}, PROTOCOL_OK, V(10, {10, 11, 12})},
        {.name = "read: another switch's frames every 1.5 s",
         .call = Read("STS", 2),
         .exchanges = {{F("11 05 01 02"), strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
        {.name = "write: the answer 2 s after another switch's ACK is too late",
         .call = WriteWord(0x0105, 0, 2, "CH"),
         .exchanges = {{F("71 05 01 02"), {After(2500, F("06 F1 06 01")), After(4500, F("06 F1 05 01"))}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 8},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// An empty table entry is two zero bytes, so Zeros(29) is 58 bytes. Behind three real pairs that
// makes 32 entries, the count 20h in the G_SW frame.
std::string Zeros(int pairs) { return Repeat(0, 2 * pairs); }

// The side files must exist before the cases run, because INIT, G_SW and PIRID build their frames
// from them. GROUP_SWITCH_006.ini and INIT_LED_009.ini must stay unwritten: two cases expect the
// error for a missing file.
TEST(DimmingModule, Writes) {
    // 300 does not fit one byte and goes out as 01 2C; 1, 2 and 3 take one byte each, and five
    // zero bytes fill the rest. This file ends its line with CR LF and the next one with LF alone,
    // so both endings are read.
    WriteScanFile("INIT_LED_005.ini", "300,1,2,3\r\n");
    // 258 is 0102h, so its pair has a high byte that is not zero and shows the byte order.
    WriteScanFile("GROUP_SWITCH_005.ini", "1,2,258\n");
    std::string many;
    // Two numbers more than the frame takes, with a comma left at the end; 35 and 36 must not
    // appear in the request.
    for (int i = 1; i <= 36; ++i) many += std::to_string(i) + ",";
    WriteScanFile("PIR_ID_007.ini", many);
    // The file exists but holds nothing, and the write is refused with the same kind of message as
    // for a missing file.
    WriteScanFile("PIR_ID_008.ini", "");
    std::string pirPairs;
    // The pairs start at 3 because the numbers 1 and 2 travel as single bytes earlier in the
    // frame. 3 to 34 are 32 pairs, matching the count 20h before them.
    for (int i = 3; i <= 34; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "00 %02X ", i);
        pirPairs += b;
    }
    // An ACK body is 06h, the request code with bit 7 set (13h becomes 93h), the switch ID and the
    // channel.
    const std::string ack = F("06 93 05 01");
    // Address digits are read as decimal: 0012h goes out as 0Ch, 0300h is 300 and too big for its
    // byte, and 001Ah has no decimal reading. These checks apply only where the address is sent.
    // LOCK spreads its value over three bytes, so 5 gives 01 00 01 and a closing 00, and the
    // channel 3 of station 0305h is left out. The station -FEFBh would become 0105h if cut to 16
    // bits. An empty exchange list means that the write is refused before any frame goes out.
    const Case cases[] = {
        {.name = "DIMM 100: address 0012h is 12, Extra2 high byte first",
         .call = WriteWord(0x0105, 0x12, 100, "DIMM", 0x0203),
         .exchanges = {{F("13 05 01 0C 02 03 64 00"), {ack}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"an ACK whose byte 5 echoes the switch ID", WriteWord(0x0105, 0x12, 100, "dimm", 0x0203),
         {{F("13 05 01 0C 02 03 64 00"), {F("06 93 05 05")}}}, PROTOCOL_OK, {}},
        {"ACKs of other exchanges are passed over", WriteWord(0x0105, 0x12, 1, "DIMM"),
         {{F("13 05 01 0C 00 00 01 00"), {F("06 94 05 01") + F("06 93 06 01") + F("06 93 05 03") + ack}}},
         PROTOCOL_OK, {}},
        {"a data reply answers too", WriteWord(0x0105, 0x12, 1, "DIMM"),
         {{F("13 05 01 0C 00 00 01 00"), {F("93 05 01 00")}}}, PROTOCOL_OK, {}},
        {"GROUP", WriteWord(0x0205, 3, 50, "GROUP"), {{F("41 05 02 03 32"), {F("06 C1 05 02")}}}, PROTOCOL_OK, {}},
        {"PIR_A by a bit write", WriteBit(0x0105, 0, 1, "PIR_A"), {{F("43 05 01 01"), {F("06 C3 05 01")}}},
         PROTOCOL_OK, {}},
        {"LOCK: three bits and no channel; any ACK of the code", WriteWord(0x0305, 0, 5, "LOCK"),
         {{F("45 05 01 00 01 00"), {F("06 C5 00")}}}, PROTOCOL_OK, {}},
        {"ILLU", WriteWord(0x0105, 0, 0, "ILLU"), {{F("47 05 01 00"), {F("06 C7 05 01")}}}, PROTOCOL_OK, {}},
        {"PIR", WriteWord(0x0105, 4, 9, "PIR", 0x0A0B), {{F("22 05 01 04 0A 0B 00 09 00 00"), {F("06 A2 05 01")}}},
         PROTOCOL_OK, {}},
        {"PIR.1", WriteWord(0x0105, 4, 9, "PIR.1", 0x0A0B),
         {{F("22 05 01 04 0A 0B 01 09 00 00"), {F("06 A2 05 01")}}}, PROTOCOL_OK, {}},
        {"CH", WriteWord(0x0105, 0, 2, "CH"), {{F("71 05 01 02"), {F("06 F1 05 01")}}}, PROTOCOL_OK, {}},
        {"CLEAR", WriteWord(0x0105, 0, 0, "CLEAR"), {{F("72 05 01"), {F("06 F2 05 01")}}}, PROTOCOL_OK, {}},
        {"INIT: file 1005 is INIT_LED_005; the first value in two bytes", WriteWord(0x0105, 0x20, 1005, "INIT"),
         {{F("12 05 01 14 01 2C 01 02 03 00 00 00 00 00"), {F("06 92 05 01")}}}, PROTOCOL_OK, {}},
        {"G_SW: three numbers and 29 empty entries", WriteWord(0x0105, 0x10, 1005, "G_SW"),
         {{F("33 05 01 0A 20 00 01 00 02 01 02 " + Zeros(29)), {F("06 B3 05 01")}}}, PROTOCOL_OK, {}},
        {"PIRID: the first 34 numbers of 36", WriteWord(0x0105, 6, 7, "PIRID", 0x0102),
         {{F("24 05 01 01 06 01 02 02 20 " + pirPairs), {F("06 A4 05 01")}}}, PROTOCOL_OK, {}},
        {"a missing side file", WriteWord(0x0105, 1, 6, "G_SW"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Group Switch data to file. \nfilename = " + PanelScanFile("GROUP_SWITCH_006.ini") + "."},
        {"an empty side file", WriteWord(0x0105, 1, 8, "PIRID"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Pir Lighting ID data to file. \nfilename = " + PanelScanFile("PIR_ID_008.ini") + "."},
        {"no INIT file", WriteWord(0x0105, 1, 9, "INIT"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Init LED data to file. \nfilename = " + PanelScanFile("INIT_LED_009.ini") + "."},
        {"NACK", WriteWord(0x0105, 0, 2, "CH"), {{F("71 05 01 02"), {F("15 F1 05")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NACK Command received. Need NACK Code = 15h"},
        {"no answer", WriteWord(0x0105, 0, 2, "CH"), {{F("71 05 01 02")}}, PROTOCOL_TIMEOUT, {}},
        {"no command", WriteWord(0x0105, 0, 2, "FADE"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command(Extra1). Command = INIT, DIMM, GROUP, PIR, LOCK."},
        {"switch ID 65", WriteWord(0x0141, 0, 2, "CH"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'Station' parameter setting range Error. Station = 1 ~ 64."},
        {"channel 4", WriteWord(0x0405, 0, 2, "CH"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'SW channel' parameter setting range Error. station high byte = 1 ~ 3."},
        {"a station past the two bytes is not cut to switch 5 on channel 1", WriteWord(0x10105, 0, 2, "CH"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 65797, Need 0 ~ 65535"},
        {"nor a negative one", WriteBit(-0xFEFB, 0, 1, "CH"), {}, PROTOCOL_BAD_STATION, {}},
        {"DIMM 101", WriteWord(0x0105, 0, 101, "DIMM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'Dimming value' input range Error. Output value = 0 ~ 100."},
        // A value that is no finite number is in no range (NaN would have gone as 0), and is no
        // byte or file number of the writes without a range.
        {"DIMM NaN", WriteWord(0x0105, 0x12, std::nan(""), "DIMM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'Dimming value' input range Error. Output value = 0 ~ 100."},
        {"CH minus infinity", WriteWord(0x0105, 0, -HUGE_VAL, "CH"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"G_SW at address 0012h is switch 12", WriteWord(0x0105, 0x12, 1005, "G_SW"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'group switch ID' input range Error. Address value = 1 ~ 10."},
        {"G_SW at address 0", WriteWord(0x0105, 0, 1005, "G_SW"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'group switch ID' input range Error. Address value = 1 ~ 10."},
        {"ILLU 2", WriteWord(0x0105, 0, 2, "ILLU"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'PIR Auto/Manual' input range Error. Output value = 0 or 1."},
        {"LOCK 8", WriteWord(0x0105, 0, 8, "LOCK"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'PIR Auto/Manual' input range Error. Output value = 0 ~ 7."},
        // A range holds for the value as written, not for its low 16 bits: 65537 would pass as 1
        // and -65531 as 5. Nothing is sent for any of these.
        {"DIMM 65537", WriteWord(0x0105, 0x12, 65537, "DIMM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'Dimming value' input range Error. Output value = 0 ~ 100."},
        {"GROUP -65531", WriteWord(0x0205, 3, -65531, "GROUP"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'Dimming value' input range Error. Output value = 0 ~ 100."},
        {"PIR_A 65537", WriteWord(0x0105, 0, 65537, "PIR_A"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'PIR Auto/Manual' input range Error. Output value = 0 or 1."},
        {"ILLU -65535", WriteWord(0x0105, 0, -65535, "ILLU"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'PIR Auto/Manual' input range Error. Output value = 0 or 1."},
        {"LOCK 65541", WriteWord(0x0305, 0, 65541, "LOCK"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'PIR Auto/Manual' input range Error. Output value = 0 ~ 7."},
        {"LOCK 4294967303", WriteWord(0x0305, 0, 4294967303.0, "LOCK"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Writing 'PIR Auto/Manual' input range Error. Output value = 0 ~ 7."},
        {"LOCK 7 at the range's edge", WriteWord(0x0305, 0, 7, "LOCK"), {{F("45 05 01 01 01 00"), {F("06 C5 00")}}},
         PROTOCOL_OK, {}},
        {"PIR_A 1.9 drops its fraction", WriteWord(0x0105, 0, 1.9, "PIR_A"), {{F("43 05 01 01"), {F("06 C3 05 01")}}},
         PROTOCOL_OK, {}},
        {"address 300 does not fit its byte", WriteWord(0x0105, 0x300, 1, "DIMM"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Address = 300, Limit = 255"},
        {"an address with a digit A-F", WriteWord(0x0105, 0x1A, 1, "DIMM"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write address 001Ah is not a decimal address"},
        {"G_SW at address 10005h is switch 10005", WriteWord(0x0105, 0x10005, 1005, "G_SW"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Writing 'group switch ID' input range Error. Address value = 1 ~ 10."},
        {"CH sends no address: a digit A-F in it does not matter", WriteWord(0x0105, 0x1A, 2, "CH"),
         {{F("71 05 01 02"), {F("06 F1 05 01")}}}, PROTOCOL_OK, {}},
        {"LOCK sends no address: 300 does not matter", WriteWord(0x0305, 0x300, 5, "LOCK"),
         {{F("45 05 01 00 01 00"), {F("06 C5 00")}}}, PROTOCOL_OK, {}},
        {"block writes", WriteBlock(0x0105, 0, Hex("01"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "This protocol is not supported BLOCK Write. (block_size=1, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(DimmingModule, TitleAndColumns) {
    KitPort port;
    // The one method of the port is row 0, the row that both column checks below measure.
    port.AddMethod(Read("STS"));
    DriverUnderTest driver(kPlugin, port);
    // An assertion that ends the test, since the calls that follow need a bound plug-in.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "VeltoOn Dimming Module");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    // The count is asserted first because the next checks index calls 0 and 4.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "SW ID/CH,");
    EXPECT_EQ(title.Calls()[4].text, "ID No.(VeltoOn Dimming Module)");
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // The first four columns are 12, 15, 12 and 12 wide, 51 together, and the read size column is
    // 50. Times 9, the cell runs from 459 to 909.
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((12 + 15 + 12 + 12) * 9, (12 + 15 + 12 + 12 + 50) * 9));
}

}  // namespace
