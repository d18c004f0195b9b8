// TEC2000 system monitor (pdrv132) through the real plug-in: reads that only listen, the tables
// it stores differently from the ZBus-LCMS controller, and console command writes.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

// The tests describe calls as tables of Case: the call, the bytes expected on the line with the
// replies fed back, then the expected result, stored values and error text. RunCase plays a table
// entry through the plug-in named here. Reads send nothing and wait for a frame that answers their
// command, while writes send a text line and, in most cases, wait in the same way. The last test
// skips the tables and binds a driver directly to inspect what it draws.
const char* kPlugin = "pdrv132";

// The type text carries the command and, for 60h, its kind and sub-command: "60.4.20" matches a
// frame holding 60, then 04 20. Buffer 10 is why the expected stores start at cell 10.
Method Read(const char* type, int station = 5) { return Method().Station(station).Type(type).Buffer(10); }

// The input is cleared when a read starts: the monitor's frames come after that.
TEST(Tec2000, ReadsListen) {
    // The second byte of these frames is their whole length, STX and ETX included: 0Bh for the 11
    // bytes from 02 to 03. Keep it in step when editing a frame. Type 10 is answered by F0h and
    // type 11 by F1h, so in the first case the F1h frame is passed over and the values 5, 6, 7
    // come from the F0h frame behind it.
    const Case cases[] = {
        {.name = "nothing is sent; the first frame answering 10h ends the read",
         .call = Read("10"),
         .exchanges = {{"", {After(100, "02 07 01 12 F1 00 03 02 0B 01 11 F0 00 01 05 06 07 03")}}},
         .stores = Values(DATA_TYPE_WORD, 10, {5, 6, 7}),
         .results = {2, 1},
         .noErrorText = true},
        {"an F1h record with its first two values 0 is stored", Read("11"),
         {{"", {After(100, "02 0C 01 11 F1 00 01 00 00 07 08 03")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {0, 0, 7, 8})},
        {"B0h stores nothing", Read("B0"), {{"", {After(100, "02 0B 01 11 B0 00 00 01 07 08 03")}}}, PROTOCOL_OK,
         {}},
        {"LPCU kind 4 stores only sub-command 10h", Read("60.4.20"),
         {{"", {After(100, "02 0B 01 11 60 00 05 04 20 07 03")}}}, PROTOCOL_OK, {}},
        {"LPCU kind 1 as the controller", Read("60.1.10"),
         {{"", {After(100, "02 0B 01 11 60 00 05 01 10 07 03")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {7})},
        {"a first byte other than STX is kept: the frame is misread and passed over", Read("A0"),
         {{"", {After(100, "41 02 07 01 11 A0 05 03")}}}, PROTOCOL_TIMEOUT, {}},
        {"NAK to 21h", Read("21"), {{"", {After(100, "02 08 01 11 21 15 01 03")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Buffer Overflow Error. Error Code = 01h"},
        {"what was on the line before the read is dropped", Read("10"),
         {{"", {"02 0B 01 11 F0 00 01 05 06 07 03"}}}, PROTOCOL_TIMEOUT, {}},
        {"a quiet line", Read("10"), {}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Tec2000, ConsoleCommands) {
    // Only the text goes out: the 1, 2, 3 passed with "71.1" appear nowhere in the expected bytes.
    // In "22.1830" the field before the dot picks the answer, so the F1h frame is passed over and
    // the 22h frame with ACK (06h) ends the write. The limit of 254 characters makes 256 bytes
    // with CR LF; 255 would make 257.
    const Case cases[] = {
        {.name = "a text whose first field is 71 is sent with CR LF and not answered",
         .call = WriteWord(1, 2, 3, "71.1"),
         .exchanges = {{"'71.1' 0D 0A"}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"a text awaits the frame answering its first field", WriteWord(0, 0, 0, "22.1830"),
         {{"'22.1830' 0D 0A", {"02 07 01 11 F1 00 03 02 08 01 11 22 06 00 03"}}}, PROTOCOL_OK, {}},
        {"its NAK", WriteBit(0, 0, 1, "22"), {{"'22' 0D 0A", {"02 08 01 11 22 15 01 03"}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Schedule Time Search Error. Error Code = 01h"},
        {"an empty text sends nothing and waits for an answer to 11h", WriteWord(0, 0, 0, ""),
         {{"", {"02 07 01 11 F1 00 03"}}}, PROTOCOL_OK, {}},
        {"no answer", WriteWord(0, 0, 0, "10"), {{"'10' 0D 0A"}}, PROTOCOL_TIMEOUT, {}},
        {"a line end inside the text would be a second command", WriteWord(0, 0, 0, "10\r\n71"), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Write Command Text Error. The command must be one line without CR or LF."},
        {"so would a lone CR", WriteWord(0, 0, 0, "10\r71"), {}, PROTOCOL_DRIVER_ERROR, {}},
        {"a tab, ESC or DEL fits the line and goes out as typed", WriteWord(0, 0, 0, "71.1\t\x1b\x7f"),
         {{"'71.1' 09 1B 7F 0D 0A"}}, PROTOCOL_OK, {}},
        {"a text the send area cannot hold", WriteWord(0, 0, 0, std::string(255, '1')), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Command Text Length = 255, Limit = 254"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame that does not answer restarts the wait with a full time-out, in reads and writes;
// such frames every half time-out end the wait within four time-outs.
TEST(Tec2000, AFramePassedOverRestartsTheWait) {
    // A complete frame for A0h, which neither the read of 10h nor the write of 22h waits for. It
    // has to be well formed, so that it is dropped for its command and not for its framing.
    const std::string other = "02 07 01 11 A0 00 03";
    const StrayStream strays = HalfTimeoutStrays(other);
    // Half a time-out is 1.5 s, so a full one is 3 s. An answer at 4500 ms comes too late for a
    // wait begun at 0, but in time for one restarted at 2500 ms, which lasts until 5500 ms. In the
    // stray cases, the bytes due after the bound must stay unread, which shows that the wait
    // really ended.
    const Case cases[] = {
        {"read: the frame answering 10h 2 s after another", Read("10"),
         {{"", {After(2500, other), After(4500, "02 0B 01 11 F0 00 01 05 06 07 03")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {5, 6, 7})},
        {.name = "read: frames answering another command every 1.5 s",
         .call = Read("10"),
         .exchanges = {{"", strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
        {"write: the answer 2 s after a frame of another command", WriteWord(0, 0, 0, "22.1830"),
         {{"'22.1830' 0D 0A", {After(2500, other), After(4500, "02 08 01 11 22 06 00 03")}}}, PROTOCOL_OK, {}},
        {.name = "write: frames of another command every 1.5 s",
         .call = WriteWord(0, 0, 0, "22.1830"),
         .exchanges = {{"'22.1830' 0D 0A", strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Tec2000, TitleAndColumns) {
    KitPort port;
    // The row checks below draw method 0, so one must exist.
    port.AddMethod(Read("10"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "TEC2000 System Monitor");
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(TEC2000 System Monitor)");
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // Column widths are in characters of 9 units: the four columns before the read size take 56,
    // so its cell runs from 504 to 954.
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((15 + 15 + 12 + 14) * 9, (15 + 15 + 12 + 14 + 50) * 9));
}

}  // namespace
