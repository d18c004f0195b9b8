// PSDTech PQM through the real plug-in and the kit's scripted meter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/meters/common/tests/cells.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv085";

std::string Request(const std::string& station, const std::string& command, const std::string& data = "") {
    return "02 'MAI" + station + command + data + "CS' 03";
}
// The reply's one unexamined character is "0".
std::string Reply(const std::string& station, const std::string& data) { return "02 'PMD" + station + "0" + data + "CS' 03"; }

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Method Read(const char* type, int station = 1) { return Method().Station(station).Type(type).Buffer(10); }

// PT 2290/6 and 0110/5, CT 0100/3 and 0005/4, then the rest of the block.
const std::string kSetData = "22906011050100300054" "1" "0102030405" "123456789" "12345" "678" "111122222333334"
                             "4321" "9";
const std::vector<StoreExpect> kSetCells = Cells(10, {2290, 6, 110, 5, 100, 3, 5, 4, 1, 1, 2, 3, 4, 5, 123, 456, 789,
                                                      1234, 5, 678, 1111, 2, 2222, 3, 3333, 4, 4321, 9});
const std::string kSagRecord = "x1010203040506123456787";
const std::vector<StoreExpect> kSagCells = Cells(10, {1, 1, 2, 3, 4, 5, 6, 1234, 5678, 7}) +
                                           Cells(20, {1, 1, 2, 3, 4, 5, 6, 1234, 5678, 7}) +
                                           Cells(30, {1, 1, 2, 3, 4, 5, 6, 1234, 5678, 7});

TEST(PsdtechPqm, ReadsByTable) {
    const std::string set = Request("01", "C");
    const Case cases[] = {
        {.name = "SET: pairs and plain fields",
         .call = Read("SET"),
         .exchanges = {{set, {Reply("01", kSetData)}}},
         .stores = kSetCells,
         .results = {2, 1},
         .lineEnds = "SR"},
        {"a stray byte before STX; in pieces", Read("set"),
         {{set, {"41 " + ToHex(Hex(Reply("01", kSetData))).substr(0, 3 * 20), ToHex(Hex(Reply("01", kSetData))).substr(3 * 20)}}},
         PROTOCOL_OK, kSetCells},
        {"sag reads SAG", Read("sag"), {{Request("01", "a"), {Reply("01", kSagRecord + kSagRecord + kSagRecord)}}},
         PROTOCOL_OK, kSagCells},
        {"VHD: as many pairs as the reply holds", Read("VHD"), {{Request("01", "B"), {Reply("01", "025050001:")}}},
         PROTOCOL_OK, Cells(10, {250, 5, 1, 10})},
        {"a type outside the table reads DATA; station 10", Read("TEST", 10), {{Request("0A", "A"),
         {Reply("0A", "")}}}, PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 10, Need Size = 418"},
        {"SAG one character short: refused before any store", Read("SAG"),
         {{Request("01", "a"), {Reply("01", (kSagRecord + kSagRecord + kSagRecord).substr(1))}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 78, Need Size = 79"},
        {"not PMD", Read("VHD"), {{Request("01", "B"), {"02 'PMX010' 'CS' 03"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received PMD Code Error"},
        {"pmd in lower case, cs too", Read("VHD"), {{Request("01", "B"), {"02 'pmd010' 'cs' 03"}}}, PROTOCOL_OK, {}},
        {"another station", Read("VHD"), {{Request("01", "B"), {Reply("02", "")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station Code Error. Need= 01, Received= 02"},
        {"no CS", Read("VHD"), {{Request("01", "B"), {"02 'PMD010' 'CX' 03"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Check Sum ( CS ) Code Error"},
        {"ETX inside the first ten bytes does not end the reply", Read("VHD"),
         {{Request("01", "B"), {"02 'PMD01' 03 'XCS' 03"}}}, PROTOCOL_OK, {}},
        {"silence", Read("VHD"), {{Request("01", "B")}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Read("VHD"), {{Request("01", "B"), {"02 " + Repeat('0', 2999)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
        {"station 256 has no field: refused unsent", Read("VHD", 256), {}, PROTOCOL_BAD_STATION, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// 62 pairs (mantissa i, exponent "7", the first one 00250 and ":"), two six-digit pairs, the
// flags and five two-digit fields.
std::string DataBlock() {
    std::string d = "00250:";
    for (int i = 1; i < 62; ++i) {
        char pair[8];
        std::snprintf(pair, sizeof pair, "%05d7", i);
        d += pair;
    }
    return d + "0001231" + "0004568" + "10000001" + "YNNY" + "0102030405";
}

TEST(PsdtechPqm, DataBlockPlainAndScaled) {
    for (const char* option : {"", "1"}) {
        const bool scaled = option[0] == '1';
        plat::ScopedFakeClock clock;
        KitPort port;
        const int m = port.AddMethod(Read("DATA"));
        DriverUnderTest driver(kPlugin, port, {.optionText = option});
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(Request("01", "A")), std::vector<Bytes>{Hex(Reply("01", DataBlock()))});
        EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK) << option;
        EXPECT_EQ(port.Stores().size(), 135u * 3) << option;
        EXPECT_EQ(port.Word(10), 250);
        EXPECT_EQ(port.Float(10), scaled ? 25000000.0f : 250.0f);  // ":" scales by 100000
        EXPECT_EQ(port.Word(11), 10);
        EXPECT_EQ(port.Float(12), scaled ? 100.0f : 1.0f);
        EXPECT_EQ(port.Dword(134), 123u);
        EXPECT_EQ(port.Float(134), scaled ? 0.0f : 123.0f);  // exponent 1 of the second table
        EXPECT_EQ(port.Float(136), 456.0f);  // exponent 8: factor 1
        EXPECT_EQ(port.Word(138), 129);  // 1, 0, 0, 0, 0, 0, 0, 1
        EXPECT_EQ(port.Word(139), 9);    // Y, N, N, Y
        EXPECT_EQ(port.Word(144), 5);
    }
}

TEST(PsdtechPqm, ScaledPair) {
    RunCase(kPlugin, {"00250 and 7: FLOAT 25000, WORD and DWORD 250", Read("VHD"),
                      {{Request("01", "B"), {Reply("01", "02507")}}}, PROTOCOL_OK,
                      {{DATA_TYPE_WORD, 10, 250}, {DATA_TYPE_DWORD, 10, 250}, {DATA_TYPE_FLOAT, 10, 25000},
                       {DATA_TYPE_WORD, 11, 7}, {DATA_TYPE_DWORD, 11, 7}, {DATA_TYPE_FLOAT, 11, 7}},
                      "", "1"});
}

const char* kCommands = "Write Command Error. \nCommand = ID,PT,CT : ID, PT, CT Setting, MODE : Connection Mode, "
                        "\nTIME : Date/Time, TRANS : 변압기 종류, RESET : 전력 Clear.";

TEST(PsdtechPqm, WritesByTable) {
    const std::string settings = Request("01", "C");
    const std::string settingsReply = Reply("01", kSetData);
    const std::string ok = Reply("01", "");
    const Case cases[] = {
        {"ID 300 sends 2C", WriteWord(1, 0, 300, "ID"), {{Request("01", "D", "2C"), {ok}}}, PROTOCOL_OK, {}},
        {"PT address 1: the settings read, one part changed", WriteWord(1, 1, 3, "PT"),
         {{settings, {settingsReply}}, {Request("01", "E", "2290301105"), {ok}}}, PROTOCOL_OK, {}},
        {"CT address 2: a ratio modulo 10000", WriteWord(1, 2, 12345, "ct"),
         {{settings, {settingsReply}}, {Request("01", "F", "0100323454"), {ok}}}, PROTOCOL_OK, {}},
        {"PT address 4: refused after the settings read", WriteWord(1, 4, 3, "PT"), {{settings, {settingsReply}}},
         PROTOCOL_DRIVER_ERROR, {},
         "PT Setting Address Error. Address 0 ~ 1 : PT 1 차측 Ratio, 지수, Address 2 ~ 3 : PT 2 차측 Ratio, 지수."},
        {"CT address 5", WriteWord(1, 5, 3, "CT"), {{settings, {settingsReply}}}, PROTOCOL_DRIVER_ERROR, {},
         "CT Setting Address Error. Address 0 ~ 1 : CT 1 차측 Ratio, 지수, Address 2 ~ 3 : CT 2 차측 Ratio, 지수."},
        {"PT address above FFFFh is refused unsent, not cut to address 1", WriteWord(1, 0x10001, 3, "PT"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Write Address = 65537, Limit = 65535"},
        {"MODE names no part: its address plays no part", WriteWord(1, 0x10001, 13, "MODE"),
         {{Request("01", "G", "3"), {ok}}}, PROTOCOL_OK, {}},
        {"a failed settings read ends the write", WriteWord(1, 1, 3, "PT"), {{settings, {Reply("02", kSetData)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Code Error. Need= 01, Received= 02"},
        {"a settings answer too short for the ratios", WriteWord(1, 1, 3, "PT"), {{settings, {Reply("01", "2290")}}},
         PROTOCOL_REPLY_REJECTED, {}},
        {"MODE: one digit", WriteWord(1, 0, 13, "MODE"), {{Request("01", "G", "3"), {ok}}}, PROTOCOL_OK, {}},
        {"RESET by a bit write", WriteBit(1, 0, 1, "reset"), {{Request("01", "V", "1"), {ok}}}, PROTOCOL_OK, {}},
        {"TRANS", WriteWord(1, 0, 2, "TRANS"), {{Request("01", "R", "2"), {ok}}}, PROTOCOL_OK, {}},
        {"SAG as a write: the request, nothing stored", WriteWord(1, 0, 2, "SAG"), {{Request("01", "a"), {ok}}},
         PROTOCOL_OK, {}},
        {"a refused answer", WriteWord(1, 0, 2, "MODE"), {{Request("01", "G", "2"), {Reply("07", "")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Code Error. Need= 01, Received= 07"},
        {"silence", WriteWord(1, 0, 2, "MODE"), {{Request("01", "G", "2")}}, PROTOCOL_TIMEOUT, {}},
        {"ID NaN is refused unsent", WriteWord(1, 0, std::nan(""), "ID"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"PT +inf is refused before the settings read", WriteWord(1, 1, HUGE_VAL, "PT"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"STOP is refused unsent", WriteWord(1, 0, 2, "STOP"), {}, PROTOCOL_DRIVER_ERROR, {}, kCommands},
        {"a station past 255 is refused unsent", WriteWord(300, 0, 2, "MODE"), {}, PROTOCOL_BAD_STATION, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PsdtechPqm, TimeAndMethodList) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({.year = 2010, .month = 1, .day = 21, .hour = 5, .minute = 56, .second = 7});
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("VHD").Start(0x1F, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "PSDTech PQM");
    EXPECT_EQ(driver.MinorVersion(), 7);
    port.Device().Expect(Hex(Request("02", "H", "1001210556")), std::vector<Bytes>{Hex(Reply("02", ""))});
    EXPECT_EQ(driver.WriteWord(2, 0, 99, "TIME"), PROTOCOL_OK);

    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    ASSERT_EQ(draw.Calls().size(), 6u);
    EXPECT_EQ(draw.Calls()[0].text, "station,        type,       address,    buf address, read size (PSDTech PQM)");
    EXPECT_EQ(draw.Calls()[3].text, " 1Fh");
}

}  // namespace
