// Hex Power inverter reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv222";

// A frame: its first byte, the text, the 16-bit sum of the text's bytes in four digits (lower or
// upper case), EOT.
std::string Frame(const char* first, const std::string& text, bool upper = false) {
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char digits[8];
    std::snprintf(digits, sizeof digits, upper ? "%04X" : "%04x", sum & 0xFFFF);
    return std::string(first) + " '" + text + digits + "' 04";
}
std::string Request(const std::string& text) { return Frame("05", text); }
std::string Reply(const std::string& text, bool upper = false) { return Frame("06", text, upper); }

// Bytes [from, to) of a frame text.
std::string Bytes(size_t from, size_t to, const std::string& frame) {
    vl::testkit::Bytes b = Hex(frame);
    if (to > b.size()) to = b.size();
    return ToHex(vl::testkit::Bytes(b.begin() + from, b.begin() + to));
}

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (const StoreExpect& s : WordDwordFloat(first++, v)) out.push_back(s);
    }
    return out;
}

TEST(HexPower, ReadsByTable) {
    const Case cases[] = {
        {"three registers from 10h at station 1", Method().Station(1).Start(0x10).Size(3).Buffer(4),
         {{Request("01R002003"), {Reply("01R00200001abcdffff")}}}, PROTOCOL_OK,
         Cells(4, {1, 0xABCD, 0xFFFF})},
        {"a reply in upper-case digits", Method().Station(0x1A).Start(0x10).Size(1).Buffer(0),
         {{Request("1aR002001"), {Reply("1AR0020ABCD", true)}}}, PROTOCOL_OK, Cells(0, {0xABCD})},
        {.name = "noise and a NAK before the ACK, the reply in pieces",
         .call = Method().Station(1).Start(0x10).Size(1).Buffer(0),
         .exchanges = {{Request("01R002001"), {"15 FF", Bytes(0, 4, Reply("01R00201234")), Bytes(4, 99, Reply("01R00201234"))}}},
         .stores = Cells(0, {0x1234}),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"an ACK and a premature EOT", Method().Station(1).Start(0x10).Size(1), {{Request("01R002001"), {"06 04"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Read Size = 02, Need Size = 17"},
        {"another station", Method().Station(1).Start(0x10).Size(1), {{Request("01R002001"), {Reply("02R00201234")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Station No Error. Read Station = 02h, Need Station = 01h"},
        {"another command letter", Method().Station(1).Start(0x10).Size(1),
         {{Request("01R002001"), {Reply("01r00201234")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Command Data Error. Read Command = r, Need Command = 82"},
        {"another address", Method().Station(1).Start(0x10).Size(1), {{Request("01R002001"), {Reply("01R00221234")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Address Error. Read Address = 0022h, Need Address = 0020h"},
        {"a wrong sum", Method().Station(1).Start(0x10).Size(1), {{Request("01R002001"), {"06 '01R002012340000' 04"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Check Sum Error. Read Sum = 0000, Need Sum = 023F"},
        {"silence", Method().Station(1).Start(0x10).Size(1), {{Request("01R002001")}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Station(1).Start(0x10).Size(1),
         {{Request("01R002001"), {"06 " + Repeat('0', 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"sixty registers fill the largest reply", Method().Station(1).Start(0).Size(60).Buffer(0),
         {{Request("01R00003c"), {Reply("01R0000" + std::string(240, '0'))}}}, PROTOCOL_OK,
         [] {
             std::vector<StoreExpect> v;
             for (int i = 0; i < 60; ++i) for (const auto& s : WordDwordFloat(i, 0)) v.push_back(s);
             return v;
         }()},
        {"more than sixty registers are refused unsent", Method().Station(1).Start(0).Size(61), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 61, Limit = 60"},
        {"a register past 7FFFh is refused unsent", Method().Station(1).Start(0x8000).Size(1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Register Address = 32768, Limit = 32767"},
        {"station 300 is refused unsent, not sent as 2c (inverter 44)", Method().Station(300).Start(0x10).Size(1), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 300, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(HexPower, WritesByTable) {
    const Case cases[] = {
        {"word to 0010h writes register 10", WriteWord(1, 0x0010, 0x1234),
         {{Request("01W0014011234"), {Reply("01W001401")}}}, PROTOCOL_OK, {}},
        {"a word tag above FFFFh is read whole: register 10010, not 10", WriteWord(1, 0x10010, 1),
         {{Request("01W4e34010001"), {Reply("01W4e3401")}}}, PROTOCOL_OK, {}},
        {"a word of 70000 writes its low 16 bits", WriteWord(1, 0x0010, 70000),
         {{Request("01W0014011170"), {Reply("01W001400")}}}, PROTOCOL_OK, {}},
        {"the write's reply is checked", WriteWord(1, 0x0010, 1), {{Request("01W0014010001"), {Reply("01W001601")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Address Error. Read Address = 0016h, Need Address = 0014h"},
        {"unanswered", WriteWord(1, 0x0010, 1), {{Request("01W0014010001")}}, PROTOCOL_TIMEOUT, {}},
        {"NaN is refused unsent", WriteWord(1, 0x0010, std::nan("")), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"+inf is refused unsent", WriteWord(1, 0x0010, HUGE_VAL), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"bit 3 of register 12 set after reading it", WriteBit(1, 0x0123, 1),
         {{Request("01R001801"), {Reply("01R00180f00")}}, {Request("01W0018010f08"), {Reply("01W001801")}}},
         PROTOCOL_OK, {}},
        {"value 0 clears the bit", WriteBit(1, 0x0123, 0),
         {{Request("01R001801"), {Reply("01R0018ffff")}}, {Request("01W001801fff7"), {Reply("01W001801")}}},
         PROTOCOL_OK, {}},
        {"the last digit A is bit 10", WriteBit(1, 0x012A, 1),
         {{Request("01R001801"), {Reply("01R00180000")}}, {Request("01W0018010400"), {Reply("01W001801")}}},
         PROTOCOL_OK, {}},
        {"a bit tag above FFFFh is read whole: register 1012, bit 3", WriteBit(1, 0x10123, 1),
         {{Request("01R07e801"), {Reply("01R07e80000")}}, {Request("01W07e8010008"), {Reply("01W07e801")}}},
         PROTOCOL_OK, {}},
        {"a failed read sends no write", WriteBit(1, 0x0123, 1), {{Request("01R001801"), {Reply("01R00190f00")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Address Error. Read Address = 0019h, Need Address = 0018h"},
        {"a word tag with a letter is refused unsent", WriteWord(1, 0x001A, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a bit tag with a letter before its bit is refused unsent", WriteBit(1, 0x01A3, 1), {}, PROTOCOL_BAD_ADDRESS,
         {}},
        {"a word write to station 300 is refused unsent", WriteWord(300, 0x0010, 1), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 300, Need 0 ~ 255"},
        {"a bit write to station 300 reads nothing first", WriteBit(300, 0x0123, 1), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 300, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(HexPower, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("PV").Start(0x10, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Solar Inverter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(Solar Inverter (Hex Power System))");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 10h");
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);  // unit 9: 4 units into the cell
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
