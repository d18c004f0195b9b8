// E364xA series reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv148";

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

TEST(E364xa, ReadsByTable) {
    std::vector<StoreExpect> hundred;
    std::string line;
    for (int i = 0; i < 101; ++i) {
        if (i < 100) hundred = hundred + Field(i, i, std::to_string(i).c_str());
        line += (i ? "," : "") + std::to_string(i);
    }
    const Case cases[] = {
        {"no option: lines end with CR LF, two numbers in exponent form", Method().Type("APPLy?").Buffer(4),
         {{"'APPLy?' 0D 0A", {"'+5.000000E+00,+1.500000E+00' 0D 0A"}}}, PROTOCOL_OK,
         Field(4, 5, "+5.000000E+00") + Field(5, 1.5, "+1.500000E+00")},
        {"an empty type text reads VOLT?", Method().Type("").Buffer(0), {{"'VOLT?' 0D 0A", {"'12.7' 0D 0A"}}},
         PROTOCOL_OK, Field(0, 12.7, "12.7")},
        {"the station is not sent", Method().Station(7).Type("CURR?").Buffer(0), {{"'CURR?' 0D 0A", {"'0.5' 0D 0A"}}},
         PROTOCOL_OK, Field(0, 0.5, "0.5")},
        {"mode 1: CR", Method().Type("CURR?").Buffer(0), {{"'CURR?' 0D", {"'0.5' 0D"}}}, PROTOCOL_OK,
         Field(0, 0.5, "0.5"), "", "1"},
        {"a mode past 2 means LF", Method().Type("CURR?").Buffer(0), {{"'CURR?' 0A", {"'2' 0A"}}}, PROTOCOL_OK,
         Field(0, 2, "2"), "", "3"},
        {"a line of exactly CR LF passes and stores nothing", Method().Type("VOLT?").Buffer(0),
         {{"'VOLT?' 0D 0A", {"0D 0A"}}}, PROTOCOL_OK, {}},
        {"keyword answers in either case", Method().Type("flow?").Buffer(0), {{"'flow?' 0D 0A", {"'cc,CV' 0D 0A"}}},
         PROTOCOL_OK, Field(0, 1, "cc") + Field(1, 0, "CV")},
        {"SAFETY to FACT:LAST-STA?, N to POL?", Method().Type("FACT:LAST-STA?").Buffer(0),
         {{"'FACT:LAST-STA?' 0D 0A", {"'safety' 0D 0A"}}}, PROTOCOL_OK, Field(0, 1, "safety")},
        {"a field without a number stores 0 and its text", Method().Type("SYST:ERR?").Buffer(0),
         {{"'SYST:ERR?' 0D 0A", {"'none' 0D 0A"}}}, PROTOCOL_OK, Field(0, 0, "none")},
        {"101 fields store the first 100", Method().Type("X?").Buffer(0), {{"'X?' 0D 0A", {"'" + line + "' 0D 0A"}}},
         PROTOCOL_OK, hundred},
        {"a NAK", Method().Type("VOLT?"), {{"'VOLT?' 0D 0A", {"15 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NAK Code from ODA DC-Power Supply Ex Series. Error Code = NAK(15h)"},
        {"a bare LF in mode 0", Method().Type("VOLT?"), {{"'VOLT?' 0A", {"0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 1, Need Size >= 2", "0"},
        {.name = "an answer in pieces, CR and LF apart",
         .call = Method().Type("VOLT?").Buffer(0),
         .exchanges = {{"'VOLT?' 0D 0A", {"'12' 0D", "0A"}}},
         .stores = Field(0, 12, "12"),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"silence", Method().Type("VOLT?"), {{"'VOLT?' 0D 0A"}}, PROTOCOL_TIMEOUT, {}},
        {"no line end in 1024 bytes", Method().Type("VOLT?"), {{"'VOLT?' 0D 0A", {Repeat('1', 1024)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(E364xa, WritesByTable) {
    const Case cases[] = {
        {"a command returns once sent", WriteWord(1, 0, 0, "OUTP ON"), {{"'OUTP ON' 0D 0A"}}, PROTOCOL_OK, {}},
        {"the wait option takes one line and looks no further", WriteWord(1, 0, 0, "OUTP ON"),
         {{"'OUTP ON' 0D 0A", {"15 0D 0A"}}}, PROTOCOL_OK, {}, "", "2,1"},
        {"the wait option: silence", WriteWord(1, 0, 0, "OUTP ON"), {{"'OUTP ON' 0D 0A"}}, PROTOCOL_TIMEOUT, {}, "",
         "2,1"},
        {"a query stores at the tag's decimal digits", WriteWord(1, 0x0010, 0, "VOLT?"),
         {{"'VOLT?' 0D 0A", {"'3.5' 0D 0A"}}}, PROTOCOL_OK, Field(10, 3.5, "3.5")},
        {"a bit write sends its command as well", WriteBit(1, 0x0002, 1, "CURR?"),
         {{"'CURR?' 0D 0A", {"'1,2' 0D 0A"}}}, PROTOCOL_OK, Field(2, 1, "1") + Field(3, 2, "2")},
        {"a query answered by NAK", WriteWord(1, 0, 0, "VOLT?"), {{"'VOLT?' 0D 0A", {"15 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received NAK Code from ODA DC-Power Supply Ex Series. Error Code = NAK(15h)"},
        {"a query unanswered", WriteWord(1, 0, 0, "VOLT?"), {{"'VOLT?' 0D 0A"}}, PROTOCOL_TIMEOUT, {}},
        {"an empty command", WriteWord(1, 0, 0, ""), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = APPLy?, VOLT?, VOLT:STEP?, VOLT:OVP?, VOLT:OVP:TRIP?, ...."},
        {"a command with a line end inside is refused unsent", WriteWord(1, 0, 0, "VOLT 5\r\nOUTP ON"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Command Input Error. A command is one line without CR or LF."},
        {"a lone CR inside is refused unsent too", WriteWord(1, 0, 0, "VOLT 5\rOUTP ON"), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Write Command Input Error. A command is one line without CR or LF."},
        {"a tab and ESC go out as typed", WriteWord(1, 0, 0, "DISP:TEXT\t\x1b'HI'"),
         {{"'DISP:TEXT' 09 1B 27 'HI' 27 0D 0A"}}, PROTOCOL_OK, {}},
        {"a query to a tag with a letter is refused unsent", WriteWord(1, 0x001A, 0, "VOLT?"), {}, PROTOCOL_BAD_ADDRESS,
         {}},
        {"a query to a tag above FFFFh stores at 10010, not 10", WriteWord(1, 0x10010, 0, "VOLT?"),
         {{"'VOLT?' 0D 0A", {"'3.5' 0D 0A"}}}, PROTOCOL_OK, Field(10010, 3.5, "3.5")},
        {"a query whose cell lies past 65535 is refused unsent", WriteWord(1, 0x70000, 0, "VOLT?"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Write Address = 70000, Limit = 65535"},
        {"a command longer than the send area is refused unsent", WriteWord(1, 0, 0, std::string(300, 'V')), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Command Length = 300, Limit = 254"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(E364xa, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(3).Type("VOLT?").Start(0x1F, true).Buffer(4).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "E364xA Series DC-Power Supply");
    EXPECT_EQ(driver.MinorVersion(), 9);
    // The cells count average character widths plus the leading: 10 + 2 = 12 here, where half
    // the height plus the leading would give 9.
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 10;
    RecordingDraw title(metrics);
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Station,");
    EXPECT_EQ(title.Calls()[1].rect.left - title.Calls()[0].rect.left, 15 * 12);
    EXPECT_EQ(title.Calls()[2].rect.left - title.Calls()[1].rect.left, 17 * 12);
    EXPECT_EQ(title.Calls()[4].text, "read Size(E364xA Series DC-Power Supply)");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    RecordingDraw row(metrics);
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "VOLT?");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[2].format, VL_DT_CENTER);
    EXPECT_EQ(row.Calls()[4].text, "  2");
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 17 + 15 + 15 + 4) * 12);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
