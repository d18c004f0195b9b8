// JOAS DALI lighting controller (pdrv201) through the real plug-in: level and status reads with
// the long 261-byte answer, frames of other cells or kinds passed over, the checks in their order
// with their texts, every write keyword with its levels and commands, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;
using cards::test::operator+;

const char* kPlugin = "pdrv201";

// 5Ah, the length byte, the body and the XOR of the length byte and the body (of at most 255).
std::string Frame(const std::string& body, int lengthByte = -1) {
    const Bytes b = Hex(body);
    const int length = lengthByte >= 0 ? lengthByte : static_cast<int>(b.size()) + 1;
    unsigned x = static_cast<unsigned>(length);
    for (size_t i = 0; i < b.size() && i < 254; ++i) x ^= b[i];
    char head[8], tail[8];
    std::snprintf(head, sizeof head, "5A %02X ", length);
    std::snprintf(tail, sizeof tail, " %02X", x);
    return head + body + tail;
}

// Cells in WORD, DWORD, FLOAT, DOUBLE and INT64.
cards::test::Stores All(int32_t first, std::initializer_list<double> values) {
    return cards::test::Numbers(first, values, cards::test::kWithInt64);
}

const std::string kLevelRequest = Frame("07 02 03 A0");
const std::string kStatusRequest = Frame("07 02 03 93");
Method Level() { return Method().Station(7).Type("level").Buffer(10); }
Method Status() { return Method().Station(7).Type("STS").Buffer(10); }

TEST(JoasDali, Reads) {
    const std::string levels = Frame("07 02 C8 FE FF 78 9B");
    const Case cases[] = {
        {.name = "level read: percent of each byte, in pieces",
         .call = Level(),
         .exchanges = {{kLevelRequest, {levels.substr(0, 8), levels.substr(8)}}},
         .stores = All(10, {46, 100, 100, 0, 1}),
         .results = {2, 2, 1},
         .noErrorText = true},
        {"status read stores the bytes", Status(), {{kStatusRequest, {Frame("07 02 01 00 C8")}}}, PROTOCOL_OK,
         All(10, {1, 0, 200})},
        {"noise, another cell and kind 03h passed over", Status(),
         {{kStatusRequest, {"00 " + Frame("08 02 01") + " " + Frame("07 03 01") + " " + Frame("07 02 05")}}},
         PROTOCOL_OK, All(10, {5})},
        {"kind 82h is a NAK", Status(), {{kStatusRequest, {Frame("07 82 01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Nack Data Received from controller."},
        {"too short", Status(), {{kStatusRequest, {"5A 02 07 02"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Need Size >= 5, Received Size = 4"},
        {"check byte", Status(), {{kStatusRequest, {"5A 04 07 02 01 55"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Data Error. Need BCC = 00h, Received BCC = 55h"},
        {"silence", Level(), {{kLevelRequest}}, PROTOCOL_TIMEOUT},
        {"station 256 asks its low 8 bits, cell 0", Method().Station(256).Type("LEVEL").Buffer(10),
         {{Frame("00 02 03 A0"), {Frame("00 02 C8")}}}, PROTOCOL_OK, All(10, {46})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(JoasDali, LongLevelAnswerOf261Bytes) {
    std::string body = "07 02";
    for (int i = 0; i < 256; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, " %02X", 155 + i % 100);
        body += b;
    }
    cards::test::Stores stores;
    for (int i = 0; i < 256; ++i) {
        stores = stores + cards::test::Number(10 + i, 1 + i % 100, cards::test::kWithInt64);
    }
    // The check covers the length byte and the first 254 body bytes: 255 bytes from byte 1.
    RunCase(kPlugin, {"256 levels", Level(), {{kLevelRequest, {Frame(body, 0xFF)}}}, PROTOCOL_OK, stores});
}

TEST(JoasDali, Writes) {
    const std::string ok = Frame("09 00");
    const char* kUnknown = "Write Command error. Command = LEVEL, G_LEVEL, ONOFF, GROUP, DIM, G_DIM.";
    const Case cases[] = {
        {"LEVEL 50 % to ballast 3", WriteWord(9, 0x3, 50, "LEVEL"), {{Frame("09 00 00 03 CC"), {ok}}}, PROTOCOL_OK},
        {"LEVEL 100 % and above is FEh", WriteWord(9, 0x3, 250, "level"), {{Frame("09 00 00 03 FE"), {ok}}},
         PROTOCOL_OK},
        {"LEVEL 0 is 00h", WriteWord(9, 0x3, 0, "LEVEL"), {{Frame("09 00 00 03 00"), {ok}}}, PROTOCOL_OK},
        {"LEVEL NaN is no level, not 00h: refused unsent", WriteWord(9, 0x3, std::nan(""), "LEVEL"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"bit LEVEL 1 is FEh", WriteBit(9, 0x3, 1, "LEVEL"), {{Frame("09 00 00 03 FE"), {ok}}}, PROTOCOL_OK},
        {"G_LEVEL to group 12", WriteWord(9, 0x12, 1, "G_LEVEL"), {{Frame("09 00 20 0C 9B"), {ok}}}, PROTOCOL_OK},
        {"ONOFF on", WriteBit(9, 0x63, 1, "ONOFF"), {{Frame("09 00 10 3F 05"), {ok}}}, PROTOCOL_OK},
        {"GROUP off", WriteWord(9, 0x1, 256, "GROUP"), {{Frame("09 00 30 01 00"), {ok}}}, PROTOCOL_OK},
        {"DIMX is DIM, up", WriteWord(9, 0x1, 1, "DIMX"), {{Frame("09 00 10 01 01"), {ok}}}, PROTOCOL_OK},
        {"G_DIMMER is G_DIM, down", WriteWord(9, 0x1, 0, "G_DIMMER"), {{Frame("09 00 30 01 02"), {ok}}},
         PROTOCOL_OK},
        {"another cell's frame passed over", WriteWord(9, 0x1, 0, "DIM"),
         {{Frame("09 00 10 01 02"), {Frame("08 00") + " " + ok}}}, PROTOCOL_OK},
        {"NAK", WriteWord(9, 0x1, 0, "DIM"), {{Frame("09 00 10 01 02"), {Frame("09 80")}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Nack Data Received from controller."},
        {"no answer", WriteWord(9, 0x1, 0, "DIM"), {{Frame("09 00 10 01 02")}}, PROTOCOL_TIMEOUT},
        {"unknown keyword", WriteWord(9, 0x1, 0, "FADE"), {}, PROTOCOL_DRIVER_ERROR, {}, kUnknown},
        {"address with A-F refused", WriteWord(9, 0x1A, 0, "DIM"), {}, PROTOCOL_BAD_ADDRESS},
        {"address 300 refused", WriteWord(9, 0x300, 0, "DIM"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Range Error. Address = 300, Need 0 ~ 255"},
        {"address 10005 is not ballast 5", WriteWord(9, 0x10005, 0, "DIM"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Range Error. Address = 10005, Need 0 ~ 255"},
        {"station 65545 writes its low 8 bits, cell 9", WriteWord(0x10009, 0x1, 0, "DIM"),
         {{Frame("09 00 10 01 02"), {ok}}}, PROTOCOL_OK},
        {"block writes refused", WriteBlock(9, 0, Bytes{1}, 1, "LEVEL"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Another cell's frame starts the wait for the answer again with a full time-out, in reads and
// writes; such frames every half time-out end the wait within four time-outs.
TEST(JoasDali, AnotherCellsFrameRestartsTheWait) {
    const std::string other = Frame("08 02 01");
    const StrayStream reads = HalfTimeoutStrays(other);
    const StrayStream writes = HalfTimeoutStrays(Frame("08 00"));
    const Case cases[] = {
        {"read: the answer 2 s after another cell's frame", Status(),
         {{kStatusRequest, {After(2500, other), After(4500, Frame("07 02 05"))}}}, PROTOCOL_OK, All(10, {5})},
        {.name = "read: another cell's frames every 1.5 s",
         .call = Status(),
         .exchanges = {{kStatusRequest, reads.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = reads.BytesAfter(kWholeWaitBoundMs)},
        {"write: the answer 2 s after another cell's frame", WriteWord(9, 0x1, 0, "DIM"),
         {{Frame("09 00 10 01 02"), {After(2500, Frame("08 00")), After(4500, Frame("09 00"))}}}, PROTOCOL_OK},
        {.name = "write: another cell's frames every 1.5 s",
         .call = WriteWord(9, 0x1, 0, "DIM"),
         .exchanges = {{Frame("09 00 10 01 02"), writes.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = writes.BytesAfter(kWholeWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(JoasDali, IsAGeneration9DriverWithItsColumns) {
    KitPort port;
    const int m = port.AddMethod(Level());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "JOAS DALI Lighting Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Cell ID,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(JOAS DALI Lighting Controller)");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    EXPECT_EQ(title.Calls()[4].rect.left, (15 + 15 + 12 + 12) * 9);  // unit 9, the caption not shifted
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const int hex = port.AddMethod(Method().Station(7, "7").Type("STS").Start(0x1F, true).Buffer(10).Size(3));
    RecordingDraw hexRow;
    driver.DrawMethod(hexRow, hex, 0, 0);
    ASSERT_EQ(hexRow.Calls().size(), 5u);
    const char* const cells[] = {"7", "STS", " 1Fh", " 10", "  3"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hexRow.Calls()[i].text, cells[i]) << i;
    EXPECT_EQ(hexRow.Calls()[4].rect.left, (15 + 15 + 12 + 12 + 4) * 9);  // the read size 4 units into its cell
    EXPECT_EQ(hexRow.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
