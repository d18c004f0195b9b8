// Yaskawa NX100 host remote control through the real plug-in and the kit's scripted controller.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-b/common/tests/wait_cases.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plcb::test::FrameBytes;
using plcb::test::StrayEvery;

const char* kPlugin = "pdrv082";

// Quoted parts stand for text and bare pairs for hexadecimal bytes, so this is the connect line
// with its CR LF. The driver sends it only while its link state is kDisconnected.
const std::string kConnect = "'CONNECT Robot_access Keep-Alive:-1' 0D 0A";
// The driver needs OK at the start and "NX Information Server" somewhere from the fourth byte on,
// ending before CR LF. The version in brackets shows that further text after the name is accepted.
const std::string kServer = "'OK: NX Information Server(Ver 1.00)' 0D 0A";
// The command includes the count, as in "RPOSC 4". Callers write that number by hand, so the
// tables check the driver's count against a fixed value instead of one computed the same way.
std::string Request(const std::string& command) { return "'HOSTCTRL_REQUEST " + command + "' 0D 0A"; }
// The driver compares the name without regard to case, so an upper-case echo also answers a
// request that went out in lower case.
std::string Echo(const std::string& text) { return "'OK: " + text + "' 0D 0A"; }
// An empty text still yields the closing CR, because the answer is complete only at that byte. The
// driver then holds one byte and stores nothing.
std::string Line(const std::string& text) { return text.empty() ? "0D" : "'" + text + "' 0D"; }

// The link opened, then one command: its request line and echo, its data line (none: the device
// answers unasked) and the answer.
std::vector<Exchange> Command(const std::string& request, const std::string& echo, const std::string& data,
                              const std::string& answer) {
    // The request's count is not checked here against the data: "RPOSC 4" fits "1,0" because three
    // characters and the CR make four. With empty data the third request is empty, since the
    // driver sends nothing after the echo but still waits for the answer. "START 1" uses this too:
    // it announces the lone CR, yet no data line follows.
    return {{kConnect, {kServer}}, {Request(request), {Echo(echo)}}, {data.empty() ? "" : Line(data), {Line(answer)}}};
}

// The answer's fields from `first` on: each as WORD, DWORD, FLOAT and as its text.
std::vector<StoreExpect> Fields(int32_t first, std::initializer_list<const char*> fields) {
    std::vector<StoreExpect> out;
    for (const char* f : fields) {
        // The driver converts with strtod as well, so a field that is no number is expected as 0
        // in the numeric cells: JOB1 gives 0 there and "JOB1" in the string cell.
        const double v = std::strtod(f, nullptr);
        for (const StoreExpect& e : WordDwordFloat(first, v)) out.push_back(e);
        // The address advances only here, after the numeric expectations were built, so the number
        // and the text of one field share a cell index.
        out.push_back({DATA_TYPE_STRING, first++, 0, f});
    }
    return out;
}

Method Read(const char* type, uint32_t data1 = 0, uint32_t data2 = 0) {
    // Buffer 10 is the first cell stored, which is why the read cases expect their fields from 10
    // on. The size of 1 does not limit them: the driver stores as many fields as the answer holds,
    // up to 51.
    Method m = Method().Station(1).Type(type).Buffer(10).Size(1);
    // These become the two numbers of the data line for RPOSC, SAVEV and IOREAD. RUFRAME sends
    // only the first, and the other read commands ignore both.
    m.m.extraParam[0] = data1;
    m.m.extraParam[1] = data2;
    return m;
}

std::string Numbers(int n) {
    std::string text;
    // The comma goes before each number but the first, so Numbers(3) is "1,2,3" with no trailing
    // comma that could count as another field.
    for (int i = 1; i <= n; ++i) text += (i > 1 ? "," : "") + std::to_string(i);
    return text;
}
// Expects the numbers 1 to n in consecutive cells. NumberFields(10, 51) covers cells 10 to 60, so
// the last nine of the 60 fields sent must leave no store.
std::vector<StoreExpect> NumberFields(int32_t first, int n) {
    std::vector<StoreExpect> out;
    for (int i = 1; i <= n; ++i) {
        for (const StoreExpect& e : WordDwordFloat(first, i)) out.push_back(e);
        out.push_back({DATA_TYPE_STRING, first++, 0, std::to_string(i)});
    }
    return out;
}

TEST(YaskawaNx100, ReadsByTable) {
    // In the case with pieces, the first call sends the connect line and returns 2 for pending.
    // Later calls may finish one reply and go on to the next step at once, and the sixth returns
    // 1. For the stray answers, half a time-out is 1500 ms, so the whole wait ends at 4 x 3000 =
    // 12000 ms. Strays come at 1000, 2500 and so on up to 14500 ms. The eighth, at 11500, is still
    // dropped, while those at 13000 and 14500 stay unread.
    const Case cases[] = {
        {"an empty type reads the status", Read(""), Command("RSTATS 0", "RSTATS", "", "1,2,3"), PROTOCOL_OK,
         Fields(10, {"1", "2", "3"})},
        {"lower-case ralarm goes out as written", Read("ralarm"), Command("ralarm 0", "RALARM", "", "0"), PROTOCOL_OK,
         Fields(10, {"0"})},
        {"RPOSC announces its data line", Read("RPOSC", 1, 0), Command("RPOSC 4", "RPOSC", "1,0", "0,10.5,-2"),
         PROTOCOL_OK, Fields(10, {"0", "10.5", "-2"})},
        {"RJDIR sends a star", Read("rjdir"), Command("RJDIR 2", "RJDIR", "*", "JOB1"), PROTOCOL_OK,
         Fields(10, {"JOB1"})},
        {"RUFRAME sends Data1", Read("RUFRAME", 12), Command("RUFRAME 3", "RUFRAME", "12", "1.5"), PROTOCOL_OK,
         Fields(10, {"1.5"})},
        {"SAVEV", Read("SAVEV", 1, 5), Command("SAVEV 4", "SAVEV", "1,5", "7"), PROTOCOL_OK, Fields(10, {"7"})},
        {"IOREAD", Read("IOREAD", 1001, 8), Command("IOREAD 7", "IOREAD", "1001,8", "255"), PROTOCOL_OK,
         Fields(10, {"255"})},
        {"another text goes out as written", Read("RTIME"), Command("RTIME 0", "RTIME", "", "5"), PROTOCOL_OK,
         Fields(10, {"5"})},
        {"blanks before a field are skipped", Read("RSTATS"), Command("RSTATS 0", "RSTATS", "", " 4, 5"), PROTOCOL_OK,
         Fields(10, {"4", "5"})},
        {"60 fields store the first 51", Read("RSTATS"), Command("RSTATS 0", "RSTATS", "", Numbers(60)), PROTOCOL_OK,
         NumberFields(10, 51)},
        {"an empty answer stores nothing", Read("RSTATS"), Command("RSTATS 0", "RSTATS", "", ""), PROTOCOL_OK, {}},
        {.name = "replies in pieces",
         .call = Read("RSTATS"),
         .exchanges = {{kConnect, {"'OK: NX Infor'", "'mation Server' 0D 0A"}},
                       {Request("RSTATS 0"), {"'OK: RST'", "'ATS' 0D 0A"}},
                       {"", {"'1,'", "'2' 0D"}}},
         .stores = Fields(10, {"1", "2"}),
         .results = {2, 2, 2, 2, 2, 1},
         .lineEnds = "SRSRR"},
        {"a connect answer without the server text is dropped", Read("RSTATS"), {{kConnect, {"'OK' 0D 0A"}}},
         PROTOCOL_TIMEOUT, {}},
        {"a dropped answer restarts the response timer", Read("RSTATS"),
         {{kConnect, {After(2500, "'OK' 0D 0A"), After(4500, kServer)}}, {Request("RSTATS 0"), {Echo("RSTATS")}},
          {"", {Line("1")}}},
         PROTOCOL_OK, Fields(10, {"1"})},
        {.name = "answers dropped every half time-out: the read ends at four time-outs",
         .call = Read("RSTATS"),
         .exchanges = {{kConnect, StrayEvery(1000, 1500, 10, "'OK' 0D 0A")}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 2 * FrameBytes("'OK' 0D 0A")},
        {"the server text must end before CR LF", Read("RSTATS"),
         {{kConnect, {"'OK NX Information Server' 0D 0A", kServer}}, {Request("RSTATS 0"), {Echo("RSTATS")}},
          {"", {Line("1")}}},
         PROTOCOL_OK, Fields(10, {"1"})},
        {"a connect answer without OK", Read("RSTATS"), {{kConnect, {"'NG: busy' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Error Data Packet from NX100.\nNG: busy\r\n"},
        {"an echo of another command is dropped", Read("RSTATS"),
         {{kConnect, {kServer}}, {Request("RSTATS 0"), {Echo("RALARM"), Echo("rstats")}}, {"", {Line("1")}}},
         PROTOCOL_OK, Fields(10, {"1"})},
        {"an echo without OK", Read("RSTATS"), {{kConnect, {kServer}}, {Request("RSTATS 0"), {"'ERROR: 2050' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Error Data Packet from NX100.\nERROR: 2050\r\n"},
        // No line goes out between the echo and the answer, so nothing is cleared there: an answer
        // that arrives together with its echo is the one awaited.
        {"an answer arriving with its echo is kept", Read("RSTATS"),
         {{kConnect, {kServer}}, {Request("RSTATS 0"), {Echo("RSTATS") + " " + Line("1,2")}}}, PROTOCOL_OK,
         Fields(10, {"1", "2"})},
        {"the answer never comes", Read("RSTATS"), {{kConnect, {kServer}}, {Request("RSTATS 0"), {Echo("RSTATS")}}},
         PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without an end", Read("RSTATS"), {{kConnect, {Repeat('O', 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    // Each script opens with the connect exchange, so every case needs a driver whose link is not
    // yet open. State carried over from an earlier case would make it skip that line.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(YaskawaNx100, WritesByTable) {
    // An empty exchange list means the write must be refused before any byte goes out, even the
    // connect line. CYCLE with 258 sends 258 & 0xFF = 2. A read command used as a write takes its
    // cell from the address's hexadecimal digits read as decimal: 0012h is cell 12, 0100h is cell
    // 100, and 001Ah is refused. HOLD accepts 001Ah because it stores nothing. The case at 10005h
    // sets larger port sizes so that cell 10005 exists.
    const Case cases[] = {
        {"HOLD on", WriteBit(1, 0, 1, "HOLD"), Command("HOLD 2", "HOLD", "1", "0000"), PROTOCOL_OK, {}},
        {"hold off, as written", WriteWord(1, 0, 0, "hold"), Command("hold 2", "HOLD", "0", "0000"), PROTOCOL_OK, {}},
        {"SVON", WriteBit(1, 0, 1, "SVON"), Command("SVON 2", "SVON", "1", "0000"), PROTOCOL_OK, {}},
        {"HLOCK", WriteBit(1, 0, 0, "HLOCK"), Command("HLOCK 2", "HLOCK", "0", "0000"), PROTOCOL_OK, {}},
        {"RESET has no data line", WriteBit(1, 0, 1, "RESET"), Command("RESET 0", "RESET", "", "0000"), PROTOCOL_OK,
         {}},
        {"CANCEL", WriteBit(1, 0, 1, "Cancel"), Command("Cancel 0", "CANCEL", "", "0000"), PROTOCOL_OK, {}},
        {"MODE 1", WriteWord(1, 0, 1, "MODE"), Command("MODE 2", "MODE", "1", "0000"), PROTOCOL_OK, {}},
        {"MODE otherwise 2", WriteWord(1, 0, 5, "mode"), Command("MODE 2", "MODE", "2", "0000"), PROTOCOL_OK, {}},
        {"CYCLE sends the low 8 bits", WriteWord(1, 0, 258, "CYCLE"), Command("CYCLE 2", "CYCLE", "2", "0000"),
         PROTOCOL_OK, {}},
        {"CTASK", WriteWord(1, 0, 1, "CTASK"), Command("CTASK 2", "CTASK", "1", "0000"), PROTOCOL_OK, {}},
        {"CGROUP sends Extra2 and the value", WriteWord(1, 0, 2, "CGROUP", 1), Command("CGROUP 4", "CGROUP", "1,2",
         "0000"), PROTOCOL_OK, {}},
        {"START without a job announces 1 and sends no data line", WriteBit(1, 0, 1, "START"),
         Command("START 1", "START", "", "0000"), PROTOCOL_OK, {}},
        {"START.JOB1", WriteBit(1, 0, 1, "START.JOB1"), Command("START 5", "START", "JOB1", "0000"), PROTOCOL_OK, {}},
        {"mdsp.TEXT, as written", WriteBit(1, 0, 1, "mdsp.TEXT"), Command("mdsp 5", "MDSP", "TEXT", "0000"),
         PROTOCOL_OK, {}},
        {"DELETE.JOB1", WriteBit(1, 0, 1, "DELETE.JOB1"), Command("DELETE 5", "DELETE", "JOB1", "0000"), PROTOCOL_OK,
         {}},
        {"SETMJ.JOB2", WriteBit(1, 0, 1, "SETMJ.JOB2"), Command("SETMJ 5", "SETMJ", "JOB2", "0000"), PROTOCOL_OK, {}},
        {"JSEQ 3", WriteWord(1, 0, 3, "JSEQ"), Command("JSEQ 3", "JSEQ", ",3", "0000"), PROTOCOL_OK, {}},
        {"jseq", WriteWord(1, 0, 3, "jseq"), Command("JSEQ 3", "JSEQ", ",3", "0000"), PROTOCOL_OK, {}},
        // No finite number, no integer: nothing for a data line's digits.
        {"CYCLE with NaN is refused unsent", WriteWord(1, 0, std::nan(""), "CYCLE"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"SAVEV's second number of infinity is refused unsent", WriteWord(1, 0x12, HUGE_VAL, "SAVEV", 3), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"JSEQ.X names nothing", WriteWord(1, 0, 3, "JSEQ.X"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Write Command = START, ..."},
        {"an empty command names nothing", WriteWord(1, 0, 3, ""), {}, PROTOCOL_REPLY_REJECTED, {}},
        {"a read command stores its answer at the address", WriteWord(1, 0x0012, 0, "RSTATS"),
         Command("RSTATS 0", "RSTATS", "", "1,2"), PROTOCOL_OK, Fields(12, {"1", "2"})},
        {"a read command takes Extra2 and the value as its data", WriteWord(1, 0x0100, 3, "RPOSC", 1),
         Command("RPOSC 4", "RPOSC", "1,3", "9"), PROTOCOL_OK, Fields(100, {"9"})},
        {"a store address with a letter is refused unsent", WriteWord(1, 0x001A, 0, "RSTATS"), {},
         PROTOCOL_BAD_ADDRESS, {}},
        {"a command's address is not used", WriteBit(1, 0x001A, 1, "HOLD"), Command("HOLD 2", "HOLD", "1", "0"),
         PROTOCOL_OK, {}},
        {"silence", WriteBit(1, 0, 1, "HOLD"), {{kConnect}}, PROTOCOL_TIMEOUT, {}},
        {"a dropped answer restarts the write's timer", WriteBit(1, 0, 1, "RESET"),
         {{kConnect, {After(2500, "'OK' 0D 0A"), After(4500, kServer)}}, {Request("RESET 0"), {Echo("RESET")}},
          {"", {Line("0000")}}},
         PROTOCOL_OK, {}},
        {.name = "answers dropped every half time-out: the write ends at four time-outs",
         .call = WriteBit(1, 0, 1, "RESET"),
         .exchanges = {{kConnect, StrayEvery(1000, 1500, 10, "'OK' 0D 0A")}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 2 * FrameBytes("'OK' 0D 0A")},
        {.name = "a read command at address 10005h stores at cell 10005",
         .call = WriteWord(1, 0x10005, 0, "RSTATS"),
         .exchanges = Command("RSTATS 0", "RSTATS", "", "7"),
         .result = PROTOCOL_OK,
         .stores = Fields(10005, {"7"}),
         .sizes = PortSizes{.words = 20000, .floats = 20000, .dwords = 20000, .strings = 20000}},
        {"an echo without OK", WriteBit(1, 0, 1, "HOLD"),
         {{kConnect, {kServer}}, {Request("HOLD 2"), {"'NG' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Error Data Packet from NX100.\nNG\r\n"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The link stays open between calls and opens again after a time-out.
TEST(YaskawaNx100, LinkLastsUntilATimeOut) {
    // Declared first, so it is in place before the port and driver are made and goes away after
    // them.
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Read("RSTATS"));
    DriverUnderTest driver(kPlugin, port);
    // A fatal check, because the calls below need a bound plug-in.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "YASKAWA NX100 Robot");
    EXPECT_EQ(driver.MinorVersion(), 7);
    ScriptedDevice& device = port.Device();

    device.Expect(Hex(kConnect), {Hex(kServer)});
    // One request gets two replies here: RSTATS announces a count of 0, so the driver sends
    // nothing between the echo and the answer.
    device.Expect(Hex(Request("RSTATS 0")), {Hex(Echo("RSTATS")), Hex(Line("1"))});
    // A read takes several calls that return pending, so only the last result tells how it ended.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);

    // Connected: the next read goes straight to its request; its answer never comes.
    device.Expect(Hex(Request("RSTATS 0")), {Hex(Echo("RSTATS"))});
    // The echo has already moved the link to kRequestAccepted when the wait runs out. The time-out
    // sets it back to kDisconnected, whatever step it had reached.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);

    // A write after the time-out connects again before its request.
    device.Expect(Hex(kConnect), {Hex(kServer)});
    device.Expect(Hex(Request("RESET 0")), {Hex(Echo("RESET")), Hex(Line("0"))});
    // Reads and writes share the port's link state, so the write sees the read's time-out. Its
    // answer "0" is neither checked nor stored.
    EXPECT_EQ(driver.WriteBit(1, 0, 1, "RESET"), PROTOCOL_OK);
    // The write left the link open.
    device.Expect(Hex(Request("RSTATS 0")), {Hex(Echo("RSTATS")), Hex(Line("2"))});
    // The write leaves the state at kAnswerReceived, and starting the next command turns that back
    // into kConnected. Without that step the read would not send its request line.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(device.Done());
}

TEST(YaskawaNx100, SevenColumns) {
    KitPort port;
    Method method = Read("RPOSC", 1, 2);
    // The start address is only drawn: the driver's read takes its data from Data1 and Data2.
    method.Start(0x20, true);
    int m = port.AddMethod(method);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw draw;  // unit 9
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    const auto& calls = draw.Calls();
    // Seven title cells come first, then seven method cells, so column i of the method is call 7 +
    // i. The check is fatal because the lines below index up to 13.
    ASSERT_EQ(calls.size(), 14u);
    EXPECT_EQ(calls[0].text, "Station,");
    EXPECT_EQ(calls[6].text, "Data2(YASKAWA NX100 Robot)");
    // The six columns before it are 12 + 15 + 12 + 10 + 10 + 10 = 69 units wide, at 9 per unit.
    EXPECT_EQ(calls[6].rect.left, 69 * 9);
    EXPECT_EQ(calls[6].format, VL_DT_LEFT);
    EXPECT_EQ(calls[9].text, " 20h");
    // Numbers are padded to three places, hence the two leading blanks.
    EXPECT_EQ(calls[12].text, "  1");
    EXPECT_EQ(calls[13].text, "  2");
    // The Data2 value starts four units to the right of its caption, at 69 + 4 = 73 units.
    EXPECT_EQ(calls[13].rect.left, 73 * 9);
}

}  // namespace
