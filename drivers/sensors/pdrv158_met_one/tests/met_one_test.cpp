// MET ONE particle counter (pdrv158): the select, count, stop and fetch exchange with its echoes,
// the sampling period from the option, the record with its hexadecimal sum and channel records,
// and the command-letter writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv158";

// Head: id, ",", month day year, ",", hour minute second, ",", four characters, ",".
const std::string kHead = "S,051723,123045,0060,";
const std::string kChannel = "0.3,000123,";
const std::string kChannel2 = "0.5,004560,";

// A record: its head and channels, six trailer bytes, the 16-bit sum of every byte but the first
// as four hexadecimal digits, CR LF.
std::string Record(const std::string& body, int sumDelta = 0) {
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum += static_cast<unsigned char>(body[i]);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", (sum + sumDelta) & 0xFFFF);
    return "'" + body + "000000" + digits + "' 0D 0A";
}

struct Stores {
    std::vector<StoreExpect> list;
    // A field: its number into WORD, DWORD and FLOAT, then its characters.
    Stores& F(int32_t a, double v, const char* text) {
        for (auto& s : WordDwordFloat(a, v)) list.push_back(s);
        list.push_back({DATA_TYPE_STRING, a, 0, text});
        return *this;
    }
    Stores& Head(int32_t a) {
        return F(a, 'S', "S").F(a + 1, 23, "23").F(a + 2, 5, "05").F(a + 3, 17, "17").F(a + 4, 12, "12")
            .F(a + 5, 30, "30").F(a + 6, 45, "45").F(a + 7, 60, "0060");
    }
    operator std::vector<StoreExpect>() const { return list; }
};

std::vector<Exchange> Sample(const std::string& select, const std::string& record) {
    return {{select, {select}}, {"63", {"63"}}, {"65", {"65"}}, {"41", {"41", record}}};
}

TEST(Pdrv158, Reads) {
    const Case cases[] = {
        {.name = "a record of one channel",
         .call = Method().Station(1).Buffer(10),
         .exchanges = Sample("81", Record(kHead + kChannel)),
         .result = PROTOCOL_OK,
         .stores = Stores().Head(10).F(18, 0.3, "0.3").F(19, 123, "000123"),
         .option = "0",
         .noErrorText = true,
         .lineEnds = "SRSRSRSRR"},
        {"the shortest record has no channel", Method().Station(130), Sample("82", Record(kHead)), PROTOCOL_OK,
         Stores().Head(0), {}, "0"},
        {"two channels", Method().Station(5), Sample("85", Record(kHead + kChannel + kChannel2)), PROTOCOL_OK,
         Stores().Head(0).F(8, 0.3, "0.3").F(9, 123, "000123").F(10, 0.5, "0.5").F(11, 4560, "004560"), {}, "0"},
        {"a record shorter than the head and trailer", Method().Station(1),
         Sample("81", "'" + kHead.substr(0, 20) + "0000000000' 0D 0A"), PROTOCOL_CODE_BAD, {}, {}, "0"},
        {"a wrong sum", Method().Station(1), Sample("81", Record(kHead, 1)), PROTOCOL_DRIVER_ERROR, {},
         [] {
             unsigned sum = 0;
             for (size_t i = 1; i < kHead.size(); ++i) sum += static_cast<unsigned char>(kHead[i]);
             char t[80];
             std::snprintf(t, sizeof t, "Read Data Check Sum Error. Read Sum = %04X, Need Sum = %04X", sum + 1, sum);
             return std::string(t);
         }(),
         "0"},
        {"a wrong echo is never taken: the item times out", Method().Station(1), {{"81", {"82"}}}, PROTOCOL_TIMEOUT,
         {}, {}, "0"},
        {"a silent counter", Method().Station(1), {{"81"}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without the record's end", Method().Station(1),
         {{"81", {"81"}}, {"63", {"63"}}, {"65", {"65"}}, {"41", {"41", Repeat('1', 1024)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}, {}, "0"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The milliseconds between the echo of "c" and the sending of "e".
uint32_t SamplingPeriod(const char* option) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Station(1));
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = option});
    EXPECT_TRUE(driver.Bound());
    port.Device().Expect(Hex("81"), std::vector<Bytes>{Hex("81")});
    port.Device().Expect(Hex("63"), std::vector<Bytes>{Hex("63")});
    port.Device().Expect(Hex("65"));
    uint32_t start = 0;
    bool sampling = false;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
        if (!sampling && port.Device().Writes().size() >= 2 && port.Device().UnreadBytes() == 0) {
            sampling = true;
            start = plat::TickCount();
        }
        if (port.Device().Writes().size() == 3) return plat::TickCount() - start;
        clock->Advance(100);
    }
    return 0;
}

TEST(Pdrv158, SamplingPeriodFromTheOption) {
    const struct {
        const char* option;
        uint32_t ms;
    } rows[] = {{"", 6000}, {"0", 0}, {"2", 2000}, {"1000", 6000}, {"-1", 6000}};
    for (const auto& row : rows) {
        EXPECT_EQ(SamplingPeriod(row.option), row.ms) << "option " << row.option;
    }
}

TEST(Pdrv158, Writes) {
    const Case cases[] = {
        {"A returns the record, stored at the typed address", WriteWord(1, 0x0020, 0, "A"),
         {{"81", {"81"}}, {"41", {"41", Record(kHead)}}}, PROTOCOL_OK, Stores().Head(20)},
        {"R too", WriteBit(2, 0, 1, "R"), {{"82", {"82"}}, {"52", {"52", Record(kHead)}}}, PROTOCOL_OK,
         Stores().Head(0)},
        {"a in lower case: sent as typed, its record stored", WriteWord(1, 0x0020, 0, "a"),
         {{"81", {"81"}}, {"61", {"61", Record(kHead)}}}, PROTOCOL_OK, Stores().Head(20)},
        {"and r", WriteBit(2, 0, 1, "r"), {{"82", {"82"}}, {"72", {"72", Record(kHead)}}}, PROTOCOL_OK,
         Stores().Head(0)},
        {"another letter only sends it", WriteWord(3, 0, 0, "c"), {{"83", {"83"}}, {"63", {"63"}}}, PROTOCOL_OK, {}},
        {"an empty command is refused unsent", WriteWord(1, 0, 0, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Input Particle Counter Command. Command = c, d, e, o, C, E, K, M, P, T, A, R, I, U, ..."},
        {"the letter is not echoed", WriteWord(1, 0, 0, "E"), {{"81", {"81"}}, {"45", {"46"}}}, PROTOCOL_TIMEOUT, {}},
        {"the selection is not echoed", WriteWord(1, 0, 0, "E"), {{"81"}}, PROTOCOL_TIMEOUT, {}},
        {"a record address with a digit A-F is refused unsent", WriteWord(1, 0x001A, 0, "A"), {}, PROTOCOL_BAD_ADDRESS,
         {}},
        {.name = "the whole address turned around: the record of 10020h is stored at 10020",
         .call = WriteWord(1, 0x10020, 0, "A"),
         .exchanges = {{"81", {"81"}}, {"41", {"41", Record(kHead)}}},
         .result = PROTOCOL_OK,
         .stores = Stores().Head(10020),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000, .strings = 20000}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv158, LoadsAsTheBaseGenerationAndDrawsItsColumns) {
    KitPort port;
    const int dword = port.AddMethod(Method().Station(1).Data(DATA_TYPE_DWORD).Size(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MET ONE Particle Counter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[2].text, "Start Address,");
    EXPECT_EQ(title.Calls()[3].rect.left, (12 + 12 + 17) * 9);
    EXPECT_EQ(title.Calls()[4].text, "read size (MET ONE Particle Counter)");
    RecordingDraw row;
    driver.DrawMethod(row, dword, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].rect.left, 6 * 9);  // a DWORD row starts six units right
    EXPECT_EQ(row.Calls()[4].rect.left, (6 + 53 + 2) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (6 + 53 + 40) * 9);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
