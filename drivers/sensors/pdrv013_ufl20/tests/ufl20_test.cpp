// UFL-20 (pdrv013): the ACK before each query and after each answer, the XOR-checked frames, NAK
// anywhere, the answers' numbers, units, flags and keyed items, setting commands by keyword and
// from the setting data file, and raw commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"

namespace {

using namespace vl::testkit;
using proc::testing::ProjectBase;

// Drives the flow meter driver through a scripted serial line and checks the bytes it sends, its
// result codes, its error texts and the values it stores. Frame and Query write the scripted
// bytes, Stores gathers the expected pokes, and Setting joins both into one row for a successful
// write. Table rows go through RunCase one by one, while the last test loads the driver directly
// to look at its title and columns. Tests that need setting data files write them into the scan
// folder first, because the driver opens them while it builds the request.
const char* kPlugin = "pdrv013";
// Set up during static initialisation, so the project folder is arranged before a test body calls
// ProjectBase::Scan() or the driver works out its own folder.
const auto* const kProject = proc::testing::UseProjectBase("vl-ufl20");

// STX, text, ETX, the XOR of text and ETX.
std::string Frame(const std::string& text, int xorDelta = 0) {
    // Starting from the ETX value puts the ETX into the check without a loop step for it. For
    // "CQQ" the two Q cancel, leaving 43h ^ 03h = 40h, the check byte that the first read case
    // spells out by hand.
    unsigned x = 0x03;
    for (unsigned char c : text) x ^= c;
    char check[4];
    // A nonzero xorDelta spoils the check on purpose: "12" gives 31h ^ 32h ^ 03h = 00h, and a
    // delta of 1 sends 01h instead. The mask keeps the result to two hex digits, which with the
    // terminator fit the four-byte buffer.
    std::snprintf(check, sizeof check, "%02X", (x ^ xorDelta) & 0xFF);
    return "02 '" + text + "' 03 " + check;
}
// The leading 06 is the ACK the driver sends just before a query's frame. Setting commands go out
// without it, so their cases use Frame directly.
std::string Query(const std::string& text) { return "06 " + Frame(text); }

// Expected stores, built by chaining. Each call returns the same object, so a whole answer reads
// as one expression inside a table row.
struct Stores {
    std::vector<StoreExpect> list;
    // A field that carries a value is poked twice at the same index: as a number in the word,
    // dword and float areas, then as the field's own text. The text is the field as received, so
    // "x 100 L" keeps its blanks although the unit lookup ignores them.
    Stores& F(int32_t a, double v, const char* text) {
        for (auto& s : WordDwordFloat(a, v)) list.push_back(s);
        list.push_back({DATA_TYPE_STRING, a, 0, text});
        return *this;
    }
    // For keyed items with nothing after the '=' or with no '=' at all, such as "SOS=" and "NOTE":
    // the driver stores their text and leaves the numeric areas at that index untouched.
    Stores& T(int32_t a, const char* text) {
        list.push_back({DATA_TYPE_STRING, a, 0, text});
        return *this;
    }
    // Lets a chain stand where a Case wants a list. It returns a copy, so the row does not depend
    // on the temporary Stores, which is gone when the full expression ends.
    operator std::vector<StoreExpect>() const { return list; }
};

// The ACK that closes an exchange, with no reply scripted after it. It also belongs in rows with a
// bad check byte or a wrong header, because the driver acknowledges a complete answer before
// checking it. Rows ending in NAK, silence or an oversized answer leave it out, as the driver
// returns before that ACK.
const Exchange kAckBack{"06", {}};

TEST(Pdrv013, Reads) {
    // Units are stored as table positions, matched by prefix without regard to case: "L/H" gives
    // 4, "x 100 L" gives 6 once its blanks are dropped, and a text matching nothing gives the
    // table's size, 14 for flow and 23 for totals. Flags depend on position: "LOW" in the second
    // flag place is compared with "AGC" and stores 0. An answer with fewer fields than the type
    // allows stores just those it has.
    const Case cases[] = {
        {.name = "CQQ: numbers, the flow unit and status flags by position",
         .call = Method().Type("cqq").Buffer(10),
         .exchanges = {{"06 02 'CQQ' 03 40", {Frame("12.5,-3,L/H,FS,LOW")}}, kAckBack},
         .result = PROTOCOL_OK,
         .stores = Stores().F(10, 12.5, "12.5").F(11, -3, "-3").F(12, 4, "L/H").F(13, 1, "FS").F(14, 0, "LOW"),
         .noErrorText = true},
        {"an unknown type text reads CQQ; a unit that matches none", Method().Type("XYZ"),
         {{Query("CQQ"), {Frame("1,2,gal/m")}}, kAckBack}, PROTOCOL_OK,
         Stores().F(0, 1, "1").F(1, 2, "2").F(2, 14, "gal/m")},
        {"CFI: the totalizer unit without its blanks", Method().Type("CFI"),
         {{Query("CFI"), {Frame("100,x 100 L,5,6")}}, kAckBack}, PROTOCOL_OK,
         Stores().F(0, 100, "100").F(1, 6, "x 100 L").F(2, 5, "5").F(3, 6, "6")},
        {"CBI with no unit", Method().Type("CBI"), {{Query("CBI"), {Frame("7,liters")}}, kAckBack}, PROTOCOL_OK,
         Stores().F(0, 7, "7").F(1, 23, "liters")},
        {"ERR: the header, then the error flags", Method().Type("ERR"),
         {{Query("ERR"), {Frame("error,COMMAND,-,ITG")}}, kAckBack}, PROTOCOL_OK,
         Stores().F(0, 1, "COMMAND").F(1, 0, "-").F(2, 1, "ITG")},
        {"ERR with another header", Method().Type("ERR"), {{Query("ERR"), {Frame("ERRXR,1")}}, kAckBack},
         PROTOCOL_DRIVER_ERROR, {}, "Received Header Code Error. Need Header = ERROR, Received Header = ERRXR"},
        {"keyed items in pairs; the second of each pair is not kept", Method().Type("CHECK").Buffer(3),
         {{Query("CHECK"), {Frame("VEL=1.5,x,SOS=,y,NOTE,z")}}, kAckBack}, PROTOCOL_OK,
         Stores().F(3, 1.5, "VEL=1.5").T(4, "SOS=").T(5, "NOTE")},
        {"a bad check byte", Method().Type("CQQ"), {{Query("CQQ"), {Frame("12", 1)}}, kAckBack},
         PROTOCOL_DRIVER_ERROR, {}, "Received BCC Data Error. Need BCC = 00, Received BCC = 01"},
        {"a NAK in place of the answer", Method().Type("CQQ"), {{Query("CQQ"), {"15"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received NAK Code from UFL-20 Series Controller. Check Command or Device Status."},
        {"a check byte that is NAK ends the answer as a NAK", Method().Type("CQQ"),
         {{Query("CQQ"), {"02 '1' 03 15"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received NAK Code from UFL-20 Series Controller. Check Command or Device Status."},
        {.name = "bytes before the STX are dropped; an answer in pieces",
         .call = Method().Type("CQQ"),
         .exchanges = {{Query("CQQ"), {"00 FF", "02 '52'", "03 04"}}, kAckBack},
         .stores = Stores().F(0, 52, "52"),
         .results = {2, 2, 2, 1}},
        {"silence", Method().Type("CQQ"), {{Query("CQQ")}}, PROTOCOL_TIMEOUT, {}},
        {"an answer without ETX", Method().Type("CQQ"), {{Query("CQQ"), {"02 " + Repeat('1', 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv013, QueryWrites) {
    // The keyword is looked up among the queries before the setting path is tried, and the Extra
    // number becomes the first store index: 50 and 51 for "2,3". Since the address is not used
    // here, 0x000A passes, while the same address with a setting keyword is refused.
    const Case cases[] = {
        {"an answer stored from the Extra number", WriteWord(0, 0x0001, 0, "CQQ", 50),
         {{Query("CQQ"), {Frame("2,3")}}, kAckBack}, PROTOCOL_OK, Stores().F(50, 2, "2").F(51, 3, "3")},
        {"a query's address plays no part, a digit A-F too", WriteWord(0, 0x000A, 0, "CQQ", 50),
         {{Query("CQQ"), {Frame("2,3")}}, kAckBack}, PROTOCOL_OK, Stores().F(50, 2, "2").F(51, 3, "3")},
        {"a NAK", WriteWord(0, 0, 0, "CFI", 0), {{Query("CFI"), {"15"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received NAK Code from UFL-20 Series Controller. Check Command or Device Status."},
        {"silence", WriteWord(0, 0, 0, "CID", 0), {{Query("CID")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A setting write sent with its text, answered with ACK and acknowledged back.
Case Setting(const std::string& name, Call call, const std::string& text) {
    // The empty last list says that a setting stores nothing. The ACK appears twice, once as the
    // meter's whole answer and once as the driver's reply to it.
    return Case{name, std::move(call), {{Frame(text), {"06"}}, kAckBack}, PROTOCOL_OK, {}};
}

TEST(Pdrv013, SettingWrites) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // driver reads it. The empty first line must be skipped, and the blanks show how fields are
    // cut: those before a field are dropped, those after it stay, giving "2.5 ". The file number
    // is the Extra number modulo 1000, so 1009 opens this file.
    std::ofstream(ProjectBase::Scan() / "data000_009.ini", std::ios::binary) << "\r\n  1.5, 2.5 ,3\r\n";
    // One field where SPAN needs two, so the driver must refuse instead of sending a short
    // command.
    std::ofstream(ProjectBase::Scan() / "data000_010.ini", std::ios::binary) << "1\r\n";
    // A file left by an earlier run would turn the missing-file case into another one. Removing a
    // file that does not exist is no error.
    std::filesystem::remove(ProjectBase::Scan() / "data000_011.ini");
    // Keywords match by prefix, and the table's own spelling is sent: "unit" goes out as UNIT,
    // "RUNNING" as RUN. Worked values: 996070 splits into 99, 60 and 70, and the last two are
    // taken modulo 60, giving 990010; MULTI with 7 sends 7 % 5 = 2; -1 becomes 65535, whose
    // remainder 0 is sent as a digit, as FINISH needs the whole value to be 0. Rows with an empty
    // exchange list expect the refusal before a byte is sent.
    const Case cases[] = {
        Setting("UNIT: exponent and flow unit out of range", WriteWord(0, 0, 1, "UNIT", 9), "UNIT,1,m3/h"),
        Setting("UNIT in range", WriteWord(0, 0, 13, "unit", 0), "UNIT,E-6,kg/s"),
        Setting("DENSITY above its range", WriteWord(0, 0, 12, "DENSITY"), "DENSITY,9.000"),
        Setting("DENSITY below its range", WriteWord(0, 0, 0.05, "DENSITY"), "DENSITY,0.100"),
        Setting("ISTPMOD by time", WriteWord(0, 0, 235959, "ISTPMOD", 1), "ISTPMOD,TIM,235959"),
        Setting("ISTPMOD minutes and seconds kept below 60", WriteWord(0, 0, 996070, "ISTPMOD", 1),
                "ISTPMOD,TIM,990010"),
        Setting("ISTPMOD by hand", WriteWord(0, 0, 5, "ISTPMOD", 0), "ISTPMOD,MAN"),
        Setting("INTUNIT", WriteWord(0, 0, 22, "INTUNIT", 3), "INTUNIT,x100m3,x1g"),
        Setting("INTUNIT out of range", WriteWord(0, 0, 23, "INTUNIT", 23), "INTUNIT,NONE,NONE"),
        Setting("BCDINTRVL", WriteWord(0, 0, 3.9, "BCDINTRVL"), "BCDINTRVL,3"),
        Setting("REMOTEHL", WriteBit(0, 0, 1, "REMOTEHL"), "REMOTEHL,RS232C"),
        Setting("ROFFALM", WriteBit(0, 0, 0, "ROFFALM"), "ROFFALM,OFF"),
        Setting("a bit write's value as it stands", WriteBit(0, 0, 3, "MULTI"), "MULTI,3"),
        Setting("ROFFOPE", WriteWord(0, 0, 1, "ROFFOPE"), "ROFFOPE,H"),
        Setting("RANGE", WriteWord(0, 0, 7, "RANGE"), "RANGE,LO"),
        Setting("MULTI 0 finishes", WriteWord(0, 0, 0, "MULTI"), "MULTI,FINISH"),
        Setting("MULTI", WriteWord(0, 0, 7, "MULTI"), "MULTI,2"),
        Setting("FUNC", WriteWord(0, 0, 1, "FUNC"), "FUNC,VELO"),
        Setting("AOUT", WriteWord(0, 0, 2.25, "AOUT", 1), "AOUT,2,002.2"),
        Setting("AOUTFNSH sends its own text", WriteWord(0, 0, 1, "AOUTFNSH,1"), "AOUTFNSH,1"),
        Setting("AGC", WriteWord(0, 0, 2, "AGC"), "AGC,ON"),
        Setting("AGA", WriteWord(0, 0, 6, "AGA"), "AGA,1"),
        // V as integer is its low 16 bits read unsigned, 0 to 65535.
        Setting("MULTI -1 is 65535: one digit 0", WriteWord(0, 0, -1, "MULTI"), "MULTI,0"),
        Setting("AGA -2 is 65534: one digit 4", WriteWord(0, 0, -2, "AGA"), "AGA,4"),
        Setting("BCDINTRVL 40000 as it is", WriteWord(0, 0, 40000, "BCDINTRVL"), "BCDINTRVL,40000"),
        Setting("SMOOTH -1 is 65535", WriteWord(0, 0, -1, "SMOOTH"), "SMOOTH,65535"),
        Setting("a command without data", WriteWord(0, 0, 1, "RUNNING"), "RUN"),
        Setting("GAIN from the first line of its setting file that is not empty", WriteWord(0, 0, 0, "GAIN", 1009),
                "GAIN,1.5,2.5 ,3"),
        Setting("an unknown keyword is sent as it stands", WriteWord(0, 0, 0, "HELLO"), "HELLO"),
        Setting("any keyword at another address is sent as it stands", WriteWord(0, 0x0001, 0, "UNIT"), "UNIT"),
        Setting("the whole address: 10000h is not address 0", WriteWord(0, 0x10000, 1, "UNIT", 9), "UNIT"),
        {"a setting file with too few fields", WriteWord(0, 0, 0, "SPAN", 10), {}, PROTOCOL_DRIVER_ERROR, {},
         "UFL-20 Series Setting Value Data is Needed  2 Item. \nFilename = "
         "\\Flash Disk\\Drovanique\\Project\\SCAN\\data000_010.ini"},
        {"no setting file", WriteWord(0, 0, 0, "Z_SFT", 11), {}, PROTOCOL_DRIVER_ERROR, {},
         "UFL-20 Series Setting Value Data File Does Not Exist. \nFilename = "
         "\\Flash Disk\\Drovanique\\Project\\SCAN\\data000_011.ini"},
        {"a NAK", WriteWord(0, 0, 1, "FUNC"), {{Frame("FUNC,VELO"), {"15"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received NAK Code from UFL-20 Series Controller. Check Command or Device Status."},
        {"another answer than ACK", WriteWord(0, 0, 1, "FUNC"), {{Frame("FUNC,VELO"), {"07"}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Write Command Error. Need Code = ACK(06h), Received Code = 07h"},
        {"silence", WriteWord(0, 0, 1, "FUNC"), {{Frame("FUNC,VELO")}}, PROTOCOL_TIMEOUT, {}},
        {"a raw command with a CR goes out as typed: only ETX ends the frame",
         WriteWord(0, 0x0001, 0, "RUN\r1"), {{"02 'RUN' 0D '1' 03 76", {"06"}}, kAckBack}, PROTOCOL_OK, {}},
        {"a raw command with an ETX would end the frame early: refused unsent", WriteWord(0, 0x0001, 0, "RUN\x03" "1"),
         {}, PROTOCOL_DRIVER_ERROR, {}, "Write Command Error. ETX (03h) ends the frame and cannot be sent inside it."},
        {"a raw command too long for the transmit area is refused unsent", WriteWord(0, 0x0001, 0, std::string(254, 'A')),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Command Length = 254, Limit = 253"},
        {"an address with a digit A-F is refused unsent", WriteWord(0, 0x000A, 0, "RUN"), {}, PROTOCOL_BAD_ADDRESS, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A value that is no number has no digits for a number field and picks no entry of a table.
TEST(Pdrv013, SettingValuesThatAreNoNumberAreRefusedUnsent) {
    const double nan = std::nan("");
    // The refusal comes before any text is formatted, for the keywords that use the value as a
    // number or table index; ISTPMOD counts among them just when its Extra number is not 0. The
    // last row is finite and passes that test, so the frame's length limit has to stop it:
    // "AOUT,1," is 7 characters and the number 303, together 310.
    const Case cases[] = {
        {"DENSITY NaN", WriteWord(0, 0, nan, "DENSITY"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"AOUT NaN", WriteWord(0, 0, nan, "AOUT", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"AOUT infinity", WriteWord(0, 0, HUGE_VAL, "AOUT"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"ISTPMOD by time NaN", WriteWord(0, 0, nan, "ISTPMOD", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"MULTI NaN", WriteWord(0, 0, nan, "MULTI"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"UNIT minus infinity", WriteWord(0, 0, -HUGE_VAL, "UNIT", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"AGC infinity", WriteWord(0, 0, HUGE_VAL, "AGC"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        // Its 301 digits do not fit the transmit area; the first of them would be another value.
        {"AOUT 1e300 is too long for the frame", WriteWord(0, 0, 1e300, "AOUT"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Command Length = 310, Limit = 253"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv013, SettingFileFieldsTooLongForTheFrameAreRefusedUnsent) {
    std::string line;
    // Seven fields, as many as FAOTYP takes, of 36 digits each. The line has 258 characters and
    // fits the driver's 260-byte line buffer, and each field fits its 50-byte one, so nothing is
    // cut on the way. The command becomes 6 + 7 * 37 = 265 characters, over the limit of 253, and
    // only the frame builder can refuse it.
    for (int i = 0; i < 7; ++i) line += (i ? "," : "") + std::string(36, '9');
    std::ofstream(ProjectBase::Scan() / "data000_012.ini", std::ios::binary) << line << "\r\n";
    RunCase(kPlugin, {"FAOTYP", WriteWord(0, 0, 0, "FAOTYP", 12), {}, PROTOCOL_SIZE_TOO_BIG, {}});
}

TEST(Pdrv013, LoadsAsTheBaseGenerationAndDrawsItsColumns) {
    KitPort port;
    // The start address 2Ah is there for the drawing checks below, where it must appear in
    // hexadecimal.
    const int m = port.AddMethod(Method().Type("CQQ").Start(0x2A, true).Buffer(3));
    DriverUnderTest driver(kPlugin, port);
    // Ends the test here if the driver did not load, since everything after it calls into the
    // driver.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "UFL-20 Flow Meter Series");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    // Stops before the indexed accesses below if fewer captions were drawn.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(UFL-20 Flow Meter Series)");
    // A column starts at the sum of the widths before it, in character units: 56 * 9 = 504 for the
    // fifth caption.
    EXPECT_EQ(title.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 2Ah");
    // The row must use the same widths as the title, or values would not stand under their
    // captions: the fourth column starts at 42 * 9 = 378.
    EXPECT_EQ(row.Calls()[3].rect.left, (15 + 15 + 12) * 9);
}

}  // namespace
