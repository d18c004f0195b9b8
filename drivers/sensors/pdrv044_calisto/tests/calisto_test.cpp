// CALISTO (pdrv044): requests with and without the station header, the answer's start, station,
// command echo and decimal CRC, tagged fields into numeric and STRING cells, dates and times,
// device errors, the record navigation with its status cell, and writes with and without a value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv044";

// CRC-16/CCITT-FALSE computed plainly, bit by bit.
uint16_t CcittFalse(const std::string& text) {
    unsigned crc = 0xFFFF;
    for (unsigned char b : text) {
        crc ^= unsigned{b} << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return static_cast<uint16_t>(crc);
}

std::string Line(const std::string& text) { return "'" + text + "' 0D 0A"; }
// An answer's text with its CRC field: the decimal CRC of every byte before "CRC:".
std::string Signed(const std::string& text, int crcDelta = 0) {
    return text + "CRC:" + std::to_string((CcittFalse(text) + crcDelta) & 0xFFFF);
}
std::string Answer(const std::string& text, int crcDelta = 0) { return Line(Signed(text, crcDelta)); }

// Cells filled in the order the driver fills them.
struct Stores {
    std::vector<StoreExpect> list;
    Stores& N(int32_t a, double v) {
        for (auto& s : WordDwordFloat(a, v)) list.push_back(s);
        return *this;
    }
    Stores& T(int32_t a, const char* text) {
        list.push_back({DATA_TYPE_STRING, a, 0, text});
        return *this;
    }
    operator std::vector<StoreExpect>() const { return list; }
};

TEST(Pdrv044, CrcKnownAnswer) { EXPECT_EQ(CcittFalse("123456789"), 0x29B1); }

TEST(Pdrv044, Reads) {
    const Method sts = Method().Station(1).Type("STS").Buffer(10);
    const std::string stsRequest = Line("#/01/STS");
    const Case cases[] = {
        {.name = "tagged fields: a code cell for WRS under STS",
         .call = sts,
         .exchanges = {{stsRequest, {Answer("A/01/STS;H2PPM:12.5;WRS:3.2;")}}},
         .stores = Stores().T(10, "A/01/STS").N(10, 12.5).T(11, "H2PPM").T(12, "12.5").N(11, 1).N(12, 3.2)
                       .T(13, "WRS").T(14, "3.2"),
         .results = {2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"without the header: no station, no CRC", sts, {{Line("STS"), {Line("STS;OTT:4;H2CT:7")}}}, PROTOCOL_OK,
         Stores().T(10, "STS").N(10, 2).N(11, 4).T(11, "OTT").T(12, "4").N(12, 7).T(13, "H2CT").T(14, "7"), {}, "0"},
        {"without the header, a last ';' before CR LF ends the fields", sts, {{Line("STS"), {Line("STS;HA1:4;")}}},
         PROTOCOL_OK, Stores().T(10, "STS").N(10, 4).T(11, "HA1").T(12, "4"), {}, "0"},
        {"WWC under another command: the number only", Method().Station(1).Type("H2"),
         {{Line("#/01/H2"), {Answer("A/01/H2;WWC:5;")}}}, PROTOCOL_OK,
         Stores().T(0, "A/01/H2").N(0, 5).T(1, "WWC").T(2, "5")},
        {"error words in hexadecimal; a tag without value", sts,
         {{stsRequest, {Answer("A/01/STS;ERR:00A1;err:zz;HA1;")}}}, PROTOCOL_OK,
         Stores().T(10, "A/01/STS").N(10, 161).T(11, "ERR").T(12, "00A1").N(11, 0).T(13, "err").T(14, "zz")
             .N(12, 0).T(15, "HA1")},
        {"a date and a time field", sts, {{stsRequest, {Answer("A/01/STS;DATE:2023/05/17;TIME:12:30:45;Date:23;")}}},
         PROTOCOL_OK,
         Stores().T(10, "A/01/STS").N(10, 2023).N(11, 5).N(12, 17).T(11, "DATE").T(12, "2023/05/17").N(13, 12)
             .N(14, 30).N(15, 45).T(13, "TIME").T(14, "12:30:45").T(15, "Date").T(16, "23")},
        {"the record-count state after its tag", sts, {{stsRequest, {Answer("A/01/STS;NBRC:Dual;")}}}, PROTOCOL_OK,
         Stores().T(10, "A/01/STS").N(10, 1).T(11, "NBRC").T(12, "Dual")},
        {"DATE", Method().Station(2).Type("date").Buffer(4), {{Line("#/02/date"), {Answer("A/02/DATE;2024/02/29;")}}},
         PROTOCOL_OK, Stores().T(4, "A/02/DATE").N(4, 2024).N(5, 2).N(6, 29).T(5, "2024/02/29")},
        {"TIME", Method().Station(2).Type("TIME"), {{Line("#/02/TIME"), {Answer("A/02/TIME;08:09:10;")}}},
         PROTOCOL_OK, Stores().T(0, "A/02/TIME").N(0, 8).N(1, 9).N(2, 10).T(1, "08:09:10")},
        {"a device error in place of the date", Method().Station(2).Type("DATE"),
         {{Line("#/02/DATE"), {Answer("A/02/DATE;#02;")}}}, PROTOCOL_DRIVER_ERROR, Stores().T(0, "A/02/DATE"),
         "Command Not Accessible. Code = 2"},
        {"an unknown device error", Method().Station(2).Type("TIME"), {{Line("#/02/TIME"), {Answer("A/02/TIME;#17;")}}},
         PROTOCOL_DRIVER_ERROR, Stores().T(0, "A/02/TIME"), "Error Command Code Received. Code = 17"},
        {"another start code", sts, {{stsRequest, {Answer("B/01/STS;")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Start Code Error. Recv Start Code = B/, Need Code = A/"},
        {"another station", sts, {{stsRequest, {Answer("a/02/STS;")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Start Station Error. Recv Station = 02, Need Station = 01"},
        {"another command echoed", sts, {{stsRequest, {Answer("A/01/DATE;")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Read Data Type Error. Recv Data Type = DAT, Need Data Type = STS"},
        {"no CRC field", sts, {{stsRequest, {Line("A/01/STS;H2PPM:1")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Code Does Not Exist CRC Code."},
        {"a CRC of six digits", sts, {{stsRequest, {Line("A/01/STS;CRC:123456")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Code Does Not Exist CRC Code."},
        {"a CRC field beyond 16 bits is read by the low 16 bits of its whole number: 1e10 is 58368", sts,
         {{stsRequest, {Line("A/01/STS;CRC:1e10")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received CRC Error. Recv CRC = 58368, Need CRC = " + std::to_string(CcittFalse("A/01/STS;"))},
        {"a wrong CRC", sts, {{stsRequest, {Answer("A/01/STS;", 1)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received CRC Error. Recv CRC = " + std::to_string(CcittFalse("A/01/STS;") + 1) +
             ", Need CRC = " + std::to_string(CcittFalse("A/01/STS;"))},
        {"a station the header cannot carry is refused unsent", Method().Station(120).Type("STS"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Station Number Error. Station = 120, Need Station = 0 ~ 99"},
        {"a tab in the command word goes out as typed", Method().Station(2).Type("date\t").Buffer(4),
         {{"'#/02/date' 09 0D 0A", {Answer("A/02/DATE;2024/02/29;")}}}, PROTOCOL_OK,
         Stores().T(4, "A/02/DATE").N(4, 2024).N(5, 2).N(6, 29).T(5, "2024/02/29")},
        {"a CR in the command word would split the line: refused unsent", Method().Station(1).Type("ST\rS"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Command Word Error. A line end (0Dh) cannot be sent inside a command."},
        {"an LF too", Method().Station(1).Type("STS\n"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Command Word Error. A line end (0Ah) cannot be sent inside a command."},
        {.name = "an answer in pieces",
         .call = sts,
         .exchanges = {{stsRequest, {"'A/01/ST'", Line(Signed("A/01/STS;HA2:1;").substr(7))}}},
         .stores = Stores().T(10, "A/01/STS").N(10, 1).T(11, "HA2").T(12, "1"),
         .results = {2, 2, 1}},
        {"silence", sts, {{stsRequest}}, PROTOCOL_TIMEOUT, {}},
        {"5000 bytes without CR LF", sts, {{stsRequest, {Repeat('1', 5000)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv044, RecordNavigation) {
    const Method next = Method().Station(1).Type("NEXT").Buffer(20);
    const std::string request = Line("#/01/NEXT");
    const Case cases[] = {
        {"two records up to the bottom of the store", next,
         {{request, {Answer("A/01/NEXT;20230517;123045;Normal;5.5;;20230518;0102;Test;BOF;")}}}, PROTOCOL_OK,
         Stores().N(20, 32768).N(20, 0).T(20, "A/01/NEXT").T(21, "20230517").N(21, 2023).N(22, 5).N(23, 17)
             .T(22, "123045").N(24, 12).N(25, 30).N(26, 45).T(23, "Normal").N(27, 0).T(24, "5.5").N(28, 5.5)
             .T(25, "").T(26, "20230518").N(29, 2023).N(30, 5).N(31, 18).T(27, "0102").T(28, "Test").N(35, 3)
             .T(29, "BOF").N(20, 5)},
        {"the top of the store", Method().Station(1).Type("TOP").Buffer(20),
         {{Line("#/01/TOP"), {Answer("A/01/TOP;TOF;")}}}, PROTOCOL_OK,
         Stores().N(20, 32768).N(20, 0).T(20, "A/01/TOP").T(21, "TOF").N(20, 3)},
        {"a device error in a record: the values before it stay", next,
         {{request, {Answer("A/01/NEXT;20230517;123045;#03;Full;")}}}, PROTOCOL_DRIVER_ERROR,
         Stores().N(20, 32768).N(20, 0).T(20, "A/01/NEXT").T(21, "20230517").N(21, 2023).N(22, 5).N(23, 17)
             .T(22, "123045").N(24, 12).N(25, 30).N(26, 45).T(23, "#03").T(24, "Full").N(27, 1),
         "Parameter Error. Code = 3"},
        {"silence leaves the failed status", next, {{request}}, PROTOCOL_TIMEOUT,
         Stores().N(20, 32768).N(20, 1)},
        {"a rejected answer too", next, {{request, {Answer("A/01/NEXT;", 1)}}}, PROTOCOL_DRIVER_ERROR,
         Stores().N(20, 32768).N(20, 1)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv044, Writes) {
    const Case cases[] = {
        {"WPPM with its value; the answer at the typed address", WriteWord(3, 0x0010, 2.5, "WPPM", 1),
         {{Line("#/03/WPPM 2.500000"), {Answer("A/03/WPPM;WPPM:2.5;")}}}, PROTOCOL_OK,
         Stores().T(10, "A/03/WPPM").N(10, 2.5).T(11, "WPPM").T(12, "2.5")},
        {"Extra number 0 sends no value", WriteWord(3, 0, 2.5, "WPPM", 0), {{Line("#/03/WPPM"), {Answer("A/03/WPPM;")}}},
         PROTOCOL_OK, Stores().T(0, "A/03/WPPM")},
        {"other commands carry a whole number", WriteWord(1, 0, -3.7, "HA1", 1),
         {{Line("#/01/HA1 -3"), {Answer("A/01/HA1;")}}}, PROTOCOL_OK, Stores().T(0, "A/01/HA1")},
        {"a bit write", WriteBit(1, 0, 1, "OTT", 1), {{Line("#/01/OTT 1"), {Answer("A/01/OTT;")}}}, PROTOCOL_OK,
         Stores().T(0, "A/01/OTT")},
        {"a WPPM value that is no number is refused unsent", WriteWord(3, 0x0010, std::nan(""), "WPPM", 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"a whole-number value of -inf too", WriteWord(1, 0, -HUGE_VAL, "HA1", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"a navigation write that gets no answer", WriteWord(1, 0x0005, 0, "TOP"), {{Line("#/01/TOP")}},
         PROTOCOL_TIMEOUT, Stores().N(5, 32768).N(5, 1)},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x00A1, 0, "STS"), {}, PROTOCOL_BAD_ADDRESS,
         {}},
        {.name = "the whole address turned around: 10005h stores from cell 10005",
         .call = WriteWord(1, 0x10005, 0, "STS"),
         .exchanges = {{Line("#/01/STS"), {Answer("A/01/STS;HA1:7;")}}},
         .result = PROTOCOL_OK,
         .stores = Stores().T(10005, "A/01/STS").N(10005, 7).T(10006, "HA1").T(10007, "7"),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000, .strings = 20000}},
        {"a command too long for the transmit area is refused unsent", WriteWord(1, 0, 0, std::string(260, 'X')), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Request Length = 267, Limit = 256"},
        {"a line feed in the command is refused unsent", WriteWord(1, 0, 0, "WPPM\n5"), {}, PROTOCOL_DRIVER_ERROR,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv044, LoadsAsTheBaseGenerationAndDrawsOneLine) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("STS").Start(0x12, true).Buffer(3).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CALISTO");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station,  type,  address,  buf address,  read size (CALISTO)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const int units[] = {2, 8, 14, 22, 32};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
    EXPECT_EQ(row.Calls()[2].text, " 12h");
}

}  // namespace
