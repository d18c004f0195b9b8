// KACO XP100-HV reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv114";

std::string Bcd2(int v) {
    char out[8];
    std::snprintf(out, sizeof out, "%02d %02d", (v / 100) % 100, v % 100);
    return out;
}

// A frame: EEh, the counter, the length and check value in BCD, the command word and `rest`
// (hexadecimal bytes or quoted characters). lengthAdjust changes only the length field; the check
// value is the XOR from byte 1 on, its own two bytes left out.
std::string Frame(int counter, int word, const std::string& rest, int lengthAdjust = 0, bool goodCheck = true) {
    const std::string tail = rest.empty() ? std::string() : " " + rest;
    auto build = [&](int length, int check) {
        char head[40];
        std::snprintf(head, sizeof head, "EE %02X %s %s %02X %02X", counter, Bcd2(length).c_str(), Bcd2(check).c_str(),
                      word >> 8, word & 0xFF);
        return head + tail;
    };
    const int n = static_cast<int>(Hex(build(0, 0)).size());
    const std::string withXor = WithXor(build(n + lengthAdjust, 0), 1);
    const int x = std::stoi(withXor.substr(withXor.size() - 2), nullptr, 16);
    return build(n + lengthAdjust, goodCheck ? x : (x + 1) % 256);
}

std::vector<StoreExpect> Field(int32_t cell, double number, const char* text) {
    std::vector<StoreExpect> out = WordDwordFloat(cell, number);
    if (text) out.push_back({DATA_TYPE_STRING, cell, 0, text});
    return out;
}

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(KacoXp100, ReadsByTable) {
    std::string many;
    std::vector<StoreExpect> twentyOne;
    for (int i = 0; i < 22; ++i) {
        many += " 01 '" + std::to_string(i % 10) + "'";
        if (i < 21) twentyOne = twentyOne + Field(i, i % 10, std::to_string(i % 10).c_str());
    }
    const Case cases[] = {
        {.name = "GRID: every field a number and a text",
         .call = Method().Type("GRID").Buffer(3),
         .exchanges = {{Frame(1, 0x08, ""), {Frame(1, 9, "03 '230' 02 '-5'")}}},
         .result = PROTOCOL_OK,
         .stores = Field(3, 230, "230") + Field(4, -5, "-5"),
         .lineEnds = "SR"},
        {"grid1 is GRID too", Method().Type("grid1").Buffer(0), {{Frame(1, 0x08, ""), {Frame(1, 9, "01 '7'")}}},
         PROTOCOL_OK, Field(0, 7, "7")},
        {"an empty type text reads PV", Method().Type("").Buffer(0), {{Frame(1, 0x06, ""), {Frame(1, 7, "01 '7'")}}},
         PROTOCOL_OK, Field(0, 7, "7")},
        {"PARA of start 123 asks for parameter 23", Method().Type("PARA").Start(123).Buffer(0),
         {{Frame(1, 0x03, "01 23"), {Frame(1, 0, "02 '12'")}}}, PROTOCOL_OK, Field(0, 12, "12")},
        {"a reply of exactly 9 bytes stores nothing", Method().Type("INV"), {{Frame(1, 0x18, ""), {Frame(1, 25, "00")}}},
         PROTOCOL_OK, {}},
        {"blanks before the sign and digits", Method().Type("YIELD").Buffer(0),
         {{Frame(1, 0x35, ""), {Frame(1, 54, "04 ' -12'")}}}, PROTOCOL_OK, Field(0, -12, " -12")},
        {"a blank between digits is refused, earlier fields kept", Method().Type("YIELD").Buffer(0),
         {{Frame(1, 0x35, ""), {Frame(1, 54, "01 '4' 03 '1 2'")}}}, PROTOCOL_REPLY_REJECTED, Field(0, 4, "4"),
         "Received ASCII code Error. Need code = 0 ~ 9 data, Received code = Other"},
        {"FAULT: one hexadecimal digit a cell", Method().Type("FAULT").Buffer(0),
         {{Frame(1, 0x12, ""), {Frame(1, 19, "'1a3'")}}}, PROTOCOL_OK,
         Field(0, 1, nullptr) + Field(1, 10, nullptr) + Field(2, 3, nullptr)},
        {"DIO: the first field's low and high words", Method().Type("DIO").Buffer(0),
         {{Frame(1, 0x22, ""), {Frame(1, 35, "05 '70000' 01 '9'")}}}, PROTOCOL_OK,
         Field(0, 0x1170, nullptr) + Field(1, 1, nullptr) + std::vector<StoreExpect>{{DATA_TYPE_STRING, 0, 0, "70000"}}},
        {"21 fields at most", Method().Type("MANU").Buffer(0), {{Frame(1, 0x01, ""), {Frame(1, 2, many)}}}, PROTOCOL_OK,
         twentyOne},
        {"a field running past the frame is not stored", Method().Type("CONT").Buffer(0),
         {{Frame(1, 0x20, ""), {Frame(1, 33, "02 '12' 05 '3'")}}}, PROTOCOL_OK, Field(0, 12, "12")},
        {"frames of another counter or command are passed over", Method().Type("GRID").Buffer(0),
         {{Frame(1, 0x08, ""), {Frame(7, 9, "01 '1'") + " " + Frame(1, 4, "01 '2'") + " 33 " + Frame(1, 9, "01 '3'")}}},
         PROTOCOL_OK, Field(0, 3, "3")},
        {"option 0 takes a wrong check value", Method().Type("GRID").Buffer(0),
         {{Frame(1, 0x08, ""), {Frame(1, 9, "01 '1'", 0, false)}}}, PROTOCOL_OK, Field(0, 1, "1"), "", "0"},
        {"a wrong check value", Method().Type("GRID"), {{Frame(1, 0x08, ""), {Frame(1, 9, "01 '1'", 0, false)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Data Error. Need BCC = 0040, Received BCC = 0041"},
        {.name = "a frame too short",
         .call = Method().Type("GRID"),
         .exchanges = {{Frame(1, 0x08, ""), {Frame(1, 9, "01 '1'", -5)}}},
         .result = PROTOCOL_REPLY_REJECTED,
         .errorText = "Received Data Size Too Short. Need Size >= 9, Received Size = 5",
         .unread = 5},
        {.name = "a reply in pieces",
         .call = Method().Type("GRID").Buffer(0),
         .exchanges = {{Frame(1, 0x08, ""), {Frame(1, 9, "01 '1'").substr(0, 5), Frame(1, 9, "01 '1'").substr(6, 5),
                                                Frame(1, 9, "01 '1'").substr(12)}}},
         .stores = Field(0, 1, "1"),
         .results = {2, 2, 2, 1}},
        {"silence", Method().Type("GRID"), {{Frame(1, 0x08, "")}}, PROTOCOL_TIMEOUT, {}},
        {"only foreign frames until the time-out", Method().Type("GRID"),
         {{Frame(1, 0x08, ""), {Frame(2, 9, "01 '1'")}}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame of another request restarts a read's wait with a full time-out (3 s); such frames every
// 1.5 s end it at four time-outs (12 s).
TEST(KacoXp100, AFrameOfAnotherRequestRestartsTheReadsWait) {
    const std::string other = Frame(7, 9, "01 '1'"), answer = Frame(1, 9, "01 '3'");
    const Case cases[] = {
        {"the reply at 4.5 s after another at 2.5 s", Method().Type("GRID").Buffer(0),
         {{Frame(1, 0x08, ""), {After(2500, other), After(4500, answer)}}}, PROTOCOL_OK, Field(0, 3, "3")},
        {.name = "other frames every 1.5 s: a time-out at 12 s",
         .call = Method().Type("GRID").Buffer(0),
         .exchanges = {{Frame(1, 0x08, ""), energy::test::OtherFramesThen(other, answer)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(answer).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(KacoXp100, WritesByTable) {
    const Case cases[] = {
        {"PARA: parameter 23 from the tag 0123, 40000 as a signed 16-bit number",
         WriteWord(1, 0x0123, 40000, "PARA"), {{Frame(1, 0x05, "01 23 06 '-25536'", -1), {Frame(1, 0, "00")}}},
         PROTOCOL_OK, {}},
        {"a bit write in six blank-padded characters", WriteBit(1, 0x0005, 1, "para"),
         {{Frame(1, 0x05, "01 05 06 '     1'", -1), {Frame(1, 0, "00")}}}, PROTOCOL_OK, {}},
        {"a reply of another counter is passed over", WriteWord(1, 0x0005, 2, "PARA"),
         {{Frame(1, 0x05, "01 05 06 '     2'", -1), {Frame(9, 0, "00") + " " + Frame(1, 0, "00")}}}, PROTOCOL_OK, {}},
        {"a write answered with a command word is not done", WriteWord(1, 0x0005, 2, "PARA"),
         {{Frame(1, 0x05, "01 05 06 '     2'", -1), {Frame(1, 6, "00")}}}, PROTOCOL_TIMEOUT, {}},
        {"a wrong check value", WriteWord(1, 0x0005, 2, "PARA"),
         {{Frame(1, 0x05, "01 05 06 '     2'", -1), {Frame(1, 0, "00", 0, false)}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"NaN is refused unsent", WriteWord(1, 0x0005, std::nan(""), "PARA"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"+inf is refused unsent", WriteWord(1, 0x0005, HUGE_VAL, "PARA"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"only PARA is written", WriteWord(1, 0x0005, 2, "DIO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Write Command = PARA, DIO"},
        {"a tag with a letter", WriteWord(1, 0x001A, 2, "PARA"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"a tag above FFFFh is read whole: 10005, its low 8 bits modulo 100 parameter 21, not 5",
         WriteWord(1, 0x10005, 2, "PARA"), {{Frame(1, 0x05, "01 21 06 '     2'", -1), {Frame(1, 0, "00")}}}, PROTOCOL_OK,
         {}},
        {"a tag past 16 bits as decimal digits is refused unsent", WriteWord(1, 0x70000, 2, "PARA"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Address Error. Address = 70000 is not a decimal device number."},
        {"silence", WriteWord(1, 0x0005, 2, "PARA"), {{Frame(1, 0x05, "01 05 06 '     2'", -1)}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(KacoXp100, CounterRunsOverReadsAndWrites) {
    KitPort port;
    port.AddMethod(Method().Type("GRID").Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "KACO XP100-HV Inverter");
    EXPECT_EQ(driver.MinorVersion(), 9);
    auto expect = [&](const std::string& request, const std::string& reply) {
        port.Device().Expect(Hex(request), std::vector<Bytes>{Hex(reply)});
    };
    expect(Frame(1, 0x08, ""), Frame(1, 9, "01 '1'"));
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    expect(Frame(2, 0x05, "01 05 06 '     2'", -1), Frame(2, 0, "00"));
    EXPECT_EQ(driver.WriteWord(1, 0x0005, 2, "PARA"), PROTOCOL_OK);
    expect(Frame(3, 0x08, ""), Frame(3, 9, "01 '1'"));
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
}

TEST(KacoXp100, ViewAndBlockWrite) {
    KitPort port;
    port.AddMethod(Method().Type("PARA").Start(0x1F, true).Buffer(7).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw title, row;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read type,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(KACO XP100-HV Inverter)");
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);  // unit 9: the read size 4 units into its cell
    const uint8_t block[2] = {1, 2};
    EXPECT_EQ(driver.WriteBlock(1, 0, block, 2, BLOCK_WRITE_FLOAT), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = float)");
    EXPECT_TRUE(port.Device().Writes().empty());
}

}  // namespace
