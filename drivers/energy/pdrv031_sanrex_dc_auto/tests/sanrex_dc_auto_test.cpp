// SanRex DC AUTO C reads, writes and unit statistics through the real plug-in, bound by the real
// loader.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv031";

const int kA[19] = {2, 2, 2, 4, 4, 4, 4, 8, 2, 2, 4, 4, 4, 4, 4, 2, 2, 4, 4};
const int kB[19] = {2, 2, 2, 4, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 8, 2, 2, 2};

const std::string kDataRequest = "02 '00,13' 03 2D";
const std::string kAck = "06";

// STX, the text, ETX and the XOR of the text and ETX.
std::string Block(const std::string& text) {
    uint8_t bcc = 0x03;
    for (unsigned char c : text) bcc ^= c;
    char tail[8];
    std::snprintf(tail, sizeof tail, " 03 %02X", bcc);
    return "02 '" + text + "'" + tail;
}

// "00," and the items as hexadecimal text by a table, high or low byte first.
std::string Items(const std::vector<uint32_t>& items, const int* table, bool lowFirst, const char* head = "00,") {
    std::string text = head;
    char digits[12];
    for (int i = 0; i < 19; ++i) {
        if (!lowFirst || table[i] == 2) {
            std::snprintf(digits, sizeof digits, "%0*X", table[i], items[i]);
            text += digits;
        } else {
            for (int b = 0; b < table[i] / 2; ++b) {
                std::snprintf(digits, sizeof digits, "%02X", (items[i] >> (8 * b)) & 0xFF);
                text += digits;
            }
        }
    }
    return text;
}

std::vector<uint32_t> Sample(bool dataTable) {
    std::vector<uint32_t> v;
    for (int i = 0; i < 19; ++i) v.push_back(static_cast<uint32_t>(i + 1) * 0x0B);
    if (dataTable) v[7] = 0x12345678;
    else v[15] = 0x12345678;
    return v;
}

std::vector<StoreExpect> ItemStores(int first, const std::vector<uint32_t>& items) {
    std::vector<StoreExpect> out;
    for (int i = 0; i < 19; ++i) {
        auto one = WordDwordFloat(first + i, static_cast<float>(items[i]));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// A unit's four statistics cells from b (the rate left out when negative).
std::vector<StoreExpect> Stats(int b, double rate, int timeoutRun, int errorRun, int status) {
    std::vector<StoreExpect> out;
    auto add = [&](std::vector<StoreExpect> v) { out.insert(out.end(), v.begin(), v.end()); };
    if (rate >= 0) add(WordDwordFloat(b, rate));
    add(WordDwordFloat(b + 1, timeoutRun));
    add(WordDwordFloat(b + 2, errorRun));
    add(WordDwordFloat(b + 3, status));
    return out;
}

// The cases run on a port whose memories hold the statistics cells from 2000 on.
void RunAll(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Case c = cases[i];
        c.sizes = PortSizes{3000, 3000, 3000, 100, 1000, 1000};
        RunCase(kPlugin, c);
    }
}

std::vector<StoreExpect> Join(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SanrexDcAuto, Reads) {
    const std::vector<uint32_t> a = Sample(true), b = Sample(false);
    const std::string blockA = Block(Items(a, kA, false)), blockB = Block(Items(b, kB, false));
    const Case cases[] = {
        {.name = "DATA of station 3",
         .call = Method().Station(3).Type("DATA").Buffer(10),
         .exchanges = {{"04 63 05", {kAck}}, {kDataRequest, {blockA}}},
         .result = PROTOCOL_OK,
         .stores = Join(Stats(2030, 100, 0, 0, 0), ItemStores(10, a)),
         .lineEnds = "SRSR"},
        {"DATA2: items low byte first", Method().Station(3).Type("DATA2").Buffer(0),
         {{"04 63 05", {kAck}}, {kDataRequest, {Block(Items(a, kA, true))}}}, PROTOCOL_OK,
         Join(Stats(2030, 100, 0, 0, 0), ItemStores(0, a))},
        {"SET of station 35: unit 3, no statistics", Method().Station(35).Type("SET").Buffer(0),
         {{"04 E3 05", {kAck}}, {kDataRequest, {blockB}}}, PROTOCOL_OK, ItemStores(0, b)},
        {"SET of station 31, the last unit", Method().Station(31).Type("SET").Buffer(0),
         {{"04 FF 05", {kAck}}, {kDataRequest, {blockB}}}, PROTOCOL_OK,
         Join(Stats(2310, 100, 0, 0, 0), ItemStores(0, b))},
        {"SET2 low byte first", Method().Station(1).Type("SET2").Buffer(0),
         {{"04 E1 05", {kAck}}, {kDataRequest, {Block(Items(b, kB, true))}}}, PROTOCOL_OK,
         Join(Stats(2010, 100, 0, 0, 0), ItemStores(0, b))},
        {"NAK to the select", Method().Station(2).Type("DATA"), {{"04 62 05", {"15"}}}, PROTOCOL_REPLY_REJECTED,
         Stats(2020, 0, 0, 1, 2), "Received NAK Code From DC AUTO."},
        {.name = "NAK inside the block",
         .call = Method().Station(2).Type("DATA"),
         .exchanges = {{"04 62 05", {kAck}}, {kDataRequest, {"02 '00,12' 15 '34'"}}},
         .result = PROTOCOL_REPLY_REJECTED,
         .stores = Stats(2020, 0, 0, 1, 2),
         .errorText = "Received NAK Code From DC AUTO.",
         .unread = 2},
        {"no ACK to the select", Method().Station(2).Type("DATA"), {{"04 62 05", {"41"}}}, PROTOCOL_REPLY_REJECTED,
         Stats(2020, 0, 0, 1, 2), "ACK Code Receive Error. Recv Code = 41h, Need Code = 06h"},
        {"a setting-sized block to a DATA read", Method().Station(2).Type("DATA"),
         {{"04 62 05", {kAck}}, {kDataRequest, {blockB}}}, PROTOCOL_REPLY_REJECTED, Stats(2020, 0, 0, 1, 2),
         "Read Size Error. Recv Size = 70, Need dize = 72"},
        {"no STX", Method().Station(2).Type("SET"),
         {{"04 E2 05", {kAck}}, {kDataRequest, {"41" + blockB.substr(2)}}}, PROTOCOL_REPLY_REJECTED,
         Stats(2020, 0, 0, 1, 2), "Start STX Read Error. Recv Start Code = 41h, Need Start Code = 02h"},
        {"data number 1", Method().Station(2).Type("SET"),
         {{"04 E2 05", {kAck}}, {kDataRequest, {Block(Items(b, kB, false, "01,"))}}}, PROTOCOL_REPLY_REJECTED,
         Stats(2020, 0, 0, 1, 2), "Start Data No Error. Recv Data No = 1, Need Data No = 0"},
        {"BCC wrong", Method().Station(2).Type("SET"),
         {{"04 E2 05", {kAck}}, {kDataRequest, {blockB.substr(0, blockB.size() - 2) + "00"}}}, PROTOCOL_REPLY_REJECTED,
         Stats(2020, 0, 0, 1, 2), "Received BCC Error. Recv BCC = 00h, Need BCC = " + blockB.substr(blockB.size() - 2) + "h"},
        {"silence", Method().Station(2).Type("DATA"), {{"04 62 05"}}, PROTOCOL_TIMEOUT, Stats(2020, 0, 1, 0, 1)},
        {"statistics base by option", Method().Station(1).Type("DATA"), {{"04 61 05"}}, PROTOCOL_TIMEOUT,
         Stats(110, 0, 1, 0, 1), "", "500,0,100"},
        {"statistics past the memory are not stored (nor wrapped onto the first cells)",
         Method().Station(2).Type("DATA"), {{"04 62 05"}}, PROTOCOL_TIMEOUT, {}, "", "500,0,65530"},
    };
    RunAll(cases, std::size(cases));
}

TEST(SanrexDcAuto, UnitStatistics) {
    plat::ScopedFakeClock clock;  // eleven read time-outs on the test's clock
    KitPort port;
    port.AddMethod(Method().Station(2).Type("DATA").Buffer(0));
    BindOptions options;
    options.optionText = "500,0,100";  // unit 2's read statistics at 120 .. 123
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    const std::string block = Block(Items(Sample(true), kA, false));
    for (int i = 0; i < 2; ++i) {
        ScriptExchanges(port, {{"04 62 05", {kAck}}, {kDataRequest, {block}}});
        EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    }
    ScriptExchanges(port, {{"04 62 05"}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_TIMEOUT);
    EXPECT_NEAR(port.Float(120), 66.67, 0.01);
    EXPECT_EQ(port.Word(121), 1);
    EXPECT_EQ(port.Word(122), 0);
    EXPECT_EQ(port.Word(123), 1);
    for (int i = 2; i <= 10; ++i) {
        ScriptExchanges(port, {{"04 62 05"}});
        driver.Read(0);
        if (i == 5) {
            EXPECT_EQ(port.Word(123), 5);
        }
    }
    EXPECT_EQ(port.Word(123), 13);
    for (int i = 1; i <= 10; ++i) {
        ScriptExchanges(port, {{"04 62 05", {"41"}}});
        driver.Read(0);
        if (i == 5) {
            EXPECT_EQ(port.Word(123), 18);
        }
    }
    EXPECT_EQ(port.Word(123), 50);
    EXPECT_EQ(port.Word(121), 0);
    ScriptExchanges(port, {{"04 62 05", {kAck}}, {kDataRequest, {block}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(123), 0);
    EXPECT_EQ(port.Word(122), 0);
    EXPECT_TRUE(port.Device().Done());
}

TEST(SanrexDcAuto, Writes) {
    const std::vector<uint32_t> b = Sample(false);
    const std::string unitData = Block(Items(Sample(true), kA, false));
    std::vector<uint32_t> set2 = b;
    set2[0] |= 0x04;
    set2[5] = 300;
    std::vector<uint32_t> opMode = b;
    opMode[0] = (b[0] & ~0x02u) | 0x01;
    std::vector<uint32_t> zeros(19, 0), started(19, 0), mem(19, 0);
    started[0] = 0xC0;
    mem[0] = 2;
    mem[1] = 7;
    const auto readOk = Stats(2020, 100, 0, 0, 0), writeOk = Stats(2025, 100, 0, 0, 0);
    const Case cases[] = {
        {"SET2 item 5 = 300: settings read, block sent low byte first", WriteWord(2, 0x05, 300, "SET2"),
         {{"04 E2 05", {kAck}}, {kDataRequest, {Block(Items(b, kB, true))}}, {"04 22 05", {unitData}},
          {Block(Items(set2, kB, true)), {kAck}}, {"04"}},
         PROTOCOL_OK, Join(readOk, writeOk)},
        {"OP_MODE 0102h, value 0: bit 01h set, 02h cleared", WriteWord(2, 0, 0, "OP_MODE", 0x0102),
         {{"04 E2 05", {kAck}}, {kDataRequest, {Block(Items(b, kB, true))}}, {"04 22 05", {unitData}},
          {Block(Items(opMode, kB, true)), {kAck}}, {"04"}},
         PROTOCOL_OK, Join(readOk, writeOk)},
        {"SET sends the copy as it is", WriteWord(2, 0, 0, "SET"),
         {{"04 22 05", {unitData}}, {Block(Items(zeros, kB, false)), {kAck}}, {"04"}}, PROTOCOL_OK, writeOk},
        {"START", WriteBit(2, 0, 1, "START"),
         {{"04 22 05", {unitData}}, {Block(Items(started, kB, false)), {kAck}}, {"04"}}, PROTOCOL_OK, writeOk},
        {"MEM 107", WriteWord(2, 0, 107, "MEM"),
         {{"04 22 05", {unitData}}, {Block(Items(mem, kB, false)), {kAck}}, {"04"}}, PROTOCOL_OK, writeOk},
        {"READ only reads", WriteWord(2, 0, 0, "READ"), {{"04 E2 05", {kAck}}, {kDataRequest, {Block(Items(b, kB, false))}}},
         PROTOCOL_OK, readOk},
        {"settings not acknowledged", WriteWord(2, 0, 0, "SET"),
         {{"04 22 05", {unitData}}, {Block(Items(zeros, kB, false)), {"15"}}}, PROTOCOL_REPLY_REJECTED,
         Stats(2025, 0, 0, 1, 2), "Received NAK Code From DC AUTO."},
        {"the unit's block to the select is checked", WriteWord(2, 0, 0, "SET"),
         {{"04 22 05", {Block(Items(zeros, kB, false))}}}, PROTOCOL_REPLY_REJECTED, Stats(2025, 0, 0, 1, 2),
         "Read Size Error. Recv Size = 70, Need dize = 72"},
        {"no answer to the select", WriteWord(2, 0, 0, "SET"), {{"04 22 05"}}, PROTOCOL_TIMEOUT,
         Stats(2025, 0, 1, 0, 1)},
        {"a failed settings read sends no block", WriteWord(2, 5, 1, "SET2"), {{"04 E2 05", {"41"}}},
         PROTOCOL_REPLY_REJECTED, Stats(2020, 0, 0, 1, 2), "ACK Code Receive Error. Recv Code = 41h, Need Code = 06h"},
        {"a text naming no command (set in lower case) sets item 7 of the copy, nothing sent", WriteWord(2, 7, 5, "set"),
         {}, PROTOCOL_OK, {}},
        {"a text naming no command with item 19", WriteWord(2, 0x19, 5, "XYZ"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Error. Address = 0 ~ 18"},
        {"a text naming no command with a value past its item", WriteWord(2, 0x02, 256, ""), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Write Value Error. Value = 256, Need 0 ~ 255"},
        {"SET2 item 19", WriteWord(2, 0x19, 5, "SET2"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Error. Address = 0 ~ 18"},
        {"SET2 value past its item", WriteWord(2, 0x01, 256, "SET2"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Error. Value = 256, Need 0 ~ 255"},
        {"SET2 NaN is refused before the settings read", WriteWord(2, 0x01, std::nan(""), "SET2"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Value Error. Value = nan, Need 0 ~ 255"},
        {"a text naming no command with +inf stages nothing", WriteWord(2, 0x02, HUGE_VAL, ""), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Value Error. Value = inf, Need 0 ~ 255"},
        {"MEM NaN is refused unsent", WriteWord(2, 0, std::nan(""), "MEM"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"item address with a digit A-F", WriteWord(2, 0x0A, 5, "SET2"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"SET2 item above FFFFh is read whole: 10005 is past 18, not item 5", WriteWord(2, 0x10005, 5, "SET2"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Address Error. Address = 0 ~ 18"},
        {"START to station 35: unit 3, no statistics", WriteBit(35, 0, 1, "START"),
         {{"04 23 05", {unitData}}, {Block(Items(started, kB, false)), {kAck}}, {"04"}}, PROTOCOL_OK, {}},
        {"START takes no item: an address with a digit A-F is no matter", WriteBit(2, 0x1A, 1, "START"),
         {{"04 22 05", {unitData}}, {Block(Items(started, kB, false)), {kAck}}, {"04"}}, PROTOCOL_OK, writeOk},
    };
    RunAll(cases, std::size(cases));
}

// A text that names no command sets an item of the copy; the following SET sends it.
TEST(SanrexDcAuto, AnotherTextSetsAnItemOfTheCopy) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(2, 7, 5, "XYZ"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Writes().empty());
    std::vector<uint32_t> copy(19, 0);
    copy[7] = 5;
    ScriptExchanges(port, {{"04 22 05", {Block(Items(Sample(true), kA, false))}},
                           {Block(Items(copy, kB, false)), {kAck}}, {"04"}});
    EXPECT_EQ(driver.WriteWord(2, 0, 0, "SET"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

// A read sends its select without discarding what the line holds.
TEST(SanrexDcAuto, ReadKeepsTheLinesInput) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Method().Station(3).Type("DATA").Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{"04 63 05", {kAck}}, {kDataRequest, {Block(Items(Sample(true), kA, false))}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Device().clears, 0);
}

TEST(SanrexDcAuto, TitleVersionAndView) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SanRex DC AUTO C Type");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(SanRex DC AUTO C Type)");
    port.AddMethod(Method().Station(3).Type("DATA").Start(0x1F, true).Buffer(7).Size(19));
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, 60 * 9);  // unit 9: the read size 4 units into its cell
}

}  // namespace
