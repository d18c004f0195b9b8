// MCU_256L lighting controller (pdrv050) through the real plug-in: every read type with its digit
// packing, frames of other stations passed over, the reply checks in their order, every write
// command, the SET_DATA side file and reads made by a write.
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

const char* kPlugin = "pdrv050";
// GoogleTest takes ownership of a registered environment and deletes it itself, so this pointer
// must not be deleted. Registering from a namespace-scope initializer puts the environment in
// place before main runs the tests, which it has to be for its set-up to come ahead of the first
// one.
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// The start byte, the body, the XOR of both with bit 7 set, the end byte.
std::string Frame(const char* start, const std::string& body, const char* end) {
    // The sum is seeded with the start byte, so the same body gets different check bytes as a
    // request and as a reply; the end byte stays out of it. For the CLEAR request, 02 ^ 96 ^ 32 ^
    // 93 = 35h, which goes out as B5h once bit 7 is set.
    uint8_t x = Hex(start)[0];
    for (uint8_t b : Hex(body)) x ^= b;
    // The formatted text is a space, two hex digits and a space, five bytes with the terminating
    // zero. The sum is a uint8_t, so it cannot need a third digit.
    char check[8];
    std::snprintf(check, sizeof check, " %02X ", static_cast<unsigned>(x | 0x80));
    return std::string(start) + " " + body + check + end;
}
// Requests run from 02h to 03h and replies from 01h to 04h. Swapping the two helpers changes the
// check byte as well as the outer bytes.
std::string Req(const std::string& body) { return Frame("02", body, "03"); }
std::string Rep(const std::string& body) { return Frame("01", body, "04"); }

// Cells in WORD, DWORD and FLOAT memory.
std::vector<StoreExpect> C(int32_t cell, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        // The cell number advances once per value, not once per memory type: C(10, {0x4321, 5})
        // expects 4321h at cell 10 and 5 at cell 11, each in all three memories.
        auto one = WordDwordFloat(cell++, v);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Buffer 10 is why the expected cells of the reads start at 10; change both together.
Method Read(const char* type, int station = 1) { return Method().Station(station).Type(type).Buffer(10); }

// These 22 digit bytes, with the OP code, station, start, check and end bytes, make the 27 bytes a
// DATA reply must have.
const std::string kDataDigits = "31 32 33 34 30 30 30 30 3F 3F 3F 3F 31 30 30 30 32 33 34 35 36 37";
// The digits fall into groups of 4, 4, 4, 4, 3, 2 and 1, one group to a cell, with the first digit
// lowest: 31 32 33 34 gives 4321h, 3F four times gives FFFFh, and the closing 35 36 and 37 give
// 65h and 7.
const std::vector<StoreExpect> kDataCells = C(10, {0x4321, 0, 0xFFFF, 1, 0x432, 0x65, 7});

TEST(Mcu256l, Reads) {
    // A DATA request carries 80h but is answered with 82h, unlike the other reads here, whose
    // replies repeat the request's OP code.
    const std::string data = Rep("82 31 " + kDataDigits);
    // The first row spells its request out in full, so the check byte is also tested without
    // Frame. Its reply is cut at text offset 30, which is ten bytes at three characters each, so
    // the driver must join two pieces. The 04h in the noise row is an end byte with no start byte
    // before it and must not complete a frame. The NAK row holds a well-formed five-byte frame
    // whose OP code also differs from the one asked for, so it pins the NAK check ahead of the OP
    // code check.
    const Case cases[] = {
        {.name = "DATA of station 1: seven cells of a 27-byte reply",
         .call = Read("DATA"),
         .exchanges = {{"02 80 31 B3 03", {data.substr(0, 30), data.substr(30)}}},
         .stores = kDataCells,
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"station 65 is station byte 31h; an unknown type reads DATA", Read("XX", 65), {{Req("80 31"), {data}}},
         PROTOCOL_OK, kDataCells},
        {"SWITCH: four digits to a cell, a shorter last group too", Read("switch"),
         {{Req("8A 31"), {Rep("8A 31 31 32 33 34 35")}}}, PROTOCOL_OK, C(10, {0x4321, 5})},
        {"G_SW", Read("G_SW"), {{Req("8B 31"), {Rep("8B 31 3A")}}}, PROTOCOL_OK, C(10, {10})},
        {"G_DATA", Read("G_DATA"), {{Req("8C 31"), {Rep("8C 31 30 31")}}}, PROTOCOL_OK, C(10, {0x10})},
        {"SCH", Read("SCH"), {{Req("8F 31"), {Rep("8F 31 32")}}}, PROTOCOL_OK, C(10, {2})},
        {"TIME: each byte less 30h read as BCD", Read("TIME"), {{Req("8D 31"), {Rep("8D 31 59 42 12")}}},
         PROTOCOL_OK, C(10, {29, 12, 12})},
        {"noise and another station's frame are passed over", Read("SCH"),
         {{Req("8F 31"), {"7E 04 " + Rep("8F 32 32") + Rep("8F 31 32")}}}, PROTOCOL_OK, C(10, {2})},
        {"station 65's frame is station 1's", Read("SCH"), {{Req("8F 31"), {Rep("8F 71 32")}}}, PROTOCOL_OK,
         C(10, {2})},
        {"too short", Read("SCH"), {{Req("8F 31"), {"01 8F 31 04"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 4, Need Size >= 5"},
        {"NAK", Read("SCH"), {{Req("8F 31"), {Rep("9E 31")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NAK Message. Recv OP Code = 9Eh"},
        {"another OP code", Read("SCH"), {{Req("8F 31"), {Rep("8D 31 32")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received OP Code Error. Recv OP Code = 8Dh, Need OP Code = 8Fh"},
        {"check byte", Read("SCH"), {{Req("8F 31"), {"01 8F 31 32 00 04"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Error. Need BCC = 8Dh, Received BCC = 00h"},
        {"DATA must be 27 bytes", Read("DATA"), {{Req("80 31"), {Rep("82 31 31")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Recv Size = 6, Need Size = 27"},
        {"silence", Read("DATA"), {{Req("80 31")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Another station's frame restarts a read's response timer (the whole read ending within four
// time-outs); a write's own time-out keeps running.
TEST(Mcu256l, AnotherStationsFrame) {
    const std::string other = Rep("8F 32 32");
    // The stray frames come at half the time-out, so a timer restarted by each of them would not
    // run out; only the bound on the whole read can end that case.
    const StrayStream strays = HalfTimeoutStrays(other);
    // The read and the write rows use the same delays, 2500 and 4500 ms, and differ only in the
    // outcome. The late write answer stays in the input, hence 5 unread bytes: 01, 9D, 32, the
    // check byte and 04.
    const Case cases[] = {
        {"read: the reply 2 s after another station's frame", Read("SCH"),
         {{Req("8F 31"), {After(2500, other), After(4500, Rep("8F 31 32"))}}}, PROTOCOL_OK, C(10, {2})},
        {.name = "read: another station's frames every 1.5 s",
         .call = Read("SCH"),
         .exchanges = {{Req("8F 31"), strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
        {.name = "write: the answer 2 s after another station's is too late",
         .call = WriteWord(2, 0, 3, "CLEAR"),
         .exchanges = {{Req("96 32 93"), {After(2500, Rep("9D 33")), After(4500, Rep("9D 32"))}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 5},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Mcu256l, Writes) {
    // Both files must exist before the cases run, because the rows pick them through Extra2 values
    // 7 and 8. This one is expected in the request as A5 30 FF 01: the single digit 3 goes out as
    // 30h and the lower-case a1 as 01h.
    WriteScanFile("SET_DATA_007.ini", "A5, 3,FF,a1\r\n");
    // A file holding just a line break counts as empty. Number 9 is deliberately not written, for
    // the missing-file row.
    WriteScanFile("SET_DATA_008.ini", "\n");
    const std::string done = Rep("9D 32");
    // RELAY, GROUP and A_GROUP are answered with 82h, the other write commands with 9Dh; a relay
    // write answered with 9Dh is rejected.
    const std::string relayDone = Rep("82 32");
    // WriteWord takes station, address, value, command and Extra2. Addresses wrap to the command's
    // own range: group 14, S_SET 17, G_SW 41 and SCH_SET 49 all go out as 31h. On is 3Fh and off
    // 30h. The S_TIME bytes are BCD plus 30h, so year 24 is sent as 54h. Rows with an empty
    // exchange list are refused before anything is sent.
    const Case cases[] = {
        {.name = "RELAY 5 on at station 2",
         .call = WriteWord(2, 5, 1, "RELAY"),
         .exchanges = {{"02 83 32 35 3F B9 03", {relayDone}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"value 2 is off like 0; relay 69 is relay 5", WriteWord(2, 69, 2, "relay"), {{Req("83 32 35 30"), {relayDone}}},
         PROTOCOL_OK, {}},
        {"station 66 goes out as station byte 32h, as reads send it", WriteWord(66, 5, 1, "RELAY"),
         {{Req("83 32 35 3F"), {relayDone}}}, PROTOCOL_OK, {}},
        {"GROUP by a bit write: group 14 is 1", WriteBit(2, 14, 1, "GROUP"), {{Req("84 32 31 3F"), {relayDone}}},
         PROTOCOL_OK, {}},
        {"A_GROUP", WriteWord(2, 3, 0, "A_GROUP"), {{Req("86 32 33 30"), {relayDone}}}, PROTOCOL_OK, {}},
        {"G_SET: the SET_DATA file named by Extra2", WriteWord(2, 14, 0, "G_SET", 7),
         {{Req("90 32 31 A5 30 FF 01"), {done}}}, PROTOCOL_OK, {}},
        {"S_SET", WriteWord(2, 17, 0, "S_SET", 7), {{Req("92 32 31 A5 30 FF 01"), {done}}}, PROTOCOL_OK, {}},
        {"G_SW", WriteWord(2, 41, 0, "G_SW", 7), {{Req("93 32 31 A5 30 FF 01"), {done}}}, PROTOCOL_OK, {}},
        {"SCH_SET", WriteWord(2, 49, 0, "SCH_SET", 7), {{Req("94 32 31 A5 30 FF 01"), {done}}}, PROTOCOL_OK, {}},
        {"S_TIME: 2024-01-01 00:00:00, a Monday", WriteWord(2, 0, 0, "S_TIME"),
         {{Req("95 32 30 30 30 31 31 31 54"), {done}}}, PROTOCOL_OK, {}},
        {"CLEAR 3", WriteWord(2, 0, 3, "CLEAR"), {{Req("96 32 93"), {done}}}, PROTOCOL_OK, {}},
        {"CLEAR NaN has no number: refused unsent", WriteWord(2, 0, std::nan(""), "CLEAR"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"SWITCH by a write: stored from the cell Extra2 names", WriteWord(2, 0, 0, "SWITCH", 200),
         {{Req("8A 32"), {Rep("8A 32 31 32 33 34")}}}, PROTOCOL_OK, C(200, {0x4321})},
        {"another station's answer is passed over", WriteWord(2, 0, 3, "CLEAR"),
         {{Req("96 32 93"), {Rep("9D 33") + done}}}, PROTOCOL_OK, {}},
        {"a missing SET_DATA file", WriteWord(2, 0, 0, "G_SET", 9), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Data File not Exist.\nfilename = " + PanelScanFile("SET_DATA_009.ini")},
        {"an empty SET_DATA file", WriteWord(2, 0, 0, "G_SET", 8), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Data File is Empty.\nfilename = " + PanelScanFile("SET_DATA_008.ini")},
        {"NAK", WriteWord(2, 0, 3, "CLEAR"), {{Req("96 32 93"), {Rep("9E 32")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NAK Message. Recv OP Code = 9Eh"},
        {"the answer of a relay write is 82h", WriteWord(2, 5, 1, "RELAY"), {{Req("83 32 35 3F"), {done}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received OP Code Error. Recv OP Code = 9Dh, Need OP Code = 82h"},
        {"no answer", WriteWord(2, 0, 3, "CLEAR"), {{Req("96 32 93")}}, PROTOCOL_TIMEOUT, {}},
        {"no command", WriteWord(2, 0, 3, "DIM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. \nCommand = RELAY, GROUP, A_GROUP, G_SET, S_SET, G_SW, SCH_SET, S_TIME, CLEAR"},
        {"block writes", WriteBlock(2, 0, Hex("01"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "This protocol is not supported BLOCK Write. (block_size=1, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Mcu256l, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Read("DATA"));
    DriverUnderTest driver(kPlugin, port);
    // A fatal assertion, since the calls below need a bound plug-in.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MCU_256L Lighting Controller");
    EXPECT_EQ(driver.MinorVersion(), 8);
    RecordingDraw title;
    driver.DrawTitle(title);
    // The count is asserted before indexing, so a missing caption fails the test instead of
    // reading past the end of the list.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Velto ON MCU_256L Lighting Controller)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "DATA");
    // The row in the captions' columns and unit: the read size under its caption, not indented.
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 5;  // the unit is the average width plus the leading: 7
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0, metrics), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // The read size cell starts after columns of 12, 20, 17 and 17 units and is 60 wide: 66 * 7 =
    // 462 to 126 * 7 = 882.
    EXPECT_EQ(ReadSizeCellEdges(driver, 0, metrics),
        std::make_pair((12 + 20 + 17 + 17) * 7, (12 + 20 + 17 + 17 + 60) * 7));
}

}  // namespace
