// OPTO22 Optomux and DIM displays (pdrv096) through the real plug-in: the station configuration
// from the side file, the reads and their reply checks, the digital write pairs, analog outputs
// and DIM display lines.
#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using proc::testing::ProjectBase;

const auto* const kProject = proc::testing::UseProjectBase("vl-optomux");
const char* kPlugin = "pdrv096";

std::string Sum(const std::string& text) {
    unsigned s = 0;
    for (unsigned char c : text) s += c;
    char b[3];
    std::snprintf(b, sizeof b, "%02X", s & 0xFF);
    return b;
}
std::string Request(const std::string& body) { return "'>" + body + Sum(body) + "' 0D"; }
std::string Reply(const std::string& data) { return "'A" + data + Sum(data) + "' 0D"; }
const std::string kAck = "'A' 0D";

Method Read(const char* type, int size) { return Method().Station(1).Type(type).Start(0).Buffer(10).Size(size); }

std::vector<StoreExpect> Cells(std::initializer_list<std::pair<int, double>> cells) {
    std::vector<StoreExpect> s;
    for (const auto& [cell, v] : cells) s.push_back({0, cell, v});
    return s;
}

TEST(OptomuxDim, Reads) {
    const Case cases[] = {
        {"ai: eight values last-to-first, ???? skipped", Read("ai", 8),
         {{Request("01LFF"), {"'A00010002'", "'000300040005000600070008" + Sum("00010002000300040005000600070008") + "' 0D"}}},
         PROTOCOL_OK, Cells({{17, 1}, {16, 2}, {15, 3}, {14, 4}, {13, 5}, {12, 6}, {11, 7}, {10, 8}})},
        {"AI ???? keeps its cell", Read("AI", 2), {{Request("01L"), {Reply("0001????")}}}, PROTOCOL_OK, Cells({{11, 1}})},
        {"DI in order", Read("DI", 2), {{Request("01M"), {Reply("00FF0100")}}}, PROTOCOL_OK, Cells({{10, 0xFF}, {11, 0x100}})},
        {"AO in three digits", Read("AO", 2), {{Request("01K"), {Reply("FFF001")}}}, PROTOCOL_OK,
         Cells({{11, 0xFFF}, {10, 1}})},
        {"CNT", Read("cnt", 4), {{Request("01WF"), {Reply("0001000200030004")}}}, PROTOCOL_OK,
         Cells({{13, 1}, {12, 2}, {11, 3}, {10, 4}})},
        {"an unknown type", Read("XX", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "OPTO22 protocol에서 [XX] type은 읽을 수 없습니다."},
        {"N is rejected", Read("DI", 1), {{Request("01M"), {"'N02' 0D"}}}, PROTOCOL_CODE_BAD},
        {"a bad sum is rejected", Read("DI", 1), {{Request("01M"), {"'A000100' 0D"}}}, PROTOCOL_CODE_BAD},
        {"a reply without the values asked stores nothing", Read("DI", 2), {{Request("01M"), {Reply("0001")}}},
         PROTOCOL_CODE_BAD},
        {"silence", Read("DI", 1), {{Request("01M")}}, PROTOCOL_TIMEOUT},
        {"a read size past the receive area is refused unsent", Read("DI", 256), {}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(OptomuxDim, Writes) {
    const Case cases[] = {
        {"PULS on position 3 for 100", WriteBit(1, 3, 1, "PULS", 100),
         {{Request("01Z0008I0064"), {kAck}}, {Request("01k00080064"), {kAck}}}, PROTOCOL_OK},
        {"CNT off", WriteBit(1, 0, 0, "cnt"), {{Request("01Z0001K0000"), {kAck}}, {Request("01V0001"), {kAck}}},
         PROTOCOL_OK},
        {"CLR", WriteBit(1, 15, 1, "CLR"), {{Request("01Z8000I0000"), {kAck}}, {Request("01Y8000"), {kAck}}}, PROTOCOL_OK},
        {"conf is no configuration: a plain position write", WriteBit(2, 1, 1, "conf"),
         {{Request("02Z0002I0000"), {kAck}}, {Request("02K0002"), {kAck}}}, PROTOCOL_OK},
        {"another text on", WriteBit(2, 1, 1, "X"), {{Request("02Z0002I0000"), {kAck}}, {Request("02K0002"), {kAck}}},
         PROTOCOL_OK},
        {"silence sends no second request", WriteBit(1, 3, 1, "PULS", 100), {{Request("01Z0008I0064")}},
         PROTOCOL_TIMEOUT},
        {.name = "a refusal sends no second request",
         .call = WriteBit(1, 3, 1, "X"),
         .exchanges = {{Request("01Z0008I0000"), {"'N0' 0D"}}},
         .result = PROTOCOL_CODE_BAD,
         .unread = 1},
        {"position 16 is refused unsent", WriteBit(1, 16, 1, "X"), {}, PROTOCOL_BAD_ADDRESS},
        {"analog FFFh", WriteWord(1, 0, 4095, ""), {{Request("01J0001FFF"), {kAck}}}, PROTOCOL_OK},
        {"analog past three digits is refused unsent", WriteWord(1, 0, 4096, "AO"), {}, PROTOCOL_SIZE_TOO_BIG},
        // The three digits hold the value as written: its low 32 bits would pass 2^32 + 5 as 005.
        {"analog 4294967301 is refused unsent", WriteWord(1, 0, 4294967301.0, "AO"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Analog Value = 4294967301, Limit = 4095"},
        {"analog -4294967291 is refused unsent", WriteWord(1, 0, -4294967291.0, "AO"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Analog Value = -4294967291, Limit = 4095"},
        {"analog -1 is refused unsent", WriteWord(1, 0, -1, "AO"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Analog Value = -1, Limit = 4095"},
        // No finite number: no three digits for the output, and "nan" or "inf" is no display line.
        {"analog NaN is refused unsent, not sent as 000", WriteWord(1, 0, std::nan(""), "AO"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"DIM with infinity is refused unsent", WriteWord(7, 0, HUGE_VAL, "DO", 2), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"DIM NaN without decimals is refused unsent", WriteWord(7, 0, std::nan(""), "D", 0), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"DIM with two decimals", WriteWord(7, 0, 12.5, "DO", 2), {{"'(0712.50' 0D"}}, PROTOCOL_OK},
        {"DIM with none", WriteWord(7, 0, 12.5, "d", 0), {{"'(0712' 0D"}}, PROTOCOL_OK},
        {"DIM with five is one", WriteWord(7, 0, 12.5, "DIM", 5), {{"'(0712.5' 0D"}}, PROTOCOL_OK},
        {"DIM station 100", WriteWord(100, 0, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Invalid Station Number. station no = 0 ~ 99."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The side file configures every station it lists before the first read, once; a CONF bit write
// sends it again.
TEST(OptomuxDim, StationsConfiguredFromTheSideFile) {
    std::ofstream(ProjectBase::Scan() / "CONFIG.042") << "; stations\r\n5,O,O,I,I,o\r\nx\r\n300,O\r\n";
    plat::ScopedFakeClock clock;
    KitPort port(42);
    const int m = port.AddMethod(Read("DI", 1));
    const std::string config = Request("05G0013");
    EXPECT_EQ(config, "'>05G001370' 0D");
    ScriptExchanges(port, {{config}, {Request("01M"), {Reply("0001")}}, {Request("01M"), {Reply("0002")}}, {config}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ClearHostLogs();
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 2);
    EXPECT_EQ(driver.WriteBit(1, 0, 1, "CONF"), PROTOCOL_OK);
    const std::vector<std::string> once = {"CONFIG.042 file에서 station 5을(를) 초기화 중...",
                                           "CONFIG.042 file의 모든 station 초기화 완료."};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Messages(), twice);
    EXPECT_EQ(driver.Title(), "OPTO22+DIM P&C");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

// The row prints the start address in decimal, also when it was written in hexadecimal.
TEST(OptomuxDim, MethodRow) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(5).Type("AI").Start(0x1F, true).Buffer(10).Size(8));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw draw;  // unit 9
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    std::vector<std::string> texts;
    std::vector<int32_t> xs;
    for (const auto& call : draw.Calls()) {
        texts.push_back(call.text);
        xs.push_back(call.x);
    }
    const std::vector<std::string> expected = {"station, type, address, buf address, read size (OPTO + DIM P&C)",
                                               "  5", "AI", " 31", " 10", "  8"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 0, 36, 63, 99, 135}));
}

}  // namespace
