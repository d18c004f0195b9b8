// IoTech MultiScan 1200 (pdrv179): the set-up sequence with its five-second pause, the status poll and the reading request, readings of 8 and 12 characters, and the
// configuration writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv179";
const std::string kPoll = "'T1, 1, 0, 0X' '@X' 'U1X'";

Method Channels(int first, int count) { return Method().Start(first).Size(count).Buffer(10).Data(DATA_TYPE_FLOAT); }

// A bound driver with the set-up run: three requests, each followed by a call that only advances
// the phase.
struct Scanner {
    plat::ScopedFakeClock clock;
    KitPort port;
    int method;
    std::unique_ptr<DriverUnderTest> driver;

    Scanner(const Method& m, const char* option, const std::string& channelRange) {
        method = port.AddMethod(m);
        BindOptions options;
        options.optionText = option;
        driver = std::make_unique<DriverUnderTest>(kPlugin, port, options);
        ScriptExchanges(port, {{"'*S1X' '*RX' 'Q5, 0, 5, 5, 0X' 'M#0X' 'W#32X'"},
                               {"'" + channelRange + "'"},
                               {"'Y1, 10, 0X' 'I00:00:00.0, 00:00:00.0X'"}});
        // The reset's five seconds pass within the first request, which then answers 2.
        const uint32_t before = clock->Tick();
        EXPECT_EQ(driver->Read(method), (std::vector<int32_t>{2, 1}));
        EXPECT_GE(clock->Tick() - before, 5000u);
        EXPECT_EQ(driver->Read(method), (std::vector<int32_t>{2, 1}));
        EXPECT_EQ(driver->Read(method), (std::vector<int32_t>{2, 1}));
        EXPECT_TRUE(port.Device().Done());
    }
    int32_t Read(const std::vector<Exchange>& script) {
        ScriptExchanges(port, script);
        const int32_t r = driver->Read(method).back();
        EXPECT_TRUE(port.Device().Done()) << ::testing::PrintToString(port.Device().Unsent());
        return r;
    }
};

TEST(MultiScan, SetUpPollAndReadings) {
    Scanner s(Channels(1, 4), "", "C1-24, 1X");
    // The reading answer comes as soon as its request has gone: the input was cleared before it.
    EXPECT_EQ(s.Read({{kPoll, {"'000' 0D"}}, {"'R#1-4X'", {"'    1.50    2.00   -3.00    4.00'"}}}), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(s.port.Float(10), 1.5f);
    EXPECT_FLOAT_EQ(s.port.Float(12), -3.0f);
    EXPECT_FLOAT_EQ(s.port.Float(13), 4.0f);

    // Busy (008): the poll again within the same read; then a reading ended early by CR leaves 0
    // for the records it does not hold.
    EXPECT_EQ(s.Read({{kPoll, {"'008' 0D"}}, {kPoll, {"'0' 0D"}}, {"'R#1-4X'", {"'     7.0' 0D"}}}), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(s.port.Float(10), 7.0f);
    EXPECT_FLOAT_EQ(s.port.Float(11), 0.0f);

    // A missing status answer is no error: the next read sends the reading request.
    EXPECT_EQ(s.Read({{kPoll}}), PROTOCOL_OK);
    EXPECT_EQ(s.Read({{"'R#1-4X'"}}), PROTOCOL_TIMEOUT);  // a missing reading is, and polls again
    // A record is read as a decimal number: 0x10 is 0.
    EXPECT_EQ(s.Read({{kPoll, {"'1' 0D"}}, {"'R#1-4X'", {"'       1    0x10       3       4'"}}}), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(s.port.Float(11), 0.0f);
    EXPECT_FLOAT_EQ(s.port.Float(13), 4.0f);

    // SET runs the set-up again.
    EXPECT_EQ(s.driver->WriteWord(0, 0, 0, "set"), PROTOCOL_OK);
    ScriptExchanges(s.port, {{"'*S1X' '*RX' 'Q5, 0, 5, 5, 0X' 'M#0X' 'W#32X'"}});
    EXPECT_EQ(s.driver->Read(s.method), (std::vector<int32_t>{2, 1}));
}

TEST(MultiScan, TwelveCharacterReadings) {
    Scanner s(Channels(3, 2), "100,12", "C1-100, 12X");
    EXPECT_EQ(s.Read({{kPoll, {"'000' 0D"}}, {"'R#3-4X'", {"'       12.25       -0.50'"}}}), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(s.port.Float(10), 12.25f);
    EXPECT_FLOAT_EQ(s.port.Float(11), -0.5f);
}

TEST(MultiScan, OutOfRangeOptionsAndOversizedMethod) {
    Scanner s(Channels(1, 129), "400,60", "C1-24, 1X");
    // 129 readings of 8 characters cannot fit the 1024-byte receive area: refused unsent.
    EXPECT_EQ(s.Read({{kPoll, {"'000' 0D"}}}), PROTOCOL_SIZE_TOO_BIG);
}

TEST(MultiScan, Writes) {
    const Case cases[] = {
        {"I0 with times modulo 60", WriteWord(75, 0x10, 130, "I0", 5), {{"'I00:15:10.0,00:05:10.0X'", {"0A"}}},
         PROTOCOL_OK},
        {"Y0 by a bit write sends the value 1", WriteBit(2, 0, 0, "y0", 3), {{"'Y2,3,1X'", {"'OK' 0D 0A"}}},
         PROTOCOL_OK},
        {"C0", WriteWord(1, 0, 24, "C0", 12), {{"'C1-12,24X'", {"0A"}}}, PROTOCOL_OK},
        {"the station is taken whole", WriteWord(70000, 0, 24, "C0", 12), {{"'C70000-12,24X'", {"0A"}}},
         PROTOCOL_OK},
        {"T1", WriteWord(1, 0, 24, "T1"), {{"'T1, 8, 0, 0X'", {"0A"}}}, PROTOCOL_OK},
        {"R0", WriteWord(1, 0, 9, "R0", 2), {{"'R#2-9X'", {"0A"}}}, PROTOCOL_OK},
        {"Q0", WriteWord(1, 0, 70000, "Q0", 2), {{"'Q2, 4464, 0, 0, 0X'", {"0A"}}}, PROTOCOL_OK},
        {"C0 with NaN is refused unsent", WriteWord(1, 0, std::nan(""), "C0", 12), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"i0 with infinity is refused unsent", WriteWord(75, 0x10, HUGE_VAL, "i0", 5), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"any other text goes unchanged", WriteWord(1, 0, 0, "*RX"), {{"'*RXX'", {"0A"}}}, PROTOCOL_OK},
        {"no answer is no error", WriteWord(1, 0, 0, "T1"), {{"'T1, 8, 0, 0X'"}}, PROTOCOL_OK},
        {"SET sends nothing", WriteWord(1, 0, 0, "SET"), {}, PROTOCOL_OK},
        {"a text the transmit area cannot hold is refused unsent", WriteWord(1, 0, 0, std::string(256, 'A')), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Command Too Long. Length = 257, Limit = 256"},
        {"an I0 address with a digit A-F is refused unsent", WriteWord(1, 0x1A, 0, "I0"), {}, PROTOCOL_BAD_ADDRESS},
        // All the address's digits: 10025 modulo 60 is 5.
        {"I0 at 10025h takes 10025 modulo 60", WriteWord(75, 0x10025, 130, "I0", 5),
         {{"'I00:15:05.0,00:05:10.0X'", {"0A"}}}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MultiScan, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Channels(1, 4).Start(0x25, true), "IoTech MultiScan 1200", 7);
    ASSERT_EQ(look.title.size(), 1u);
    EXPECT_EQ(look.title[0].text, "station, type, address, buf address, read size (IoTech MultiScan 1200)");
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.row[2].text, " 37");  // written in hexadecimal, drawn in decimal
    EXPECT_EQ(look.row[2].x, 9 * 9);
}

}  // namespace
