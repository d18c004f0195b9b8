// ODA Ex series reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv168";

// A field as stored: the number (WORD, DWORD, FLOAT) and the text (STRING) at one cell.
std::vector<StoreExpect> Field(int32_t cell, double number, const char* text) {
    std::vector<StoreExpect> out = WordDwordFloat(cell, number);
    out.push_back({DATA_TYPE_STRING, cell, 0, text});
    return out;
}

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<StoreExpect> ManyFields(int n) {
    std::vector<StoreExpect> out;
    for (int i = 0; i < n; ++i) out = out + Field(i, i, std::to_string(i).c_str());
    return out;
}

std::string ManyFieldsLine(int n) {
    std::string line;
    for (int i = 0; i < n; ++i) line += (i ? "," : "") + std::to_string(i);
    return "'" + line + "' 0A";
}

TEST(OdaEx, ReadsByTable) {
    const Case cases[] = {
        {"no option: lines end with LF", Method().Type("VOLT?").Buffer(3), {{"'VOLT?' 0A", {"'+1.250E+01' 0A"}}},
         PROTOCOL_OK, Field(3, 12.5, "+1.250E+01")},
        {"an empty type text reads VOLT?", Method().Type("").Buffer(0), {{"'VOLT?' 0A", {"'5' 0A"}}}, PROTOCOL_OK,
         Field(0, 5, "5")},
        {"mode 2: two numbers and CR LF", Method().Type("APPL?").Buffer(0),
         {{"'APPL?' 0D 0A", {"'+5.000000E+00,+1.500000E+00' 0D 0A"}}}, PROTOCOL_OK,
         Field(0, 5, "+5.000000E+00") + Field(1, 1.5, "+1.500000E+00"), "", "2"},
        {"mode 1: CR", Method().Type("CURR?").Buffer(0), {{"'CURR?' 0D", {"'0.5' 0D"}}}, PROTOCOL_OK,
         Field(0, 0.5, "0.5"), "", "1"},
        {"mode 2: a line of exactly CR LF stores nothing", Method().Type("VOLT?").Buffer(0),
         {{"'VOLT?' 0D 0A", {"0D 0A"}}}, PROTOCOL_OK, {}, "", "2"},
        {"keyword answers in either case", Method().Type("flow?").Buffer(0), {{"'flow?' 0A", {"'cc,CV' 0A"}}},
         PROTOCOL_OK, Field(0, 1, "cc") + Field(1, 0, "CV")},
        {"SAFETY to FACT:LAST-STA?", Method().Type("FACT:LAST-STA?").Buffer(0),
         {{"'FACT:LAST-STA?' 0A", {"'SAFETY' 0A"}}}, PROTOCOL_OK, Field(0, 1, "SAFETY")},
        {"a field without a number stores 0 and its text", Method().Type("SYST:ERR?").Buffer(0),
         {{"'SYST:ERR?' 0A", {"'no error' 0A"}}}, PROTOCOL_OK, Field(0, 0, "no error")},
        {"101 fields store the first 100", Method().Type("X?").Buffer(0), {{"'X?' 0A", {ManyFieldsLine(101)}}},
         PROTOCOL_OK, ManyFields(100)},
        {"MULTI: ODA and the station as one byte", Method().Station(16).Type("VOLT?").Buffer(0),
         {{"'ODA' 10 'VOLT?' 0A", {"'1' 0A"}}}, PROTOCOL_OK, Field(0, 1, "1"), "", "0,MULTI"},
        {"MULTI: station 272 goes out as its low 8 bits, 10h", Method().Station(272).Type("VOLT?").Buffer(0),
         {{"'ODA' 10 'VOLT?' 0A", {"'1' 0A"}}}, PROTOCOL_OK, Field(0, 1, "1"), "", "0,MULTI"},
        // The station byte is inside the line: LF or CR there would split it into two commands.
        {"MULTI: station 10 (LF) is refused unsent", Method().Station(10).Type("VOLT?").Buffer(0), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Error. Station = 10: its byte 0Ah is a line end and would split the line.",
         "0,MULTI"},
        {"MULTI: station 269 (low byte CR) is refused unsent", Method().Station(269).Type("VOLT?").Buffer(0), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Error. Station = 269: its byte 0Dh is a line end and would split the line.",
         "2,MULTI"},
        {"without MULTI station 10 sends no station byte", Method().Station(10).Type("VOLT?").Buffer(0),
         {{"'VOLT?' 0A", {"'1' 0A"}}}, PROTOCOL_OK, Field(0, 1, "1")},
        {"multi in lower case leaves multi-drop off", Method().Station(16).Type("VOLT?").Buffer(0),
         {{"'VOLT?' 0A", {"'1' 0A"}}}, PROTOCOL_OK, Field(0, 1, "1"), "", "0,multi"},
        {"a NAK", Method().Type("VOLT?"), {{"'VOLT?' 0A", {"15 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NAK Code from ODA DC-Power Supply Ex Series. Error Code = NAK(15h)"},
        {"a bare line end", Method().Type("VOLT?"), {{"'VOLT?' 0A", {"0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 1, Need Size >= 2"},
        {.name = "an answer in pieces",
         .call = Method().Type("VOLT?").Buffer(0),
         .exchanges = {{"'VOLT?' 0A", {"'12'", "'34' 0A"}}},
         .stores = Field(0, 1234, "1234"),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"silence", Method().Type("VOLT?"), {{"'VOLT?' 0A"}}, PROTOCOL_TIMEOUT, {}},
        {"no line end in 1024 bytes", Method().Type("VOLT?"), {{"'VOLT?' 0A", {Repeat('1', 1024)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(OdaEx, WritesByTable) {
    const Case cases[] = {
        {"a command returns once sent", WriteWord(1, 0, 0, "OUTP ON"), {{"'OUTP ON' 0A"}}, PROTOCOL_OK, {}},
        {"the wait option takes one line and looks no further", WriteWord(1, 0, 0, "OUTP ON"),
         {{"'OUTP ON' 0D 0A", {"15 0D 0A"}}}, PROTOCOL_OK, {}, "", "2,X,1"},
        {"a wait field without the second field is not read", WriteWord(1, 0, 0, "OUTP ON"), {{"'OUTP ON' 0A"}},
         PROTOCOL_OK, {}, "", "0"},
        {"a query stores at the tag's decimal digits", WriteWord(1, 0x0010, 0, "VOLT?"), {{"'VOLT?' 0A", {"'3.5' 0A"}}},
         PROTOCOL_OK, Field(10, 3.5, "3.5")},
        {"a query in multi-drop to station 16", WriteBit(16, 0x0002, 1, "CURR?"),
         {{"'ODA' 10 'CURR?' 0A", {"'1' 0A"}}}, PROTOCOL_OK, Field(2, 1, "1"), "", "0,MULTI"},
        {"MULTI: a write to station 272 goes out as its low 8 bits, 10h", WriteWord(272, 0, 0, "OUTP ON"),
         {{"'ODA' 10 'OUTP ON' 0A"}}, PROTOCOL_OK, {}, "", "0,MULTI"},
        {"MULTI: a write to station 13 (CR) is refused unsent", WriteWord(13, 0, 0, "OUTP ON"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Error. Station = 13: its byte 0Dh is a line end and would split the line.",
         "0,MULTI"},
        {"a tab and ESC go out as typed; only CR and LF split a line", WriteWord(1, 0, 0, "SYST:TEXT\t\x1b[1m"),
         {{"'SYST:TEXT' 09 1B '[1m' 0A"}}, PROTOCOL_OK, {}},
        {"a query answered by NAK", WriteWord(1, 0, 0, "VOLT?"), {{"'VOLT?' 0A", {"15 0A"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received NAK Code from ODA DC-Power Supply Ex Series. Error Code = NAK(15h)"},
        {"a query unanswered", WriteWord(1, 0, 0, "VOLT?"), {{"'VOLT?' 0A"}}, PROTOCOL_TIMEOUT, {}},
        {"an empty command", WriteWord(1, 0, 0, ""), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = APPLy?, VOLT?, VOLT:STEP?, VOLT:OVP?, VOLT:OVP:TRIP?, ...."},
        {"a command with a line end inside is refused unsent", WriteWord(1, 0, 0, "VOLT 5\nOUTP ON"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Command Input Error. A command is one line without CR or LF."},
        {"a query to a tag with a letter is refused unsent", WriteWord(1, 0x001A, 0, "VOLT?"), {}, PROTOCOL_BAD_ADDRESS,
         {}},
        {"a query to a tag above FFFFh stores at 10010, not 10", WriteWord(1, 0x10010, 0, "VOLT?"),
         {{"'VOLT?' 0A", {"'3.5' 0A"}}}, PROTOCOL_OK, Field(10010, 3.5, "3.5")},
        {"a command longer than the send area is refused unsent", WriteWord(1, 0, 0, std::string(300, 'V')), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Command Length = 300, Limit = 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(OdaEx, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(2).Type("VOLT?").Start(0x1F, true).Buffer(4).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ODA DC-Power Supply Ex Series");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // Cells counted in average character widths plus the leading: 10 + 2 = 12 here.
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 10;
    RecordingDraw title(metrics);
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(ODA DC-Power Supply Ex Series)");
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 15 + 12 + 12) * 12);
    RecordingDraw row(metrics);
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 12);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
