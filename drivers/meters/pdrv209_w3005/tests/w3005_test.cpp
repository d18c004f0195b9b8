// KD Power W3005 (pdrv209): the fixed read request, the 126-byte answer's groups and checks in
// their order, and the TIME and WH_RST writes.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv209";

std::string Framed(const std::string& text) { return "02 '" + text + "' 03"; }

// The 118 data characters: 13 four-digit groups, 2 six-digit groups, then two date-and-time groups.
std::string Data(const std::string& firstGroup = "5678A2") {
    std::string d = firstGroup;
    for (int k = 1; k < 13; ++k) d += "0012B" + std::to_string(k % 10);  // the first 12 scaled by k
    d += "123456C3" "-00500 7";
    d += "2010" "03" "05" "14" "07" "2011" "12" "31" "23" "59";
    return d;
}
std::string Reply(const std::string& station, const std::string& data = Data()) {
    return Framed("P" + station + "0W" + data + "0");
}

// WORD, DWORD and FLOAT of one cell: the integer part and the value.
void Cell(std::vector<StoreExpect>& s, int32_t cell, long whole, double value) {
    s.push_back({DATA_TYPE_WORD, cell, static_cast<double>(static_cast<uint16_t>(whole)), ""});
    s.push_back({DATA_TYPE_DWORD, cell, static_cast<double>(static_cast<uint32_t>(whole)), ""});
    s.push_back({DATA_TYPE_FLOAT, cell, static_cast<double>(static_cast<float>(value)), ""});
}

const long kPowers[] = {1, 10, 100, 1000, 10000, 100000};

std::vector<StoreExpect> Stores(int32_t a) {
    std::vector<StoreExpect> s;
    Cell(s, a, 56, 56.78);  // 5678, 'A' read as 0, two decimals
    Cell(s, a + 1, 0, 0);
    for (int k = 1; k < 13; ++k) {
        const int d = k % 10;  // 10^D is 1 for D = 0 and past 5
        const long div = d >= 1 && d <= 5 ? kPowers[d] : 1;
        Cell(s, a + 2 * k, 12 / div, 12.0 / static_cast<double>(div));
        Cell(s, a + 2 * k + 1, 0, 0);
    }
    Cell(s, a + 26, 123, 123.456);
    Cell(s, a + 27, 0, 0);
    Cell(s, a + 28, -500, -500);  // a decimal-point digit 7 leaves the value unscaled
    Cell(s, a + 29, 0, 0);
    const long numbers[] = {2010, 3, 5, 14, 7, 2011, 12, 31, 23, 59};
    for (int i = 0; i < 10; ++i) Cell(s, a + 30 + i, numbers[i], static_cast<double>(numbers[i]));
    return s;
}

TEST(Pdrv209, Reads) {
    const Method m26 = Method().Station(26).Buffer(100);
    const std::string request = Framed("W1A0PSC");
    std::string control = Data();
    control[40] = 0x0D;
    const char* kAscii = "Received Data Exist Unknown Control or Data Code. (ASCII 코드가 아닌 문자가 존재함)";
    const std::string good = Reply("1A");
    const Case cases[] = {
        {.name = "every group, in pieces",
         .call = m26,
         .exchanges = {{request, {"02 'P1A0W" + Data().substr(0, 50) + "'", "'" + Data().substr(50) + "0' 03"}}},
         .result = PROTOCOL_OK,
         .stores = Stores(100),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"station 300 goes as its low byte", Method().Station(300), {{Framed("W2C0PSC"), {Reply("2C")}}}, PROTOCOL_OK,
         Stores(0)},
        {"stray bytes before STX are dropped", m26, {{request, {"0D 0A " + good}}}, PROTOCOL_OK, Stores(100)},
        {"ETX before 126 bytes keeps waiting", m26, {{request, {Framed("P1A0W")}}}, PROTOCOL_TIMEOUT, {}},
        {"126 bytes without ETX keep waiting", m26, {{request, {"02 'P1A0W" + Data() + "0' 30"}}},
         PROTOCOL_TIMEOUT, {}},
        {"P code", m26, {{request, {Framed("Q1A0W" + Data() + "0")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received P Code Error. Need Code = 50h( P ), Received Code = 51h( Q )."},
        {"station", m26, {{request, {Reply("1B")}}}, PROTOCOL_DRIVER_ERROR, {}, "Received Station Error."},
        {"item byte", m26, {{request, {Framed("P1A1W" + Data() + "0")}}}, PROTOCOL_DRIVER_ERROR, {},
         "읽은 항목 데이터가 다릅니다."},
        {"W code", m26, {{request, {Framed("P1A0X" + Data() + "0")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received W Code Error. Need Code = 57h( W ), Received Code = 58h( X )."},
        {"a control byte among the data", m26, {{request, {Reply("1A", control)}}}, PROTOCOL_DRIVER_ERROR, {},
         kAscii},
        {"silence", m26, {{request}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", m26, {{request, {"02" + Repeat(0x30, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv209, Writes) {
    const Case cases[] = {
        {"WH_RST", WriteWord(26, 0, 0, "WH_RST"), {{Framed("W1A2P000001SC")}}, PROTOCOL_OK, {}},
        {"wh_rst in small letters resets the counter too", WriteWord(26, 0, 0, "wh_rst"),
         {{Framed("W1A2P000001SC")}}, PROTOCOL_OK, {}},
        {"and Wh_Rst", WriteBit(26, 0, 1, "Wh_Rst"), {{Framed("W1A2P000001SC")}}, PROTOCOL_OK, {}},
        {"another command", WriteWord(26, 0, 0, "RESET"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. Command = TIME, WH_RST"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv209, TimeSendsThePanelClockAndPauses) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({.year = 2010, .month = 3, .day = 5, .hour = 14, .minute = 7, .second = 30});
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Framed("W1A1P201003051407SC")));
    const uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.WriteBit(26, 0, 1, "TIME"), PROTOCOL_OK);
    EXPECT_GE(plat::TickCount() - before, 1000u);
    EXPECT_TRUE(port.Device().Done());
    // TIME is taken whatever its letter case.
    port.Device().Expect(Hex(Framed("W1A1P201003051407SC")));
    EXPECT_EQ(driver.WriteBit(26, 0, 1, "time"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

}  // namespace
