// Hantec CPU/LIU lighting controller (pdrv143) through the real plug-in: the three table reads,
// replies found by their letter and count, relay, group and pattern writes that read the table
// first and check the echo, and their refusals.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

// Replies are built from bytes that count upwards, so a unit's state follows from its position and
// the expected write can be worked out by hand. A read is one exchange whose table bytes land in
// consecutive cells. A write that passes its checks is two: the table is fetched, one bit is
// changed, and the new state goes out and must come back as an echo. Refused writes list no
// exchange, because the driver checks address and table letter before it sends anything.
const char* kPlugin = "pdrv143";

// n bytes counting up from `first`, as hex text.
std::string Counted(int n, int first = 0) {
    std::string s;
    // Room for a space, two hex digits and the terminating NUL. The mask below keeps the number to
    // two digits, so a count running past FFh wraps to 00 and is not cut short.
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, " %02X", (first + i) & 0xFF);
        // The leading space lets the result be appended straight to a header such as "69 40".
        s += b;
    }
    return s;
}
// The same sequence as Counted, as numbers for the expected stores. Keep the two in step, wrap
// included, or replies and expectations drift apart.
std::vector<double> Counting(int n, int first = 0) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back((first + i) & 0xFF);
    return v;
}
// Builds one WORD expectation per value in consecutive cells, as DriverRead pokes one value per
// table byte. Words(10, Counting(64)) expects 0 in cell 10 and 63 in cell 73. The case with FLOAT
// data calls Values itself, since the type is fixed here.
std::vector<StoreExpect> Words(int32_t cell, const std::vector<double>& values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        auto one = Values(DATA_TYPE_WORD, cell++, {v});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Relay units have one byte each, so T/U 3 holds 03h. With the two header bytes the reply is 66
// bytes, the length the driver waits for.
const std::string kRelayTable = "69 40" + Counted(64);
// These are 16 pairs whose second byte is the state, so unit u holds 2u + 1: 01h for unit 0 and
// 1Fh for unit 15.
const std::string kGroupTable = "67 20" + Counted(32);
// Six pairs laid out like the groups: unit 5 holds 0Bh, in which bit 3 is already set.
const std::string kPatternTable = "70 0C" + Counted(12);

// Three characters of hex text make one byte, so cutting the relay table at 30 splits it cleanly
// after 10 bytes. In the stray case 00 and 67 are dropped while the driver looks for 'p'. The 14
// bytes from 70 0D then form a full-length reply, which is passed over because its count is not
// 0Ch, and the real table follows.
TEST(HantecLiu, Reads) {
    const Case cases[] = {
        {.name = "relay table in pieces, unknown letter reads relays",
         .call = Method().Type("X").Buffer(10),
         .exchanges = {{"69 40", {kRelayTable.substr(0, 30), kRelayTable.substr(30)}}},
         .stores = Words(10, Counting(64)),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"lower-case g reads groups", Method().Type("g").Buffer(0), {{"67 20", {kGroupTable}}}, PROTOCOL_OK,
         Words(0, Counting(32))},
        {"patterns by the method's data type", Method().Type("P").Buffer(0).Data(DATA_TYPE_FLOAT),
         {{"70 0C", {kPatternTable}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"bytes before the letter dropped, a reply with another count passed over", Method().Type("P").Buffer(0),
         {{"70 0C", {"00 67 70 0D" + Counted(12) + " " + kPatternTable}}}, PROTOCOL_OK, Words(0, Counting(12))},
        {"short reply times out", Method().Type("P"), {{"70 0C", {"70 0C 01 02"}}}, PROTOCOL_TIMEOUT},
        {"silence", Method().Type("I"), {{"69 40"}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// An address is its hex digits read as decimal, so 0x13 is relay 13 and 0x1A is refused. Dividing
// by 4 gives unit and bit: 63 is unit 15, bit 3, and goes out as unit + 1 = 10h. In the pattern
// case with extra bytes, 00 is dropped, 50 05 00 is passed over for its unit, and 50 06 0B is
// accepted.
TEST(HantecLiu, Writes) {
    // Relay 13: bit 1 of T/U 3, whose byte 03h becomes 03h (set) or 01h (cleared).
    const std::string relaysAfterSet = "49 40" + Counted(64);
    // The image is spliced as 3 + 1 + 60 = 64 bytes: units 0 to 2, the changed unit 3, then units
    // 4 to 63 counting on from 04h.
    const std::string relaysCleared = "49 40" + Counted(3) + " 01" + Counted(60, 4);
    // Group 63: unit 15 (pair at bytes 32, 33: state 1Fh), bit 3 cleared: 17h.
    const Case cases[] = {
        {.name = "bit I to 0013h sets bit 1 of T/U 3 and sends all 64",
         .call = WriteBit(0, 0x13, 1, "I"),
         .exchanges = {{"69 40", {kRelayTable}}, {relaysAfterSet, {relaysAfterSet}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SRSR"},
        {"clearing it", WriteWord(0, 0x13, 0, "i"), {{"69 40", {kRelayTable}}, {relaysCleared, {relaysCleared}}},
         PROTOCOL_OK},
        {"relay echo differs", WriteWord(0, 0x13, 0, "I"), {{"69 40", {kRelayTable}}, {relaysCleared,
         {relaysAfterSet}}}, PROTOCOL_REPLY_REJECTED, {}, "Current T/U, relay Write Error. T/U No. = 3, Relay No. = 1"},
        {"G 0063h value 0 clears bit 3 of unit 15", WriteWord(0, 0x63, 0, "G"),
         {{"67 20", {kGroupTable}}, {"47 10 17", {"47 10 17"}}}, PROTOCOL_OK},
        {"G 0001h value 1 sets bit 1 of unit 0 (state 01h)", WriteWord(0, 0x1, 1, "Group"),
         {{"67 20", {kGroupTable}}, {"47 01 03", {"47 01 03"}}}, PROTOCOL_OK},
        {"group echo differs", WriteWord(0, 0x63, 0, "G"), {{"67 20", {kGroupTable}}, {"47 10 17", {"47 10 1F"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Current Group Write Error. Group No. = 15, Relay No. = 3"},
        {"P 0023h sets bit 3 of unit 5", WriteBit(0, 0x23, 1, "P"),
         {{"70 0C", {kPatternTable}}, {"50 06 0B", {"00 50 05 00 50 06 0B"}}}, PROTOCOL_OK},
        {"pattern echo differs", WriteBit(0, 0x23, 1, "P"), {{"70 0C", {kPatternTable}}, {"50 06 0B", {"50 06 00"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Current Pattern Write Error. Pattern No. = 5, Relay No. = 3"},
        {"no table answer", WriteBit(0, 0x23, 1, "P"), {{"70 0C"}}, PROTOCOL_TIMEOUT},
        {"no echo", WriteBit(0, 0x23, 1, "P"), {{"70 0C", {kPatternTable}}, {"50 06 0B"}}, PROTOCOL_TIMEOUT},
        {"unknown table", WriteBit(0, 0x1, 1, "X"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Write Command = I, G, P"},
        {"relay 256", WriteBit(0, 0x256, 1, "I"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Address Input Range Error. Address = 0 ~ 255, Input Address = 256"},
        {"group 64", WriteBit(0, 0x64, 1, "G"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Group Address Input Error. Group Address = 0 ~ 63, Input Group = 64"},
        {"pattern 24", WriteBit(0, 0x24, 1, "P"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Pattern Address Input Error. Pattern Address = 0 ~ 23, Input Patern = 24"},
        {"address with A-F", WriteBit(0, 0x1A, 1, "I"), {}, PROTOCOL_BAD_ADDRESS},
        {"relay 10013 is not relay 13", WriteBit(0, 0x10013, 1, "I"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Address Input Range Error. Address = 0 ~ 255, Input Address = 10013"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply with another count starts the wait again with a full time-out, in reads, in a write's
// table read and in its echo; such replies every half time-out end the wait within four.
TEST(HantecLiu, AReplyPassedOverRestartsTheWait) {
    // Twelve bytes after the header give the 14 bytes of a real pattern reply. The driver judges
    // the count only once that length is in, so a shorter stray would swallow the start of the
    // next frame.
    const std::string otherCount = "70 0D" + Counted(12);
    const StrayStream tables = HalfTimeoutStrays(otherCount);
    // A whole three-byte echo, but for unit byte 05h where the write waits for 10h.
    const StrayStream echoes = HalfTimeoutStrays("47 05 00");
    // With a time-out of 3 s, a reply at 4500 ms is accepted only if the stray at 2500 ms
    // restarted the wait. Table read and echo are separate exchanges, so a write is tried with a
    // stray in either one.
    const Case cases[] = {
        {"read: the table 2 s after a reply with another count", Method().Type("P").Buffer(0),
         {{"70 0C", {After(2500, otherCount), After(4500, kPatternTable)}}}, PROTOCOL_OK, Words(0, Counting(12))},
        {.name = "read: replies with another count every 1.5 s",
         .call = Method().Type("P").Buffer(0),
         .exchanges = {{"70 0C", tables.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = tables.BytesAfter(kWholeWaitBoundMs)},
        {"write: the table 2 s after a reply with another count", WriteWord(0, 0x63, 0, "G"),
         {{"67 20", {After(2500, "67 21" + Counted(32)), After(4500, kGroupTable)}}, {"47 10 17", {"47 10 17"}}},
         PROTOCOL_OK},
        {"write: the echo 2 s after another unit's", WriteWord(0, 0x63, 0, "G"),
         {{"67 20", {kGroupTable}}, {"47 10 17", {After(2500, "47 05 00"), After(4500, "47 10 17")}}}, PROTOCOL_OK},
        {.name = "write: another unit's echo every 1.5 s",
         .call = WriteWord(0, 0x63, 0, "G"),
         .exchanges = {{"67 20", {kGroupTable}}, {"47 10 17", echoes.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = echoes.BytesAfter(kWholeWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(HantecLiu, IsAGeneration7DriverWithItsColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Type("I").Buffer(10).Size(64));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Hantec CPU/LIU Lighting");
    EXPECT_EQ(driver.MinorVersion(), 7);
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    // A width unlike the default shows that the columns follow the font and are not fixed pixels.
    metrics.aveCharWidth = 5;
    const int unit = 7;  // average width plus the leading
    RecordingDraw title(metrics);
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Hantec CPU/LIU Lighting)");
    EXPECT_EQ(title.Calls()[4].rect.left, 51 * unit);
    RecordingDraw row(metrics);
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // The row in the captions' columns and unit: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m, metrics), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12) * unit);
    EXPECT_EQ(row.Calls()[4].rect.right, (12 + 15 + 12 + 12 + 50) * unit);
    // A second method, added after binding, covers a start address entered in hex: it is shown as
    // 12h, and short numbers are padded on the left.
    const int hex = port.AddMethod(Method().Station(1).Type("G").Start(0x12, true).Buffer(7).Size(32));
    RecordingDraw hexRow(metrics);
    driver.DrawMethod(hexRow, hex, 0, 0);
    ASSERT_EQ(hexRow.Calls().size(), 5u);
    const char* const cells[] = {"1", "G", " 12h", "  7", " 32"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hexRow.Calls()[i].text, cells[i]) << i;
    // The start address follows columns of 12 and 15 characters, hence 27.
    EXPECT_EQ(hexRow.Calls()[2].rect.left, 27 * unit);
}

}  // namespace
