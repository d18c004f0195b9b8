// KD Power KEN-2000N and MCC 2060 through the real plug-in and the kit's scripted meters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Scripted exchanges drive the plug-in: each table row pairs a read or write with the request the
// meter expects, the reply it gives, the result code and the cells or error text that must follow.
// The small builders up front produce the frames in the kit's byte notation and the expected
// stores, so a row states only the text and the values. The MCC data file has a generator and a
// matching list of values that must be changed together. Two tests at the end leave the tables to
// check a clock write and the drawn method row.
const char* kPlugin = "pdrv056";

std::string Sum(const std::string& text) {
    unsigned sum = 0;
    // The cast keeps a character above 7Fh from being added as a negative number. Only the low
    // byte counts in the end: "011C" is 30h + 31h + 31h + 43h = D5h, so the text is "D5".
    for (char c : text) sum += static_cast<unsigned char>(c);
    char t[4];
    std::snprintf(t, sizeof t, "%02X", sum & 0xFF);
    return t;
}
// STX, the text, its sum as two hexadecimal digits (or the digits given), a tail, ETX.
std::string Framed(const std::string& text, const std::string& sum, const std::string& tail = "") {
    // The notation mixes bare hexadecimal bytes with quoted characters: the text "011C" with sum
    // "D5" gives 02 '011CD5' 03. The tail lies after the sum and is not part of it.
    return "02 '" + text + sum + tail + "' 03";
}
std::string WithSum(const std::string& text) { return Framed(text, Sum(text)); }
// The MCC read requests, the SET file replies and the MCC write answers go without a sum, so they
// are built here rather than with WithSum.
std::string Plain(const std::string& text) { return "02 '" + text + "' 03"; }

// WORD, DWORD and FLOAT of consecutive cells: the whole reading and the real reading of each.
struct V {
    // A scaled reading needs both: 1234 with two decimals is 12 as a whole, the fraction cut off,
    // and 12.34 as a real.
    double whole, real;
};
std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<V> values) {
    std::vector<StoreExpect> out;
    for (const V& v : values) {
        // A WORD cell keeps the low 16 bits, so 666666 is expected as 666666 - 10 * 65536 = 11306.
        // Going through int64_t first keeps the conversion defined, since a double too large for
        // uint16_t may not be cast to it directly.
        out.push_back({DATA_TYPE_WORD, first, static_cast<double>(static_cast<uint16_t>(static_cast<int64_t>(v.whole))), {}});
        out.push_back({DATA_TYPE_DWORD, first, v.whole, {}});
        // The step to the next cell belongs in this last entry, because the WORD and DWORD entries
        // above must still name the same cell.
        out.push_back({DATA_TYPE_FLOAT, first++, v.real, {}});
    }
    return out;
}
// For readings without decimals, where the whole and the real value are the same number.
std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (const StoreExpect& e : Cells(first++, {V{v, v}})) out.push_back(e);
    }
    return out;
}

// The machine number selects the dialogue: in these tables 1 is the KEN, 2 the MCC with layout B,
// and 0 and 3 the MCC with layout A. The buffer starts at cell 10, which is why the expected
// stores start there too.
Method Read(const char* type, uint32_t machine) {
    Method m = Method().Station(1).Type(type).Buffer(10);
    m.m.extraParam[0] = machine;
    return m;
}

const char* kItemDiffers = "읽은 항목 데이터가 다릅니다.";

TEST(KdPower, KenReadsByTable) {
    const std::string kCode1 = WithSum("011C");
    // A reply is station, code, "B", then the fields; the x characters only fill it up. Code 1
    // needs 5 + 3 * 2 = 11 digits, so its whole frame is 1 + 4 + 11 + 2 + 1 = 19 bytes, the size
    // named in the short reply's error. The "014B0" reply comes to 9 bytes, one under the ten at
    // which a reply can be complete, and therefore ends in a time-out instead of a size error.
    const Case cases[] = {
        {.name = "code 1: five digits and three pairs",
         .call = Read("1", 1),
         .exchanges = {{kCode1, {WithSum("011B12345010203")}}},
         .result = PROTOCOL_OK,
         .stores = Cells(10, {12345, 1, 2, 3}),
         .lineEnds = "SR"},
        {"a text that is no code asks code 1", Read("X", 1), {{kCode1, {WithSum("011B00007080910")}}}, PROTOCOL_OK,
         Cells(10, {7, 8, 9, 10})},
        {"code b: three digits", Read("b", 1), {{WithSum("01BC"), {WithSum("01BB123xxx")}}}, PROTOCOL_OK,
         Cells(10, {123})},
        {"code G: four digits", Read("G", 1), {{WithSum("01GC"), {WithSum("01GB0042xx")}}}, PROTOCOL_OK,
         Cells(10, {42})},
        {"code R: two digits", Read("r", 1), {{WithSum("01RC"), {WithSum("01RB07xxxx")}}}, PROTOCOL_OK,
         Cells(10, {7})},
        {"the sum characters AA are taken", Read("4", 1), {{WithSum("014C"), {Framed("014B07xxxx", "AA")}}},
         PROTOCOL_OK, Cells(10, {7})},
        {"a wrong sum", Read("4", 1), {{WithSum("014C"), {Framed("014B07xxxx", "00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recvived BCC Data Error. Read Bcc = 00, Need Bcc = " + Sum("014B07xxxx")},
        {"another station", Read("4", 1), {{WithSum("014C"), {WithSum("024B07xxxx")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station Error."},
        {"another item", Read("4", 1), {{WithSum("014C"), {WithSum("018B07xxxx")}}}, PROTOCOL_DRIVER_ERROR, {},
         kItemDiffers},
        {"another identification code", Read("4", 1), {{WithSum("014C"), {WithSum("014C07xxxx")}}},
         PROTOCOL_DRIVER_ERROR, {}, "원하는 인식코드가( B ) 아닙니다."},
        {"a reply too short for its fields", Read("1", 1), {{kCode1, {WithSum("011B12345")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received Data Size Error. Recv Size = 13, Need Size = 19"},
        {.name = "noise before STX, the reply in pieces",
         .call = Read("4", 1),
         .exchanges = {{WithSum("014C"), {"41 02 '014B'", "'07xxxx" + Sum("014B07xxxx") + "' 03"}}},
         .stores = Cells(10, {7}),
         .results = {2, 2, 1}},
        {"a reply under ten bytes is never complete", Read("4", 1), {{WithSum("014C"), {WithSum("014B0")}}},
         PROTOCOL_TIMEOUT, {}},
        {"silence", Read("4", 1), {{WithSum("014C")}}, PROTOCOL_TIMEOUT, {}},
        {"a full receive area", Read("4", 1), {{WithSum("014C"), {"02 " + Repeat('0', 2047)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The MCC 2060 data file: the first scaled group as given, the rest fixed.
std::string DataFile(const std::string& firstGroup, bool layoutA) {
    // A scaled group is four digits and a two-digit exponent: "123402" is 1234 / 100 = 12.34. The
    // first group is left to the caller so that other exponents can be tried without touching the
    // rest.
    std::string d = firstGroup;
    for (int i = 1; i < 32; ++i) d += "123402";
    // Here the scaled groups have six digits, "12345603" being 123456 / 1000 = 123.456. One
    // four-digit number and four pairs follow, giving 1, 2, 3, 4 and 5.
    d += "1234560312345603" "0001" "02030405";
    if (!layoutA) {
        for (int i = 0; i < 8; ++i) d += "987600";
        d += "123451234512345" "0009" "11121314";
    } else {
        for (int i = 0; i < 7; ++i) d += "987600";
        // Layout A has pairs 21 and 22, a character that is stored nowhere, the digit 5, one more
        // scaled group (55.55), twelve single digits, then 9, four pairs and a last digit. The x
        // shows that the skipped position is not read as a number.
        d += "2122" "x" "5" "555502" "123451234512" "0009" "11121314" "7";
    }
    return d;
}
// The values of DataFile, the first group's two given.
std::vector<StoreExpect> DataValues(V first, bool layoutA) {
    // The cell numbers must follow the order of DataFile exactly; a field added there moves every
    // later cell here.
    std::vector<StoreExpect> out = Cells(10, {first});
    auto add = [&](std::vector<StoreExpect> more) { out.insert(out.end(), more.begin(), more.end()); };
    int32_t cell = 11;
    add(Cells(cell++, {0}));
    // Each scaled group takes two cells, the value and then a 0, so the cell number advances by 2.
    // These 31 groups fill cells 12 to 73.
    for (int i = 1; i < 32; ++i, cell += 2) add(Cells(cell, {V{12, 12.34}, V{0, 0}}));
    for (int i = 0; i < 2; ++i, cell += 2) add(Cells(cell, {V{123, 123.456}, V{0, 0}}));
    add(Cells(cell, {1, 2, 3, 4, 5}));
    cell += 5;
    // The groups start at cell 83 in both layouts. Eight of them end at cell 98 in layout B and
    // seven at cell 96 in layout A, so the fields after them lie at different cells.
    const int groups = layoutA ? 7 : 8;
    for (int i = 0; i < groups; ++i, cell += 2) add(Cells(cell, {V{9876, 9876}, V{0, 0}}));
    if (!layoutA) {
        add(Cells(cell, {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 9, 11, 12, 13, 14}));
    } else {
        add(Cells(cell, {21, 22, 5}));
        cell += 3;
        add(Cells(cell, {V{55, 55.55}, V{0, 0}}));
        cell += 2;
        // The list ends at cell 119, which makes 110 values from cell 10 on; layout B ends at 118
        // with 109.
        add(Cells(cell, {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 9, 11, 12, 13, 14, 7}));
    }
    return out;
}

TEST(KdPower, MccReadsByTable) {
    const std::string b = "010" + DataFile("123402", false);
    const std::string a = "010" + DataFile("123402", true);
    // The same reply serves two rows: without the "bugFix" option exponent 1 leaves 1234 as it is,
    // with it the value becomes 123.4.
    const std::string bugfix = "010" + DataFile("123401", false);
    const std::string big = "010" + DataFile("123409", false);
    const std::string kData = Plain("010P");
    // The digit after the station names the file, 0 for the data file and 1 for the SET file, and
    // the reply must repeat it. In the SET reply "44445" is two fields, 4444 and 5.
    const Case cases[] = {
        {"SET file, layout B", Read("set", 2), {{Plain("011P"), {Plain("011" "111222333" "44445" "666666" "777777")}}},
         PROTOCOL_OK, Cells(10, {111, 222, 333, 4444, 5, 666666, 777777})},
        {"SET file, layout A, taken without a sum", Read("SET", 0),
         {{Plain("011P"), {Plain("011" "111222333" "44445" "666666" "777777" "888999")}}}, PROTOCOL_OK,
         Cells(10, {111, 222, 333, 4444, 5, 666666, 777777, 888, 999})},
        {"data file, layout B: 109 values", Read("", 2), {{kData, {WithSum(b)}}}, PROTOCOL_OK,
         DataValues(V{12, 12.34}, false)},
        {"data file, layout A: 110 values, one byte after the sum", Read("DATA", 3),
         {{kData, {Framed(a, Sum(a), "Z")}}}, PROTOCOL_OK, DataValues(V{12, 12.34}, true)},
        {"exponent 1 divides by 1", Read("", 2), {{kData, {WithSum(bugfix)}}}, PROTOCOL_OK,
         DataValues(V{1234, 1234}, false)},
        {"BUGFIX: exponent 1 divides by 10", Read("", 2), {{kData, {WithSum(bugfix)}}}, PROTOCOL_OK,
         DataValues(V{123, 123.4}, false), "", "bugFix"},
        {"exponent 9 divides by 1", Read("", 2), {{kData, {WithSum(big)}}}, PROTOCOL_OK,
         DataValues(V{1234, 1234}, false)},
        {"a data file with a wrong sum", Read("", 2), {{kData, {Framed(b, "00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recvived Data BCC Error. Read BCC = 00h, Need BCC = " + Sum(b) + "h"},
        {"a data file too short for its fields", Read("", 2), {{kData, {WithSum("0101234021234")}}},
         PROTOCOL_DRIVER_ERROR, {}},
        {"another file digit", Read("", 2), {{kData, {WithSum("011" + DataFile("123402", false))}}},
         PROTOCOL_DRIVER_ERROR, {}, kItemDiffers},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(KdPower, WritesByTable) {
    // Rows with an empty exchange list are refused before anything is sent. The item is the
    // address's hexadecimal digits read as decimal, so 0x0012 is item 12, 0x0300 is 300 and past
    // the limit, and 0x001A has no decimal reading. An MCC SET frame is station, "2", "P", item
    // and six places of value: 01 2 P 12 001234. The station goes out in hexadecimal, 0x2A as
    // "2A". A KEN meter accepts with "010B" and refuses with "011B".
    const Case cases[] = {
        {"KEN code 2: the last four digits", WriteWord(1, 0, 123456, "2", 1), {{WithSum("012C3456"),
         {WithSum("010B")}}}, PROTOCOL_OK, {}},
        {"KEN code 5: the last three", WriteWord(1, 0, 123456, "5", 1), {{WithSum("015C456"), {WithSum("010B")}}},
         PROTOCOL_OK, {}},
        {"KEN code c: the last two", WriteBit(1, 0, 1, "c", 1), {{WithSum("01CC01"), {WithSum("010B")}}},
         PROTOCOL_OK, {}},
        {"KEN reply marked AA", WriteWord(1, 0, 7, "4", 1), {{WithSum("014C07"), {Framed("010B", "AA")}}},
         PROTOCOL_OK, {}},
        {"KEN write refused by the meter", WriteWord(1, 0, 7, "4", 1), {{WithSum("014C07"), {WithSum("011B")}}},
         PROTOCOL_DRIVER_ERROR, {},
         "쓰기 명령에러. 장비가 PC 출력가능 상태인지 등을 확인한 후에 다시 출력하세요."},
        {"KEN answer too short to check", WriteWord(1, 0, 7, "4", 1), {{WithSum("014C07"), {"02 '01' 03"}}},
         PROTOCOL_DRIVER_ERROR, {}},
        {"KEN code 1 is not written", WriteWord(1, 0, 7, "1", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = 2, 3, 4, 5, 6  ....   N, O, P, Q, R."},
        {"MCC SET", WriteWord(1, 0x0012, 1234, "SET"), {{WithSum("012P12001234"), {Plain("012")}}}, PROTOCOL_OK, {}},
        {"MCC SET of a negative value goes signed in six places", WriteWord(1, 0x0012, -5, "SET"),
         {{WithSum("012P12-00005"), {Plain("012")}}}, PROTOCOL_OK, {}},
        {"MCC COMMON widens item 150", WriteWord(0x2A, 0x0150, 5, "common"), {{WithSum("2A3P150000005"),
         {Plain("2A3")}}}, PROTOCOL_OK, {}},
        {"MCC item past 255 is refused unsent", WriteWord(1, 0x0300, 5, "SET"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Item = 300, Limit = 255"},
        {"MCC item with a letter is refused unsent", WriteWord(1, 0x001A, 5, "SET"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"MCC item 10012, the whole address, is refused unsent", WriteWord(1, 0x10012, 5, "SET"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Item = 10012, Limit = 255"},
        {"MCC answer of another file", WriteWord(1, 0x0012, 1, "SET"), {{WithSum("012P12000001"), {Plain("013")}}},
         PROTOCOL_DRIVER_ERROR, {}, kItemDiffers},
        {"KEN NaN is refused unsent", WriteWord(1, 0, std::nan(""), "2", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"MCC SET +inf is refused unsent", WriteWord(1, 0x0012, HUGE_VAL, "SET"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"MCC unknown command", WriteWord(1, 0, 1, "DATA"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = SET -Data Set, COMMON -Common Data Set, TIME -Time Sync."},
        {"silence", WriteWord(1, 0x0012, 1, "SET"), {{WithSum("012P12000001")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(KdPower, TimeSyncSendsThePanelClock) {
    // The fake clock has to be in place before the write, or the frame would carry the real time
    // and differ on every run.
    plat::ScopedFakeClock clock;
    plat::LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 7;
    t.minute = 8;
    clock->SetLocalTime(t);
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "KEN-2000N Power Meter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // The script must be set before the write, which runs the whole exchange. The text is station
    // 01, "4", "P", then 2024 03 05 07 08; seconds are not sent.
    port.Device().Expect(Hex(WithSum("014P202403050708")), {Hex(Plain("014"))});
    // The value 99 appears nowhere in the expected frame: for TIME only the clock counts.
    EXPECT_EQ(driver.WriteWord(1, 0, 99, "TIME"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(KdPower, MethodRowShowsTheMachineType) {
    KitPort port;
    int m = port.AddMethod(Read("SET", 2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw draw;  // unit 9
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    const auto& calls = draw.Calls();
    // This must stop the test when it fails, because the checks below index up to calls[6].
    ASSERT_EQ(calls.size(), 7u);
    // rfind with position 0 tests for a prefix only, so the rest of the caption may change freely.
    EXPECT_EQ(calls[0].text.rfind("station,        file no,", 0), 0u);
    // The machine type 2 set by Read comes last in the row, padded to three places.
    EXPECT_EQ(calls[6].text, "  2");
    EXPECT_EQ(calls[6].x, 50 * 9);
}

}  // namespace
