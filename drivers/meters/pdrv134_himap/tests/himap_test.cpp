// HICM860 for HIMAP (pdrv134): the reset, relay table download and poll chain within one read,
// both framings, the value block in short and long replies, the link state after failures, and
// the switch writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv134";

std::string H(const std::vector<uint8_t>& b) {
    std::string s;
    char h[4];
    for (uint8_t v : b) std::snprintf(h, sizeof h, "%02X ", v), s += h;
    if (!s.empty()) s.pop_back();
    return s;
}
void Le(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The value block: 1..4, 100001..100004, 5, 6, 200001, 200002, 7, 8, A 9, B 10, C 11 and, long,
// 12, 13, 300000.
std::vector<uint8_t> Block(bool longReply) {
    std::vector<uint8_t> b;
    for (uint32_t v = 1; v <= 4; ++v) Le(b, v, 2);
    for (uint32_t v = 100001; v <= 100004; ++v) Le(b, v, 4);
    Le(b, 5, 2), Le(b, 6, 2), Le(b, 200001, 4), Le(b, 200002, 4), Le(b, 7, 2), Le(b, 8, 2);
    b.push_back(9), b.push_back(10), Le(b, 11, 2);
    if (longReply) Le(b, 12, 2), Le(b, 13, 2), Le(b, 300000, 4);
    return b;
}
const std::vector<double> kValues = {1, 2, 3, 4, 100001, 100002, 100003, 100004, 5, 6,
                                     200001, 200002, 7, 8, 9, 10, 11, 12, 13, 300000};

// Core bytes with their length byte filled in, framed plain or with STX, sum and ETX.
std::string Frame(std::vector<uint8_t> core, bool stx = false) {
    core[2] = static_cast<uint8_t>(core.size() - 3);
    if (!stx) return H(core);
    uint8_t sum = 0;
    for (uint8_t v : core) sum = static_cast<uint8_t>(sum + v);
    core.insert(core.begin(), 0x02);
    core.push_back(sum), core.push_back(0x03);
    return H(core);
}
std::string PollReply(uint8_t seq, uint8_t relay, bool longReply, bool stx = false, int extra = 0) {
    std::vector<uint8_t> core = {0x05, 0x64, 0, 0x83, seq, 'R', relay, 0xEE, 0xEE};
    const auto block = Block(longReply);
    core.insert(core.end(), block.begin(), block.end());
    core.insert(core.end(), static_cast<size_t>(extra), 0);
    return Frame(core, stx);
}
const std::string kReset = "05 64 02 80 00";

// Reset, the one-relay table and the poll of relay 3 on PORT2, in one read.
std::vector<Exchange> Chain(const std::string& poll) {
    return {{kReset, {kReset}},
            {Frame({5, 0x64, 0, 0x83, 0, 'W', 1, 3, 2}), {Frame({5, 0x64, 0, 0x0B, 0, 'S'})}},
            {Frame({5, 0x64, 0, 0x83, 1, 'R', 3}), {poll}}};
}

std::vector<StoreExpect> Cells(int type, int32_t a, int count) {
    std::vector<StoreExpect> s;
    for (int i = 0; i < count; ++i) {
        const double v = type == DATA_TYPE_WORD ? static_cast<uint16_t>(static_cast<uint32_t>(kValues[i])) : kValues[i];
        s.push_back({type, a + i, v, ""});
    }
    return s;
}

TEST(Pdrv134, Reads) {
    const Method relay3 = Method().Station(3).Type("port2").Buffer(10);
    std::vector<StoreExpect> floats = Cells(DATA_TYPE_FLOAT, 0, 17);
    for (int i = 14; i < 17; ++i) floats.push_back({DATA_TYPE_WORD, i - 14, kValues[i], ""});
    std::vector<Exchange> stx = {
        {"02 05 64 02 80 00 EB 03", {Frame({5, 0x64, 0, 0x80, 0}, true)}},
        {Frame({5, 0x64, 0, 0x83, 0, 'W', 1, 3, 2}, true), {Frame({5, 0x64, 0, 0x0B, 0, 'S'}, true)}},
        {Frame({5, 0x64, 0, 0x83, 1, 'R', 3}, true), {PollReply(1, 3, false, true)}}};
    const Case cases[] = {
        {.name = "reset, relay table and poll: a short reply",
         .call = relay3,
         .exchanges = Chain(PollReply(1, 3, false)),
         .result = PROTOCOL_OK,
         .stores = Cells(DATA_TYPE_WORD, 10, 17),
         .lineEnds = "SRSRSR"},
        {"a long reply", relay3, Chain(PollReply(1, 3, true)), PROTOCOL_OK, Cells(DATA_TYPE_WORD, 10, 20)},
        {"a 56-byte reply is long but stores no value past its end", relay3, Chain(PollReply(1, 3, false, false, 3)),
         PROTOCOL_OK, Cells(DATA_TYPE_WORD, 10, 17)},
        {"FLOAT methods: A, B and C also in WORD memory at a, a + 1 and a + 2", Method().Station(3).Type("PORT2").Data(1),
         Chain(PollReply(1, 3, false)), PROTOCOL_OK, floats},
        {"STX framing", Method().Station(3).Type("PORT2"), stx, PROTOCOL_OK, Cells(DATA_TYPE_WORD, 0, 17), "", "1"},
        {"another relay's reply", relay3, Chain(PollReply(1, 4, false)), PROTOCOL_DRIVER_ERROR, {},
         "Read Station Mismatched."},
        {"a poll reply too short for the value block", relay3, Chain(Frame({5, 0x64, 0, 0x83, 1, 'R', 3, 0, 0, 1, 2})),
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Too Short. Need Size >= 53, Received Size = 11"},
        {"a wrong sequence", relay3, Chain(PollReply(2, 3, false)), PROTOCOL_CODE_BAD, {}},
        {"the table refused", relay3,
         {{kReset, {kReset}}, {Frame({5, 0x64, 0, 0x83, 0, 'W', 1, 3, 2}), {Frame({5, 0x64, 0, 0x0B, 0, 'F'})}}},
         PROTOCOL_DRIVER_ERROR, {}, "DB DownLoad Data Error."},
        {"a bad reset answer", relay3, {{kReset, {"05 64 02 80 01"}}}, PROTOCOL_CODE_BAD, {}},
        {"no 05h 64h", relay3, {{kReset, {"05 65 02 80 00"}}}, PROTOCOL_CODE_BAD, {}},
        {"a bad sum with STX framing", relay3, {{"02 05 64 02 80 00 EB 03", {"02 05 64 02 80 00 EC 03"}}},
         PROTOCOL_CODE_BAD, {}, "", "1"},
        {"silence", relay3, {{kReset}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv134, RelayTableFromEveryMethodAndResetAfterATimeOut) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("PORT2"));
    port.AddMethod(Method().Station(259).Type("PORT1"));  // the same entry: skipped
    port.AddMethod(Method().Station(7).Type("port4"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{kReset, {kReset}},
                           {Frame({5, 0x64, 0, 0x83, 0, 'W', 2, 3, 2, 7, 4}), {Frame({5, 0x64, 0, 0x0B, 0, 'S'})}},
                           {Frame({5, 0x64, 0, 0x83, 1, 'R', 3}), {PollReply(1, 3, false)}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // Switches go out while polling.
    ScriptExchanges(port, {{Frame({5, 0x64, 0, 0x84, 2, 'N', 7}), {Frame({5, 0x64, 0, 0x84, 2, 'S'})}},
                           {Frame({5, 0x64, 0, 0x84, 3, 'F', 7}), {Frame({5, 0x64, 0, 0x84, 3, 'S'})}},
                           {Frame({5, 0x64, 0, 0x84, 4, 'N', 7}), {Frame({5, 0x64, 0, 0x84, 9, 'S'})}},
                           {Frame({5, 0x64, 0, 0x83, 5, 'R', 3})}});
    EXPECT_EQ(driver.WriteWord(7, 0, 1, ""), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(7, 0, 0.7, ""), PROTOCOL_OK);  // truncates to 0: off
    EXPECT_EQ(driver.WriteBit(7, 0, 1, ""), PROTOCOL_CODE_BAD);  // another sequence
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    // After the time-out the link starts again with the reset, and writes are refused until then.
    ScriptExchanges(port, {{kReset}});
    EXPECT_EQ(driver.WriteWord(7, 0, 1, ""), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "HICM860 RESET or DB Download Error.");
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Pdrv134, RelayTableTooLongForItsLengthByteIsRefusedUnsent) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = 0;
    for (int s = 0; s < 126; ++s) m = port.AddMethod(Method().Station(s));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{kReset, {kReset}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_TRUE(port.Device().Done());
}

// The row: station, type, start address always in decimal, buffer address and read size at 0, 8,
// 32, 41 and 50 units; a read size of 0 shown as 1, and the extra field of a TS0 method at 62.
TEST(Pdrv134, MethodRow) {
    KitPort port;
    const int hex = port.AddMethod(Method().Station(3).Type("PORT2").Start(0x1F, true).Buffer(10).Size(0));
    Method ts0 = Method().Station(4).Type("TS01").Start(0x12, true).Buffer(20).Size(5);
    ts0.m.extraParam[0] = 7;
    const int extra = port.AddMethod(ts0);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, hex, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "PORT2", " 31", " 10", "  1"};
    const int units[] = {0, 8, 32, 41, 50};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]) << i;
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9) << i;
    }
    RecordingDraw ts0Row;
    driver.DrawMethod(ts0Row, extra, 0, 0);
    ASSERT_EQ(ts0Row.Calls().size(), 6u);
    EXPECT_EQ(ts0Row.Calls()[2].text, " 18");
    EXPECT_EQ(ts0Row.Calls()[5].text, "  7");
    EXPECT_EQ(ts0Row.Calls()[5].x, 62 * 9);
}

}  // namespace
