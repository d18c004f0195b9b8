// IHI turbo compressor controllers (pdrv198): the three fixed requests, the reply checks in their
// order, the RECALL and WATCH records field by field, TEST's link cell, and the on-demand reads by
// write into the cells the write address names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv198";

const std::string kTestReq = "3A 54 31 30 30 30 6F 0D 0A";
const std::string kRecallReq = "3A 52 32 34 30 30 6E 0D 0A";
const std::string kWatchReq = "3A 52 32 31 30 30 6B 0D 0A";

// ':' 'D' code "00" data, the XOR of all of it, CR LF.
std::string Reply(const std::string& code, const std::string& data, int spoil = 0) {
    const std::string body = ":D" + code + "00" + data;
    unsigned x = 0;
    for (unsigned char c : body) x ^= c;
    return "'" + body + "' " + ToHex({static_cast<uint8_t>(x + spoil)}) + " 0D 0A";
}

std::string RecallData() {
    std::string s;
    for (int i = 0; i < 24; ++i) {
        char t[5];
        std::snprintf(t, sizeof t, "%04X", i + 1);
        s += t;
    }
    return s + "0001FFFF" "FFFFFFFF" "00000001" "00000002" "12.5" "07" "A7" " 3" "-1" "99" "00" "abcd" "FFFF";
}

Stores RecallStores(int32_t c) {
    std::vector<double> v;
    for (int i = 0; i < 24; ++i) v.push_back(i + 1);
    for (double d : {131071.0, 4294967295.0, 1.0, 2.0, 12.5, 7.0, 0.0, 3.0, -1.0, 99.0, 0.0, 0.0, 65535.0}) v.push_back(d);
    Stores s;
    for (double d : v) s = s + Number(c++, d, kWordDwordFloat);
    return s;
}

TEST(Turbo, Reads) {
    const Method test = Method().Type("TEST").Buffer(10);
    const Method recall = Method().Type("RECALL").Buffer(10);
    std::string watchData(242, '0');
    watchData.replace(0, 4, "0042");
    watchData.replace(238, 4, "00FF");
    std::vector<double> watchValues(64, 0.0);
    watchValues[0] = 42, watchValues[63] = 255;
    Stores watchStores;
    for (int i = 0; i < 64; ++i) watchStores = watchStores + Number(10 + i, watchValues[i], kWordDwordFloat);
    const Stores linkUp = Number(10, 1, kWordDwordFloat), linkDown = Number(10, 0, kWordDwordFloat);
    const Case cases[] = {
        // The call that sends the request collects a reply already there.
        {.name = "TEST answered",
         .call = test,
         .exchanges = {{kTestReq, {Reply("10", "")}}},
         .stores = linkUp,
         .results = {1}},
        {.name = "TEST answered later",
         .call = test,
         .exchanges = {{kTestReq, {After(100, Reply("10", ""))}}},
         .stores = linkUp,
         .results = {2, 1}},
        {"TEST silent", test, {{kTestReq}}, PROTOCOL_TIMEOUT, linkDown},
        {"RECALL, in pieces after noise", recall, {{kRecallReq, {"0D 0A", "':D24'", "'" + Reply("24", RecallData()).substr(5)}}},
         PROTOCOL_OK, RecallStores(10)},
        {"any other text is WATCH", Method().Type("X").Buffer(10), {{kWatchReq, {Reply("21", watchData)}}}, PROTOCOL_OK,
         watchStores},
        {"a line whose byte 1 is not D is passed over", test, {{kTestReq, {"':X1000' 00 0D 0A", Reply("10", "")}}},
         PROTOCOL_OK, linkUp},
        {"code byte 2", test, {{kTestReq, {Reply("20", "")}}}, PROTOCOL_REPLY_REJECTED, linkDown,
         "Received Operland of Command1 Code Error. Recv Code = 32h, Need Code = 31h"},
        {"code byte 3", recall, {{kRecallReq, {Reply("21", "")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Operland of Command1 Code Error. Recv Code = 31h, Need Code = 34h"},
        {"check character", test, {{kTestReq, {Reply("10", "", 1)}}}, PROTOCOL_REPLY_REJECTED, linkDown,
         "Received Check Sum Data Error. Recv Sum = 80h, Need Sum = 7Fh"},
        {"a RECALL of 160 bytes", recall, {{kRecallReq, {Reply("24", RecallData().substr(1))}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Data Size Mismatched. Recv Size = 160, Need Size = 161"},
        {"receive area full", test, {{kTestReq, {"3A " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG, linkDown},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Turbo, Writes) {
    const Case cases[] = {
        {"RECALL into cells 200 on", WriteWord(0, 0x200, 0, "RECALL"), {{kRecallReq, {Reply("24", RecallData())}}},
         PROTOCOL_OK, RecallStores(200)},
        {"TEST by a bit", WriteBit(0, 0x5, 1, "TEST"), {{kTestReq, {Reply("10", "")}}}, PROTOCOL_OK,
         Number(5, 1, kWordDwordFloat)},
        {"TEST silent", WriteWord(0, 0x5, 0, "TEST"), {{kTestReq}}, PROTOCOL_TIMEOUT, Number(5, 0, kWordDwordFloat)},
        {"an unknown command is refused unsent", WriteWord(0, 0x5, 0, "test"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = A"},
        {"an address with a digit A-F is refused unsent", WriteWord(0, 0xA0, 0, "TEST"), {}, PROTOCOL_BAD_ADDRESS},
        {"the command is judged before the address", WriteWord(0, 0xA0, 0, "X"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = A"},
        // All the address's digits: cell 10005.
        {.name = "TEST to 10005h shows in cell 10005",
         .call = WriteWord(0, 0x10005, 0, "TEST"),
         .exchanges = {{kTestReq, {Reply("10", "")}}},
         .result = PROTOCOL_OK,
         .stores = Number(10005, 1, kWordDwordFloat),
         .sizes = {.words = 10010, .floats = 10010, .dwords = 10010}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A line whose byte 1 is not D restarts the wait's time-out (3 s here), for reads and writes
// alike; such lines every half time-out still end the wait after four time-outs (TEST's cell
// then shows 0), leaving the answer at 12.5 s unread.
TEST(Turbo, WaitRestartsOnAnIgnoredLine) {
    const std::string ignored = "':X1000' 00 0D 0A", answer = Reply("10", "");
    const std::vector<ReplyChunk> strays = other::test::StraysThenReply(ignored, answer);
    const Method test = Method().Type("TEST").Buffer(10);
    const Case cases[] = {
        {"read: the answer 2 s after an ignored line", test, {{kTestReq, {After(2500, ignored), After(4500, answer)}}},
         PROTOCOL_OK, Number(10, 1, kWordDwordFloat)},
        {.name = "read: an ignored line every 1.5 s ends the read at 12 s",
         .call = test,
         .exchanges = {{kTestReq, strays}},
         .result = PROTOCOL_TIMEOUT,
         .stores = Number(10, 0, kWordDwordFloat),
         .unread = Hex(answer).size()},
        {"write: the answer 2 s after an ignored line", WriteWord(0, 0x5, 0, "TEST"),
         {{kTestReq, {After(2500, ignored), After(4500, answer)}}}, PROTOCOL_OK, Number(5, 1, kWordDwordFloat)},
        {.name = "write: an ignored line every 1.5 s ends the write at 12 s",
         .call = WriteWord(0, 0x5, 0, "TEST"),
         .exchanges = {{kTestReq, strays}},
         .result = PROTOCOL_TIMEOUT,
         .stores = Number(5, 0, kWordDwordFloat),
         .unread = Hex(answer).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Turbo, PresentsItselfAndItsList) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("ANY").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "IHI Turbo Compressor");
    EXPECT_EQ(driver.MinorVersion(), 8);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(IHI Turbo Compressor)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const int unit = row.Calls()[0].rect.right / 12;
    EXPECT_EQ(row.Calls()[4].rect.left, 70 * unit);
    EXPECT_EQ(row.Calls()[4].rect.right, 130 * unit);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[2].rect.left, 32 * unit);
    EXPECT_EQ(row.Calls()[3].rect.right, 66 * unit);
}

}  // namespace
