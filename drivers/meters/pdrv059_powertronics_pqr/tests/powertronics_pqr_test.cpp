// PowerTronics PQR through the real plug-in, the kit's scripted recorder and a project folder of
// the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using proc::testing::ProjectBase;

const auto* const kProject = proc::testing::UseProjectBase("vl-pqr");
const char* kPlugin = "pdrv059";

// The downloads land in the SCAN folder that Scan() answers, while the saved string cells lie one
// level above it, in the project folder itself.
std::filesystem::path ProjectFolder() { return ProjectBase::Scan().parent_path(); }
// Binary mode keeps CR and LF as they are on disk, so the tests can compare line ends exactly. A
// file that cannot be opened gives an empty string and no error.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Lines as the recorder sends them: "a", "b" -> 'a' 0D 0A 'b' 0D 0A.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string hex;
    // An empty line becomes a bare 0D 0A, without an empty pair of quotes. The blank after each 0A
    // lets the results of several calls be joined into one hex text.
    for (const char* l : lines) hex += (std::string(l).empty() ? "" : "'" + std::string(l) + "' ") + "0D 0A ";
    return hex;
}

TEST(PowertronicsPqr, TerminalWindow) {
    KitPort port(-1, PortSizes{.strings = 300});
    port.Preload({DATA_TYPE_STRING, 150, 0, "older"});
    const int m = port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    // ASSERT leaves the test here, so no later step calls into a plug-in that did not bind.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "PowerTronics PQR Data Read");
    EXPECT_EQ(driver.MinorVersion(), 7);

    // A CR as the very first byte is no line end; bytes from 80h and control characters stay out.
    port.Device().Feed(Hex("0D 'ABC' 0D 0A 'D' C4 B1 01 'E'"));
    // The last line sits in cell 199 and each line end moves the window up one cell. ABC therefore
    // stands in 198 and the unfinished DE in 199, with C4, B1 and 01 left out. Had the leading CR
    // counted as a line end, "older" would have gone from 150 to 148.
    EXPECT_EQ(driver.Read(m), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(port.String(198), "ABC");
    EXPECT_EQ(port.String(199), "DE");
    EXPECT_EQ(port.String(149), "older");  // one line scrolled, not two
    EXPECT_EQ(port.String(150), "");

    // Nothing waiting: 1 at once, and the next call starts again with 2.
    EXPECT_EQ(driver.Read(m), (std::vector<int32_t>{2, 1}));
    // DE has had no line end yet, so the text is kept between reads and F joins it. The CR then
    // closes DEF, which moves to 198, leaves 199 empty and takes "older" one cell further, to 148.
    port.Device().Feed(Hex("'F' 0D"));
    EXPECT_EQ(driver.Read(m), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(port.String(198), "DEF");
    EXPECT_EQ(port.String(199), "");
    EXPECT_EQ(port.String(148), "older");
}

// A write leaves its last reply line in the receive area: the CR after it ends that line as soon
// as the read's first byte comes, so the next line the recorder sends is a line of its own.
TEST(PowertronicsPqr, ALineLeftByAWriteEndsAtItsCr) {
    KitPort port(-1, PortSizes{.strings = 300});
    const int m = port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // CLEAR sends C5, takes one line and answers with Y, to which nothing is replied. That leaves
    // the line "d" as the last thing received before the read starts.
    ScriptExchanges(port, {{"'C5'", {Lines({"d"})}}, {"'Y'"}});
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "CLEAR"), PROTOCOL_OK);
    port.Device().Feed(Hex(Lines({"Hello"})));
    EXPECT_EQ(driver.Read(m), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(port.String(198), "Hello");
    // Two line ends are seen in the read: the one left after "d", found when H arrives, and the
    // one after Hello. So "dH" is scrolled twice, from 199 to 197, and Hello once, to 198.
    EXPECT_EQ(port.String(197), "dH");  // the window showed the byte that found the line end with it
    EXPECT_EQ(port.String(199), "");
}

TEST(PowertronicsPqr, ReceiveLimitDropsTheBytes) {
    KitPort port(-1, PortSizes{.strings = 300});
    const int m = port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // 2047 bytes without any line end reach the limit. The cell shows the first 255 of them, and
    // the text is then dropped: if it were kept, AB would be added behind the x's and cell 199
    // would not read "AB" alone.
    port.Device().Feed(Bytes(2047, 'x'));
    EXPECT_EQ(driver.Read(m), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(port.String(199), std::string(255, 'x'));
    port.Device().Feed(Hex("'AB'"));
    EXPECT_EQ(driver.Read(m), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(port.String(199), "AB");
}

TEST(PowertronicsPqr, StringCellsKeptAcrossRestarts) {
    // More than 10000 cells, so that the test can see that loading stops after cell 9999 and
    // leaves cell 10000 empty.
    KitPort port(-1, PortSizes{.strings = 10050});
    // The name carries the port number filled up to three digits, for example 5 gives
    // save_string005.txt. The expression holds for numbers of at most three digits, since the
    // count of zeros is unsigned. The port has to exist first because its number is part of the
    // name.
    const auto file = ProjectFolder() / ("save_string" + std::string(3 - std::to_string(port.Number()).size(), '0') +
                                         std::to_string(port.Number()) + ".txt");
    {
        // The inner block closes the stream, so the whole file is on disk before the driver starts
        // and loads it.
        std::ofstream out(file, std::ios::binary);
        // The four lines end in CR LF, a lone CR, a lone LF and CR LF, and each must count as one
        // line end. The 300 letters check that a long line is cut to 255 and its rest does not
        // spill into the next cell.
        out << "first\r\n" << std::string(300, 'L') << "\rthird\nfourth\r\n";
        // Cells 0 to 3 are taken by the lines above, so starting at 4 puts "line i" into cell i.
        // The lines from 10000 on are surplus and must not be loaded.
        for (int i = 4; i < 12000; ++i) out << "line " << i << "\r\n";
    }
    {
        // The driver is destroyed at the end of this block, before the port declared outside it,
        // so un-init still finds the cells it has to save.
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(port.String(0), "first");
        EXPECT_EQ(port.String(1), std::string(255, 'L'));
        EXPECT_EQ(port.String(2), "third");
        EXPECT_EQ(port.String(3), "fourth");
        EXPECT_EQ(port.String(9999), "line 9999");
        EXPECT_EQ(port.String(10000), "");
        // Loading fills the cells without marking them as written, at the first cell as well as at
        // the last one loaded.
        EXPECT_FALSE(port.Written(DATA_TYPE_STRING, 0));
        EXPECT_FALSE(port.Written(DATA_TYPE_STRING, 9999));
        // Changed while the driver is still running, so the new text can reach the file only
        // through the save at un-init.
        port.Preload({DATA_TYPE_STRING, 5, 0, "changed"});
    }
    // Un-init wrote every cell back, one line each.
    const std::string saved = ReadAll(file);
    // The long line comes back with 255 letters, as the cell held it, and every line end is now CR
    // LF whatever it was before.
    const std::string head = "first\r\n" + std::string(255, 'L') + "\r\nthird\r\nfourth\r\n";
    EXPECT_EQ(saved.substr(0, head.size()), head);
    EXPECT_NE(saved.find("\r\nchanged\r\nline 6\r\n"), std::string::npos);
    // The empty line is cell 10000: empty cells are saved too, and the save goes on past the last
    // cell that was loaded.
    EXPECT_NE(saved.find("line 9999\r\n\r\n"), std::string::npos);
    // A file left behind would be there for the next driver started on a port with the same
    // number.
    std::filesystem::remove(file);
}

const char* kCommands = "Write Command Error. Command = CALI, STOP, DATA, C_DATA, DETAIL, SUMMARY, CLEAR, CLR_STR";

TEST(PowertronicsPqr, MenuWrites) {
    // Each line such as "'a' 0D 0A " is ten characters of hex text, so the cut at 10 in the CALI
    // case falls between the first and the second line.
    const std::string c1 = "'C1'", four = Lines({"a", "b", "c", "d"});
    const std::string c6 = "'C6'", eleven = Lines({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"});
    // The write address is read by its digits, so 0x10 names word cell 10. It gets 1 after a
    // successful write and 0 after one that failed on the line.
    const auto ok = Values(DATA_TYPE_WORD, 10, {1});
    const auto failed = Values(DATA_TYPE_WORD, 10, {0});
    // Empty stores mean that the result cell stays untouched: the refusals that send nothing (NaN,
    // FOO, address 1Ah) do not write a 0 either.
    const Case cases[] = {
        {"STOP1 sends ESC", WriteWord(0, 0x10, 0, "STOP1"), {{"1B"}}, PROTOCOL_OK, ok},
        {"stop1 in lower case", WriteBit(0, 0x10, 1, "stop1"), {{"1B"}}, PROTOCOL_OK, ok},
        {.name = "CALI: C1, four lines in pieces, then C90",
         .call = WriteWord(0, 0x10, 0, "CALI"),
         .exchanges = {{c1, {four.substr(0, 10), four.substr(10)}}, {"'C90'"}},
         .result = PROTOCOL_OK,
         .stores = ok,
         .lineEnds = "SRRRRS"},
        {"CALI: three lines only", WriteWord(0, 0x10, 0, "CALI"), {{c1, {Lines({"a", "b", "c"})}}}, PROTOCOL_TIMEOUT,
         failed},
        {"a line past the receive area ends the write", WriteWord(0, 0x10, 0, "CLEAR"), {{"'C5'", {Repeat('x', 2048)}}},
         PROTOCOL_SIZE_TOO_BIG, failed},
        {"CLEAR: C5, one line, Y", WriteWord(0, 0x10, 0, "CLEAR"), {{"'C5'", {Lines({"sure?"})}}, {"'Y'"}}, PROTOCOL_OK,
         ok},
        {"C_DATA 7 selects 3", WriteWord(0, 0x10, 7, "C_DATA"),
         {{c1, {four}}, {c6, {eleven}}, {"'3' 0D", {eleven}}, {"'3' 0D"}}, PROTOCOL_OK, ok},
        {"C_DATA 2", WriteWord(0, 0x10, 2, "C_DATA"), {{c1, {four}}, {c6, {eleven}}, {"'3' 0D", {eleven}}, {"'2' 0D"}},
         PROTOCOL_OK, ok},
        {"C_DATA NaN is refused before the menu opens, no result stored", WriteWord(0, 0x10, std::nan(""), "C_DATA"),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"CLR_STR 0010h with 5 clears cells 10 to 14, sends nothing", WriteWord(0, 0x10, 0, "CLR_STR", 5), {},
         PROTOCOL_OK, SameValues(DATA_TYPE_STRING, 10, 5, 0)},
        {.name = "the whole write address names the result cell: 10010",
         .call = WriteWord(0, 0x10010, 0, "STOP"),
         .exchanges = {{"1B"}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10010, {1}),
         .sizes = {.words = 10100}},
        {"an unknown command", WriteWord(0, 0x10, 0, "FOO"), {}, PROTOCOL_DRIVER_ERROR, {}, kCommands},
        {"a write address with a digit A-F is refused unsent", WriteWord(0, 0x1A, 0, "STOP"), {}, PROTOCOL_BAD_ADDRESS,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PowertronicsPqr, Downloads) {
    const auto ok = Values(DATA_TYPE_WORD, 10, {1});
    const auto failed = Values(DATA_TYPE_WORD, 10, {0});
    // Nine lines are taken in all: three at the head and the six that follow. In the first case
    // the seven unread bytes are the five letters of "extra" with its CR and LF.
    const std::string nine = Lines({"PQR", "head", "12:34:5", "1", "2", "3", "4", "5", "6"});
    // The last argument of the write numbers the file, 7 giving _007. The failing cases use 8 and
    // 9, so they cannot touch the files compared below.
    const Case cases[] = {
        {.name = "DATA: the third line names 5 more, the tenth is not taken",
         .call = WriteWord(0, 0x10, 0, "DATA", 7),
         .exchanges = {{"'C4'", {nine + Lines({"extra"})}}},
         .result = PROTOCOL_OK,
         .stores = ok,
         .unread = 7},
        {"DETAX downloads DETAIL", WriteWord(0, 0x10, 0, "DETAX", 7), {{"'C3'", {nine}}}, PROTOCOL_OK, ok},
        {"DATA: a third line of three bytes", WriteWord(0, 0x10, 0, "DATA", 9),
         {{"'C4'", {Lines({"PQR", "head", "1"})}}}, PROTOCOL_CODE_BAD, failed},
        {"DATA: silence after two lines", WriteWord(0, 0x10, 0, "DATA", 9), {{"'C4'", {Lines({"PQR", "head"})}}},
         PROTOCOL_TIMEOUT, failed},
        {"SUMMARY: three lines then silence is a success", WriteWord(0, 0x10, 0, "SUMMARY", 7),
         {{"'C2'", {Lines({"PQR", "head", "1:2:9"})}}}, PROTOCOL_OK, ok},
        {"SUMMARY: nothing", WriteWord(0, 0x10, 0, "SUMMARY", 8), {{"'C2'"}}, PROTOCOL_CODE_BAD, failed},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
    EXPECT_EQ(ReadAll(ProjectBase::Scan() / "LOG_007.txt"), "PQR\r\nhead\r\n12:34:5\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    // Both downloads were sent the same nine lines. The check above has already fixed the content
    // of LOG_007, so two missing files, which both read as empty, cannot pass here.
    EXPECT_EQ(ReadAll(ProjectBase::Scan() / "DETAIL_007.txt"), ReadAll(ProjectBase::Scan() / "LOG_007.txt"));
    // The lines that came before the silence are kept in the file; the same silence ends DATA with
    // a time-out.
    EXPECT_EQ(ReadAll(ProjectBase::Scan() / "SUMMARY_007.txt"), "PQR\r\nhead\r\n1:2:9\r\n");

    // A file that cannot be written ends the download with its path.
    std::filesystem::create_directories(ProjectBase::Scan() / "LOG_011.txt");
    RunCase(kPlugin, {"DATA into a file that cannot be opened", WriteWord(0, 0x10, 0, "DATA", 11),
                      {{"'C4'", {Lines({"PQR"})}}}, PROTOCOL_DRIVER_ERROR, failed,
                      "\\Flash Disk\\Drovanique\\Project\\SCAN\\LOG_011.txt 에 데이터를 쓸 수 없습니다. "
                      "다른 파일이름을 입력해 주세요."});
}

TEST(PowertronicsPqr, TimeIsTypedCharacterByCharacter) {
    plat::ScopedFakeClock clock;
    // Typed as month/day/two-digit year, then the time, with every part filled to two digits:
    // 01/21/10,05:56:07.
    clock->SetLocalTime({.year = 2010, .month = 1, .day = 21, .hour = 5, .minute = 56, .second = 7});
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    std::vector<Exchange> script = {{"'C1'", {Lines({"a", "b", "c", "d"})}},
                                    {"'C6'", {Lines({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"})}},
                                    {"'1' 0D", {Lines({"x", "y", "z"})}}};
    for (char c : std::string("01/21/10,05:56:07")) {
        const std::string one = "'" + std::string(1, c) + "'";
        // Each of the 17 characters is an exchange of its own, answered by the same character.
        script.push_back({one, {one}});
    }
    script.push_back({"0D", {Lines({"x", "y", "z"})}});
    ScriptExchanges(port, script);
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "TIME"), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 1);
    EXPECT_EQ(port.Device().UnreadBytes(), 0u);

    // A missing echo ends the write.
    script.resize(3);
    script.push_back({"'0'", {"'9'"}});
    ScriptExchanges(port, script);
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "TIME"), PROTOCOL_TIMEOUT);
    // The cell held 1 from the first write, so the 0 shows that the failure was stored.
    EXPECT_EQ(port.Word(10), 0);
}

TEST(PowertronicsPqr, MethodList) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(3, "3").Type("X").Start(0x1F, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    // ASSERT rather than EXPECT, because the lines below index into the list. Title and row are
    // drawn in this order, which puts the title text at 4 and the row's address at 7.
    ASSERT_EQ(draw.Calls().size(), 10u);
    EXPECT_EQ(draw.Calls()[4].text, "read size(PowerTronics PQR Data Read)");
    EXPECT_EQ(draw.Calls()[7].text, " 1Fh");
}

}  // namespace
