// DASA motion controller (pdrv064) through the real plug-in: the commands with their parameters
// and command files, the reply framing (ENQ, data, ETX, BCC) acknowledged before it is checked,
// the status texts, each kind of reply data as reads store it and as writes store it in WORD
// cells, and the refusals.
#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using proc::testing::ProjectBase;

// Name under which RunCase and DriverUnderTest load the driver; both test routes in these cases
// share it.
const char* kPlugin = "pdrv064";
// The call runs during static initialisation, before the first test, so ProjectBase::Scan() is
// meant to have its project folder by the time CommandFile writes there. The pointer is not read
// again below; it exists to make the call happen.
const auto* const kProject = proc::testing::UseProjectBase("vl-dasa");

// ENQ, the characters, ETX and the BCC (XOR of the characters and ETX, 03h for 0).
std::string Frame(const std::string& text) {
    // Starting from 03h folds the ETX into the sum, so the loop needs to cover the characters
    // alone. The leading ENQ takes no part in it.
    uint8_t x = 0x03;
    for (unsigned char c : text) x ^= c;
    char bcc[4];
    // "AB" shows the zero rule: 03h ^ 41h ^ 42h is 0, so the BCC goes out as 03. "4" is the plain
    // case: 03h ^ 34h gives 37.
    std::snprintf(bcc, sizeof bcc, "%02X", x == 0 ? 3 : x);
    // The result is the kit's notation and not raw bytes: quoted runs are characters, bare pairs
    // are hexadecimal. A test that talks to the port directly must pass it through Hex first.
    return "05 '" + text + "' 03 " + bcc;
}

// Writes the file a command refers to by number, 1 becoming CMD_0001.TXT. The second line is a
// decoy: no expected frame contains any of it, so a driver that read past the first line would
// fail the cases.
void CommandFile(int number, const std::string& firstLine) {
    char name[32];
    std::snprintf(name, sizeof name, "CMD_%04d.TXT", number);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a driver can open it.
    std::ofstream(ProjectBase::Scan() / name) << firstLine << "\r\nsecond line\r\n";
}

// A read method: the command, its axis (start address), second parameter and value.
Method Command(const char* letters, int axis = 0, uint32_t second = 0, uint32_t value = 0) {
    // Buffer(10) is why the expected stores of the read cases begin at cell 10.
    Method m = Method().Type(letters).Start(axis).Buffer(10);
    // For BB, BC, BD, DC and FC this parameter is the number of the command file; BE and GC send
    // it as a digit field instead.
    m.m.extraParam[0] = second;
    // CB, DA, DB, EB and GC send this value in their text, while for BC and BD its parity selects
    // how many data follow: eleven when even, 121 when odd.
    m.m.extraParam[1] = value;
    return m;
}

// The driver's one-byte answer to a complete reply frame. In the cases it stands as a second
// exchange with no reply of its own, so leaving it out or sending it early breaks the expected
// order.
const std::string kAck = "06";

// Each good reply starts with a status character, 0 or 4, which is checked but not stored. "01aF?"
// therefore stores four cells: 1, 10, 15 and the code of "?", since a character that is no
// hexadecimal digit is kept as it is.
TEST(DasaMotion, Reads) {
    // Files 1 to 3 test the name field, which is 12 characters wide: JOG and HOME are filled up
    // with blanks and LONGNAME12345 loses its last character. File 2 also holds more data than BB
    // takes, so axis 5 sends 123 and axis 6 sends 123456.
    CommandFile(1, "JOG,1,.,2,5");
    CommandFile(2, "LONGNAME12345,1,2,3,4,5,6,7");
    CommandFile(3, "HOME");
    // One field of each kind, every one sent as a single character: signs, the point and single
    // digits pass through, "x" becomes 0, and both the empty field and the two-digit 12 become
    // blanks.
    CommandFile(4, "1,+,-,., ,,x,12,9,3,4,5");
    // Parameters are often reduced before they are sent: BE with 13, 3 and 5 sends 3, 1 and 2, and
    // CB with 205 sends 003 because 205 - 2 * 101 is 3. In AC replies a real takes ten characters,
    // blanks included, so the byte stored after two of them is the 21st after the status. The
    // literal "0\x05" "1" is split in two because the hexadecimal escape would otherwise swallow
    // the 1.
    const Case cases[] = {
        {.name = "AA: hexadecimal characters, one a cell",
         .call = Command("AA"),
         .exchanges = {{Frame("AA"), {Frame("01aF?")}}, {kAck}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {1, 10, 15, '?'}),
         .lineEnds = "SRS"},
        {"status 4 is good too", Command("AB"), {{"05 'AB' 03 03", {Frame("4")}}, {kAck}}, PROTOCOL_OK},
        {"an unknown command is sent as it is and read as hexadecimal", Command("ZZ"),
         {{Frame("ZZ"), {Frame("007")}}, {kAck}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {0, 7})},
        {"noise before the ENQ dropped, a second ENQ is data", Command("CC"),
         {{Frame("CC"), {"11 22", "05 30 05 31 03 " + Frame("0\x05" "1").substr(Frame("0\x05" "1").size() - 2)}},
          {kAck}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5, 1})},
        {"AC axis 5: digit 2, two reals and the byte after them", Command("AC", 5).Data(DATA_TYPE_FLOAT),
         {{Frame("AC2"), {Frame("0   12.5000   -3.2500Z")}}, {kAck}}, PROTOCOL_OK,
         {{DATA_TYPE_FLOAT, 10, 12.5}, {DATA_TYPE_FLOAT, 11, -3.25}, {DATA_TYPE_FLOAT, 12, 'Z'}}},
        {"AC axis 4: digit 1, no byte after", Command("AC", 4).Data(DATA_TYPE_DOUBLE),
         {{Frame("AC1"), {Frame("0       1.5Z")}}, {kAck}}, PROTOCOL_OK, Values(DATA_TYPE_DOUBLE, 10, {1.5})},
        {"BB axis 0: JOG and nine blanks, 0, 1, the point, 2, 5", Command("BB", 0, 1),
         {{Frame("BBJOG         01.25"), {Frame("0")}}, {kAck}}, PROTOCOL_OK},
        {"BB axis 5: name cut at 12, 1 and three data", Command("BB", 5, 2),
         {{Frame("BBLONGNAME12341123"), {Frame("0")}}, {kAck}}, PROTOCOL_OK},
        {"BB axis 6: 2 and six data", Command("BB", 6, 2), {{Frame("BBLONGNAME12342123456"), {Frame("0")}}, {kAck}},
         PROTOCOL_OK},
        {"BC axis 1 even value: eleven data, the field kinds", Command("BC", 1, 4, 2),
         {{Frame("BC11+-.  0 9345"), {Frame("0")}}, {kAck}}, PROTOCOL_OK},
        {"BD axis 2 odd value: 121 data, missing fields blank", Command("BD", 2, 4, 1),
         {{Frame("BD21+-.  0 9345" + std::string(110, ' ')), {Frame("0")}}, {kAck}}, PROTOCOL_OK},
        {"BE: axis mod 10, second mod 2, value mod 3", Command("BE", 13, 3, 5), {{Frame("BE312"), {Frame("0")}}, {kAck}},
         PROTOCOL_OK},
        {"CA: a 3-digit number", Command("CA"), {{Frame("CA"), {Frame("0123")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {123})},
        {"CB: value mod 101", Command("CB", 0, 0, 205), {{Frame("CB003"), {Frame("0")}}, {kAck}}, PROTOCOL_OK},
        {"CE: a 2-digit number", Command("CE"), {{Frame("CE"), {Frame("042")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {42})},
        {"DA value 0", Command("DA", 0, 0, 0), {{Frame("DA0"), {Frame("007")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {7})},
        {"DB any other value", Command("DB", 0, 0, 9), {{Frame("DB1"), {Frame("007")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {7})},
        {"DC: the name", Command("DC", 0, 3), {{Frame("DCHOME        "), {Frame("011")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {11})},
        {"EB: three digits", Command("EB", 0, 0, 7), {{Frame("EB007"), {Frame("0")}}, {kAck}}, PROTOCOL_OK},
        {"ED: a 3-digit number", Command("ED"), {{Frame("ED"), {Frame("0999")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {999})},
        {"EF: raw bytes", Command("EF"), {{Frame("EF"), {Frame("0A1")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {'A', '1'})},
        {"FC: axis mod 10 and the name", Command("FC", 12, 3), {{Frame("FC2HOME        "), {Frame("0")}}, {kAck}},
         PROTOCOL_OK},
        {"GA: a 2-digit number, then hexadecimal", Command("GA", 7), {{Frame("GA07"), {Frame("012AB")}}, {kAck}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {12, 10, 11})},
        {"GC: axis, second, flag", Command("GC", 3, 7, 1), {{Frame("GC03071"), {Frame("0")}}, {kAck}}, PROTOCOL_OK},
        {"GD: two 2-digit numbers", Command("GD"), {{Frame("GD"), {Frame("01234")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {12, 34})},
        {"GD cut short stores what it holds", Command("GD"), {{Frame("GD"), {Frame("012")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {12})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A complete frame gets its acknowledgement whatever it contains, so the bad BCC and the bad
// statuses still list kAck. Silence, a missing BCC and 1024 bytes without an ENQ never complete a
// frame, and those three cases expect no acknowledgement.
TEST(DasaMotion, ReplyChecks) {
    // For "05 30 31 03" the right BCC is 02, so the 00 is refused. In "05 03 03" the BCC does
    // match; the driver then takes the ETX itself as the status, which is why the text reports
    // code 03. Statuses 1 to 3 are printed with 0x and the undefined ones without it.
    const Case cases[] = {
        {"a wrong BCC is acknowledged, then refused", Command("AA"), {{Frame("AA"), {"05 30 31 03 00"}}, {kAck}},
         PROTOCOL_CODE_BAD},
        {"status 1", Command("AA"), {{Frame("AA"), {Frame("1")}}, {kAck}}, PROTOCOL_DRIVER_ERROR, {},
         "Communication Protocol Error. Error Code = 0x31"},
        {"status 2", Command("AA"), {{Frame("AA"), {Frame("2")}}, {kAck}}, PROTOCOL_DRIVER_ERROR, {},
         "Operation Error. Error Code = 0x32"},
        {"status 3", Command("AA"), {{Frame("AA"), {Frame("3")}}, {kAck}}, PROTOCOL_DRIVER_ERROR, {},
         "UnImplemented Error. Error Code = 0x33"},
        {"status 9", Command("AA"), {{Frame("AA"), {Frame("9")}}, {kAck}}, PROTOCOL_DRIVER_ERROR, {},
         "Undefined Error. Error Code = 39"},
        {"ETX right after the ENQ", Command("AA"), {{Frame("AA"), {"05 03 03"}}, {kAck}}, PROTOCOL_DRIVER_ERROR, {},
         "Undefined Error. Error Code = 03"},
        {"silence", Command("AA"), {{Frame("AA")}}, PROTOCOL_TIMEOUT},
        {"no ENQ: the receive area fills", Command("AA"), {{Frame("AA"), {Repeat(0x30, 1024)}}}, PROTOCOL_SIZE_TOO_BIG},
        {"a frame without its BCC", Command("AA"), {{Frame("AA"), {"05 30 31 03"}}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The empty exchange list is the point of these cases: the refusal has to come before a byte goes
// out.
TEST(DasaMotion, RefusedUnsent) {
    // CommandFile must not be called with 9 here or with 77 in the write cases, because both stand
    // for a file that is missing. The digit limits follow from the field widths, 999 for three
    // digits and 99 for two. A write address is read by its hexadecimal digits as if they were
    // decimal, so 1Ah has no meaning and is refused.
    const Case cases[] = {
        {"a missing command file", Command("BB", 0, 9), {}, PROTOCOL_DRIVER_ERROR, {},
         "Data File Not Exist. Path = \\Flash Disk\\Drovanique\\Project\\SCAN\\CMD_0009.TXT."},
        {"an empty command file", [] {
             // Opening the stream and dropping it at once leaves a file of zero length. The lambda
             // runs while the array is being built, so the file exists before the first RunCase.
             std::ofstream(ProjectBase::Scan() / "CMD_0010.TXT");
             // The 10 has to match the number in the file name above, or the case would test a
             // missing file instead of an empty one.
             return Command("DC", 0, 10);
         }(),
         {}, PROTOCOL_DRIVER_ERROR, {}, "Data Does Not Exist. Path = \\Flash Disk\\Drovanique\\Project\\SCAN\\CMD_0010.TXT."},
        {"EB 1000 does not fit three digits", Command("EB", 0, 0, 1000), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Value = 1000, Limit = 999"},
        {"GA axis 100 does not fit two digits", Command("GA", 100), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Axis = 100, Limit = 99"},
        {"GF second parameter 100", Command("GF", 1, 100), {}, PROTOCOL_SIZE_TOO_BIG},
        {"a one-letter command", Command("A"), {}, PROTOCOL_BAD_COMMAND, {}, "DASA Command Error. Command = A"},
        {"a write with no command", WriteWord(0, 0x1, 1, ""), {}, PROTOCOL_BAD_COMMAND},
        {"a write address with a digit A-F", WriteWord(0, 0x1A, 1, "CA"), {}, PROTOCOL_BAD_ADDRESS},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write sends a command as well, and the data in its reply go into WORD cells. The address
// serves twice, as the axis and as the first cell: 12h means 12 and 10005h means 10005, which is
// why that case asks for 20000 words of memory.
TEST(DasaMotion, Writes) {
    // The DC write passes 5 as its last argument and so picks up this file.
    CommandFile(5, "NAME");
    // Values lose their fraction, 12.7 going out as 012. A real in the reply is cut the same way
    // and then to 16 bits: 70000.9 becomes 70000 and is stored as 4464.
    const Case cases[] = {
        {"CA at address 12 stores into WORD cell 12", WriteWord(0, 0x12, 0, "CA"),
         {{Frame("CA"), {Frame("0321")}}, {kAck}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 12, {321})},
        {.name = "CA at address 10005h stores into WORD cell 10005",
         .call = WriteWord(0, 0x10005, 0, "CA"),
         .exchanges = {{Frame("CA"), {Frame("0321")}}, {kAck}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10005, {321}),
         .sizes = PortSizes{.words = 20000}},
        {"GA at address 100h: axis 100 does not fit two digits", WriteWord(0, 0x100, 0, "GA"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Axis = 100, Limit = 99"},
        {"DA bit 1", WriteBit(0, 0x3, 1, "DA"), {{Frame("DA1"), {Frame("001")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 3, {1})},
        // A NaN or an infinity has no integer for the value's parameters.
        {"EG with NaN is refused unsent", WriteWord(0, 0x0, std::nan(""), "EG"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"CB with infinity is refused unsent", WriteWord(0, 0x0, HUGE_VAL, "CB"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"EG value 12", WriteWord(0, 0x0, 12.7, "EG"), {{Frame("EG012"), {Frame("0F")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {15})},
        {"AC axis 2: reals as integers and the byte after them", WriteWord(0, 0x2, 0, "AC"),
         {{Frame("AC2"), {Frame("0   70000.9X")}}, {kAck}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 2, {70000 - 65536, 'X'})},
        {"DC takes its file from extra2", WriteWord(0, 0x0, 0, "DC", 5), {{Frame("DCNAME        "), {Frame("012")}}, {kAck}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {12})},
        {"status 2", WriteWord(0, 0x0, 0, "AA"), {{Frame("AA"), {Frame("2")}}, {kAck}}, PROTOCOL_DRIVER_ERROR, {},
         "Operation Error. Error Code = 0x32"},
        {"a wrong BCC", WriteWord(0, 0x0, 0, "AA"), {{Frame("AA"), {"05 30 03 30"}}, {kAck}}, PROTOCOL_CODE_BAD},
        {"silence", WriteWord(0, 0x0, 0, "AA"), {{Frame("AA")}}, PROTOCOL_TIMEOUT},
        {"a missing file", WriteWord(0, 0x0, 0, "BB", 77), {}, PROTOCOL_DRIVER_ERROR, {},
         "Data File Not Exist. Path = \\Flash Disk\\Drovanique\\Project\\SCAN\\CMD_0077.TXT."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The three digits of EB, EC and EG hold the value as written: its low 16 bits would pass 65537
// as 001 and -65531 as 005, and the write would report success.
TEST(DasaMotion, ThreeDigitValuesAreHeldAsWritten) {
    // 66535 is chosen because its low 16 bits are exactly 999, the largest value that fits, so a
    // check made after narrowing would let it through. The last case fixes the other order: the
    // fraction is dropped before the limit is checked, so 999.9 passes as 999.
    const Case cases[] = {
        {"EB 65537", WriteWord(0, 0x0, 65537, "EB"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Value = 65537, Limit = 999"},
        {"EC 66535", WriteWord(0, 0x0, 66535, "EC"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Value = 66535, Limit = 999"},
        {"EG -65531", WriteWord(0, 0x0, -65531, "EG"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Value = -65531, Limit = 999"},
        {"EG -1", WriteWord(0, 0x0, -1, "EG"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Value = -1, Limit = 999"},
        {"EB 999.9 is 999", WriteWord(0, 0x0, 999.9, "EB"), {{Frame("EB999"), {Frame("0")}}, {kAck}}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply longer than the memory behind the buffer is cut at the last cell and still counts as a
// good read.
TEST(DasaMotion, LongRepliesStopAtTheLastCell) {
    // Declared first so that it is destroyed last and covers the whole life of the port and the
    // driver.
    plat::ScopedFakeClock clock;
    // Twelve words give cells 0 to 11, and the method stores from cell 10, so there is room for
    // two values.
    KitPort port(-1, PortSizes{.words = 12});
    DriverUnderTest driver(kPlugin, port);
    port.AddMethod(Command("AA"));
    // After the status 0 come six digits, which would fill cells 10 to 15 if the store were not
    // limited.
    port.Device().Expect(Hex(Frame("AA")), {Hex(Frame("0123456"))});
    port.Device().Expect(Hex(kAck));
    // Read returns a list of results, and the last one is the outcome of the whole exchange.
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.StoresOutsideMemory().empty());
    EXPECT_EQ(port.Stores().size(), 2u);  // cells 10 and 11 of 12
}

// The caption row is a single text, while the method row is one text per column.
TEST(DasaMotion, TitleAndColumns) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    EXPECT_EQ(driver.Title(), "DASA Motion Controller");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // The arguments return as columns: station 1, GA, axis 3 and the buffer 10 set by Command. The
    // final 1 is the read size, which is not set here.
    port.AddMethod(Command("GA", 3).Station(1));
    // One recorder takes both rows, so the caption must be drawn first to match the expected list.
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, 0);
    std::vector<std::string> texts;
    for (const auto& call : draw.Calls()) texts.push_back(call.text);
    const std::vector<std::string> expected = {
        " Station,  Read DataType,  Read Address,  Buf Address,  Read Size (DASA Motion Controller)", "  1", "GA", "  3",
        " 10", "  1"};
    EXPECT_EQ(texts, expected);
}

}  // namespace
