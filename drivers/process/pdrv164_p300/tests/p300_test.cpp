// P-300 (pdrv164): the D, E and J blocks with their digit code into the method's memory, station
// bytes modulo 32, frames of other lengths passed over, the station and command checks, the W
// write with its read-back of the H block and the C write, with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using proc::testing::kWaitBoundMs;
using proc::testing::StrayFrames;

const char* kPlugin = "pdrv164";

std::string Frame(const std::string& station, const std::string& body) { return "02 " + station + " '" + body + "' 03"; }

TEST(Pdrv164, Reads) {
    const Method d = Method().Station(1).Type("d").Buffer(10).Data(DATA_TYPE_WORD);
    const std::string requestD = "02 21 44 03";
    const std::string answerD = Frame("21", "D01:001?\?");
    const Case cases[] = {
        {.name = "block D",
         .call = d,
         .exchanges = {{requestD, {answerD}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {416, 1, 255}),
         .lineEnds = "SR"},
        {"a letter outside the table reads D", Method().Station(1).Type("Z").Buffer(10).Data(DATA_TYPE_WORD),
         {{requestD, {answerD}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {416, 1, 255})},
        {"block E at station 33 is station byte 21h", Method().Station(33).Type("E").Data(DATA_TYPE_DWORD),
         {{"02 21 45 03", {Frame("21", "E?\??\?0010")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {65535, 16})},
        {"block J", Method().Station(2).Type("j").Data(DATA_TYPE_WORD), {{"02 22 4A 03", {Frame("22", "J1020xxxx")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {16, 32})},
        {"an 8-byte frame and stray bytes are passed over", d,
         {{requestD, {"41 02 21 44 30 30 30 30 03", "02 21 'D01:'", "'001?\?' 03"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {416, 1, 255})},
        {"another station", d, {{requestD, {Frame("22", "D01:001?\?")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station (ID) Error. Recv Station = 02, Need Station = 01"},
        {"another command", d, {{requestD, {Frame("21", "E01:001?\?")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command Error. Recv Command = E, Need Command = D"},
        {"a short frame restarts the time-out: the late answer is taken", d,
         {{requestD, {After(2500, "02 21 44 03"), After(4500, answerD)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {416, 1, 255})},
        {.name = "short frames every half time-out end the read within four time-outs",
         .call = d,
         .exchanges = {{requestD, StrayFrames{"02 21 44 03"}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{"02 21 44 03"}.BytesAfter(kWaitBoundMs)},
        {"silence", d, {{requestD}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", d, {{requestD, {"02 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv164, Writes) {
    const std::string readH = "02 21 48 03";
    const std::string settings = Frame("21", "H01000200");
    const char* kCommand = "Write Command Input Error. Write Command = W(Warning & Fault Setting) or C(Clear Memory)";
    const Case cases[] = {
        {"W to address 0 keeps the fault setting", WriteWord(1, 0, 300, "W"),
         {{readH, {settings}}, {Frame("21", "W012<0200"), {Frame("21", "W")}}}, PROTOCOL_OK, {}},
        {"W to address 1 keeps the warning setting", WriteWord(1, 1, 300, "w"),
         {{readH, {settings}}, {Frame("21", "W0100012<"), {Frame("21", "W")}}}, PROTOCOL_OK, {}},
        {"a short frame restarts the read-back's time-out: the late settings are taken", WriteWord(1, 0, 300, "W"),
         {{readH, {After(2500, "02 21 48 03"), After(4500, settings)}}, {Frame("21", "W012<0200"), {Frame("21", "W")}}},
         PROTOCOL_OK, {}},
        {.name = "short frames every half time-out end the read-back within four time-outs",
         .call = WriteWord(1, 0, 300, "W"),
         .exchanges = {{readH, StrayFrames{"02 21 48 03"}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{"02 21 48 03"}.BytesAfter(kWaitBoundMs)},
        {"a failed read-back sends no write", WriteWord(1, 0, 300, "W"), {{readH, {Frame("21", "D01000200")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Command Error. Recv Command = D, Need Command = H"},
        {"C with value 1 to address 2", WriteBit(1, 2, 1, "C"), {{Frame("21", "C00100000"), {Frame("21", "C")}}},
         PROTOCOL_OK, {}},
        {"C with value 0", WriteWord(1, 3, 0, "Clear"), {{Frame("21", "C00000000"), {Frame("21", "C")}}}, PROTOCOL_OK,
         {}},
        {"an answer of another station", WriteWord(1, 3, 0, "C"), {{Frame("21", "C00000000"), {Frame("23", "C")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station (ID) Error. Recv Station = 03, Need Station = 01"},
        {"silence", WriteWord(1, 3, 0, "C"), {{Frame("21", "C00000000")}}, PROTOCOL_TIMEOUT, {}},
        {"W of NaN is refused before the read-back", WriteWord(1, 0, std::nan(""), "W"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"W of +inf too", WriteWord(1, 1, HUGE_VAL, "W"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"W to address 2", WriteWord(1, 2, 1, "W"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Warning & Fault Parameter(address) Error. \nAddress = 0 ~ 1, 0 : Warning Write, 1 : Fault Write"},
        {"C to address 4", WriteWord(1, 4, 1, "C"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Memory Clear Parameter(address) Error. \nAddress = 0 ~ 3, 0 : Alarm, 1 : Error, 2 : Peak High, 3 : "
         "Peak Low"},
        {"X", WriteWord(1, 0, 1, "X"), {}, PROTOCOL_REPLY_REJECTED, {}, kCommand},
        {"an address with a digit A-F", WriteWord(1, 0xA, 1, "C"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 000A is not a decimal device number."},
        {"an unknown command is refused as such whatever its address", WriteWord(1, 0xA, 1, "X"), {},
         PROTOCOL_REPLY_REJECTED, {}, kCommand},
        {"an address above FFFFh is read whole: 10001 is out of range", WriteWord(1, 0x10001, 1, "W"), {},
         PROTOCOL_REPLY_REJECTED, {},
         "Write Warning & Fault Parameter(address) Error. \nAddress = 0 ~ 1, 0 : Warning Write, 1 : Fault Write"},
        {"65536 is not cut to 16 bits into address 0", WriteWord(1, 0x65536, 1, "W"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Warning & Fault Parameter(address) Error. \nAddress = 0 ~ 1, 0 : Warning Write, 1 : Fault Write"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv164, MethodRow) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("D").Start(0x1F, true).Buffer(10).Size(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  1", "D", " 1Fh", " 10", "  3"};
    const int units[] = {2, 8, 14, 22, 32};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
    }
}

}  // namespace
