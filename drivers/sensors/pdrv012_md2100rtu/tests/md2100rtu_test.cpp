// MD-2100RTU (pdrv012): the fixed 30-byte RTU frames of every read and command, the status word of
// RTU writes, and the display board's frame with its values kept in a side file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
namespace fs = std::filesystem;

// RunCase in the tables and DriverUnderTest in the hand-driven tests both get this name, so all
// tests exercise the same plug-in.
const char* kPlugin = "pdrv012";

// The call runs while the namespace's variables are initialised, ahead of the test bodies, which
// later reach the project's Scan folder through SideFile.
const auto* const kProject = proc::testing::UseProjectBase("vl-md2100");
using proc::testing::ProjectBase;

// lead, command byte, payload, blanks up to the last byte, which is FFh minus the sum of the rest.
std::string Frame(char lead, uint8_t command, const std::string& payload = "", int length = 30) {
    // Filling with blanks first means any payload position a caller leaves out holds 20h. That is
    // why a reply without data is expected to read as 2020h words in the CURR cases.
    Bytes f(static_cast<size_t>(length), ' ');
    f[0] = static_cast<uint8_t>(lead);
    f[1] = command;
    // The payload mixes hex pairs and quoted text, such as 'R' for the single byte 52h. It may
    // take at most length minus 3 bytes, because the lead, the command and the check byte need the
    // rest. The three LOG records of nine bytes use all 27 of a 30-byte frame.
    Bytes p = Hex(payload);
    std::copy(p.begin(), p.end(), f.begin() + 2);
    unsigned sum = 0;
    for (int i = 0; i < length - 1; ++i) sum += f[static_cast<size_t>(i)];
    // The sum runs over all bytes but the last and only its low byte counts. For the CURR request,
    // 46h + 06h + 52h and 26 blanks give 990, or 3DEh; FFh minus DEh leaves 21h as the check byte.
    f.back() = static_cast<uint8_t>(0xFF - (sum & 0xFF));
    // The text has three characters per byte, blank included, and the cases cut it by that
    // measure: substr(0, 87) keeps the first 29 bytes so that another check byte can be appended,
    // and substr(0, 30) splits a reply after ten bytes.
    return ToHex(f);
}

// Concatenates the expected stores in the order given. The write cases lean on that order to spell
// out status word 0, then the values, then status word 1.
std::vector<StoreExpect> Join(std::initializer_list<std::vector<StoreExpect>> parts) {
    std::vector<StoreExpect> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The values go to consecutive word addresses starting at first, so Words(13, {5, 6, 7, 8}) covers
// words 13 to 16.
std::vector<StoreExpect> Words(int32_t first, std::initializer_list<double> values) {
    return Values(DATA_TYPE_WORD, first, values);
}

// A reply normally carries FFh minus the request's command byte, as 04h is answered by FBh; RAIN5
// is the exception, since 10h is answered by F0h and the true complement EFh must fail. Either 'F'
// or 'M' may lead a reply. This is also why a stray 46h before a good frame spoils it: it is taken
// as the start, the command position then holds 4Dh instead of F9h, and the 30 bytes taken leave
// one unread.
TEST(Pdrv012, Reads) {
    // Shared by several rows because SET and unknown type texts must send the very same request as
    // CURR.
    const std::string curr = Frame('F', 0x06, "'R'");
    // Six characters, then five each: 1.5, 2, 3.5, 12.25 and (RAIN5) -4.
    const std::string rainFields = "'   1.5' '  2.0' '  3.5' '12.25' ' -4.0'";
    // The last text in a row is the driver's comma-separated option list, so ",1" sets the second
    // option and "name,0,1" the third. With option 2 the clock bytes are plain binary: 14h and 18h
    // are 20 and 24, giving 2024, where BCD would send 20h 24h. VER and LOG share command 0Ah and
    // are told apart only by the request's text. The version string is expected with 15 trailing
    // blanks because the whole 27-byte payload is stored, while its digits 01, 02 and 03 are also
    // stored as numbers.
    const Case cases[] = {
        {"TIME in BCD", Method().Type("TIME").Buffer(10), {{Frame('F', 0x04, "'TIME'"),
         {Frame('M', 0xFB, "20 24 12 31 23 59 58")}}}, PROTOCOL_OK, Words(10, {2024, 12, 31, 23, 59, 58})},
        {"TIME in binary (option 2)", Method().Type("time").Buffer(10), {{Frame('F', 0x04, "'TIME'"),
         {Frame('M', 0xFB, "14 18 0C 1F 17 3B 3A")}}}, PROTOCOL_OK, Words(10, {2024, 12, 31, 23, 59, 58}), "", ",1"},
        {"STS: twelve BCD bytes", Method().Type("STS").Data(DATA_TYPE_DWORD), {{Frame('F', 0x05, "'STATUS'"),
         {Frame('F', 0xFA, "00 01 09 10 99 80 12 34 56 78 90 05")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0, 1, 9, 10, 99, 80, 12, 34, 56, 78, 90, 5})},
        {"LOG", Method().Type("LOG"),
         {{Frame('F', 0x0A, "'DDD'"), {Frame('M', 0xF5, "01 02 03 04 05 06 07 08 09 10 11 12")}}}, PROTOCOL_OK,
         Words(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
        {"VER asks with the log's command byte; text and numbers", Method().Type("VER").Buffer(10),
         {{Frame('F', 0x0A, "'VER'"), {Frame('M', 0xF5, "'MD2100010203'")}}}, PROTOCOL_OK,
         Join({{StoreExpect{DATA_TYPE_STRING, 10, 0, "MD2100010203" + std::string(15, ' ')}}, WordDwordFloat(10, 1),
               WordDwordFloat(11, 2), WordDwordFloat(12, 3)})},
        {"CURR: big-endian words by data type", Method().Type("CURR").Buffer(4).Data(DATA_TYPE_DWORD),
         {{curr, {Frame('M', 0xF9, "01 02 FF FF 00 00 12 34")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 4, {258, 65535, 0, 0x1234})},
        {"a write command read is CURR", Method().Type("SET"), {{curr, {Frame('M', 0xF9, "00 01")}}}, PROTOCOL_OK,
         Words(0, {1, 0x2020, 0x2020, 0x2020})},
        {"any other text is CURR", Method().Type("sync"), {{curr, {Frame('M', 0xF9)}}}, PROTOCOL_OK,
         Words(0, {0x2020, 0x2020, 0x2020, 0x2020})},
        {"RAIN: four number texts", Method().Type("RAIN"), {{Frame('F', 0x07, "'R'"), {Frame('M', 0xF8, rainFields)}}},
         PROTOCOL_OK,
         Join({WordDwordFloat(0, 1.5), WordDwordFloat(1, 2), WordDwordFloat(2, 3.5), WordDwordFloat(3, 12.25)})},
        {"RAIN3", Method().Type("RAIN3"), {{Frame('F', 0x08, "'R'"), {Frame('M', 0xF7, rainFields)}}}, PROTOCOL_OK,
         Join({WordDwordFloat(0, 1.5), WordDwordFloat(1, 2), WordDwordFloat(2, 3.5), WordDwordFloat(3, 12.25)})},
        {"RAIN5: five, and F0h in place of the command's complement", Method().Type("RAIN5"),
         {{Frame('F', 0x10, "'R'"), {Frame('M', 0xF0, rainFields)}}}, PROTOCOL_OK,
         Join({WordDwordFloat(0, 1.5), WordDwordFloat(1, 2), WordDwordFloat(2, 3.5), WordDwordFloat(3, 12.25),
               WordDwordFloat(4, -4)})},
        {"RAIN5 in 35 bytes (option 3)", Method().Type("RAIN5"),
         {{Frame('F', 0x10, "'R'"), {Frame('M', 0xF0, rainFields, 35)}}}, PROTOCOL_OK,
         Join({WordDwordFloat(0, 1.5), WordDwordFloat(1, 2), WordDwordFloat(2, 3.5), WordDwordFloat(3, 12.25),
               WordDwordFloat(4, -4)}), "", "name,0,1"},
        {"RAIN5 answered with the complement", Method().Type("RAIN5"), {{Frame('F', 0x10, "'R'"), {Frame('M', 0xEF)}}},
         PROTOCOL_CODE_BAD, {}},
        {"RAIN4: two words and four bytes, all three memories", Method().Type("RAIN4"),
         {{Frame('F', 0x09, "'R'"), {Frame('M', 0xF6, "01 02 00 03 04 05 06 07")}}}, PROTOCOL_OK,
         Join({WordDwordFloat(0, 258), WordDwordFloat(1, 3), WordDwordFloat(2, 4), WordDwordFloat(3, 5),
               WordDwordFloat(4, 6), WordDwordFloat(5, 7)})},
        {"noise before the start byte is dropped", Method().Type("CURR"),
         {{curr, {"00 11 22 " + Frame('F', 0xF9, "00 07")}}}, PROTOCOL_OK, Words(0, {7, 0x2020, 0x2020, 0x2020})},
        {.name = "noise after a start byte is kept and fails the checks",
         .call = Method().Type("CURR"),
         .exchanges = {{curr, {"46 " + Frame('M', 0xF9, "00 07")}}},
         .result = PROTOCOL_CODE_BAD,
         .noErrorText = true,
         .unread = 1},
        {.name = "a wrong command byte, without a text",
         .call = Method().Type("CURR"),
         .exchanges = {{curr, {Frame('M', 0xF8)}}},
         .result = PROTOCOL_CODE_BAD,
         .noErrorText = true},
        {"a wrong check byte", Method().Type("CURR"), {{curr, {Frame('M', 0xF9).substr(0, 87) + "00"}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", Method().Type("CURR"), {{curr}}, PROTOCOL_TIMEOUT, {}},
        {.name = "in pieces",
         .call = Method().Type("CURR"),
         .exchanges = {{curr, {Frame('M', 0xF9).substr(0, 30), Frame('M', 0xF9).substr(30)}}},
         .stores = Words(0, {0x2020, 0x2020, 0x2020, 0x2020}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The write address names the status word, its hex digits read as a decimal number: 0x12 is word
// 12, and the reply's values start at word 13. The word is set to 0 before the exchange and to 1
// only after the values are stored, so a reader that waits for 1 finds them complete. SYNC, TYSN,
// RESET and RST bring no values and leave it at 0 even on success. Requests refused for their
// station, value or address touch no memory at all.
TEST(Pdrv012, RtuWritesReportInTheStatusWord) {
    // DATA sends all its numbers in BCD, so value 789 goes out as 07 89, whereas SET sends its
    // value in binary, so 0102h goes out as 01 02. The SET row with station 2000 puts a zero byte
    // second in the payload and the difference in the last byte; a comparison that ended at the
    // first zero would take the echo as equal. TIME differs from the read above: the year is a
    // big-endian word, 07E8h for 2024, and the other bytes are stored undecoded, so 12h becomes
    // 18. The row for word 10012 enlarges the word memory to reach it; cutting 10012h to 16 bits
    // would hit word 12.
    const Case cases[] = {
        {"CURR: 0 while under way, the values, then 1", WriteWord(1, 0x12, 0, "CURR"),
         {{Frame('F', 0x06, "'R'"), {Frame('M', 0xF9, "00 05 00 06 00 07 00 08")}}}, PROTOCOL_OK,
         Join({Words(12, {0}), Words(13, {5, 6, 7, 8}), Words(12, {1})})},
        {"any other command text is CURR", WriteBit(1, 0x12, 1, "XYZ"),
         {{Frame('F', 0x06, "'R'"), {Frame('M', 0xF9, "00 05 00 06 00 07 00 08")}}}, PROTOCOL_OK,
         Join({Words(12, {0}), Words(13, {5, 6, 7, 8}), Words(12, {1})})},
        {"SYNC sends the clock in BCD; the status word stays 0", WriteWord(1, 0x12, 0, "SYNC"),
         {{Frame('S', 0x01, "20 24 01 01 00 00 00"), {Frame('M', 0xFE)}}}, PROTOCOL_OK, Words(12, {0})},
        {"TYSN in binary (option 2)", WriteWord(1, 0x12, 0, "tysn"),
         {{Frame('S', 0x01, "14 18 01 01 00 00 00"), {Frame('M', 0xFE)}}}, PROTOCOL_OK, Words(12, {0}), "", "x,1"},
        {"RESET", WriteWord(1, 0x12, 0, "RESET"), {{Frame('S', 0x02, "'RESET'"), {Frame('M', 0xFD)}}}, PROTOCOL_OK,
         Words(12, {0})},
        {"RST", WriteWord(1, 0x12, 0, "RST"), {{Frame('S', 0x02, "'RESET'"), {Frame('M', 0xFD)}}}, PROTOCOL_OK,
         Words(12, {0})},
        {"DATA: station, record and value in BCD; six words back", WriteWord(1234, 0x5, 789, "DATA", 56),
         {{Frame('F', 0x0C, "12 34 00 56 07 89"), {Frame('M', 0xF3, "00 01 00 02 00 03 00 04 00 05 00 06")}}},
         PROTOCOL_OK, Join({Words(5, {0}), Words(6, {1, 2, 3, 4, 5, 6}), Words(5, {1})})},
        {"SET: the echo confirms", WriteWord(1234, 0x12, 0x0102, "SET", 7),
         {{Frame('F', 0x0E, "12 34 00 12 00 07 01 02"), {Frame('M', 0xF1, "12 34 00 12 00 07 01 02")}}}, PROTOCOL_OK,
         Join({Words(12, {0}), Words(13, {0x1234, 0x0012, 0x0007, 0x0102}), Words(12, {1})})},
        {"SET: an echo that differs (station 2000 has zero bytes)", WriteWord(2000, 0x12, 0x0102, "SET", 7),
         {{Frame('F', 0x0E, "20 00 00 12 00 07 01 02"), {Frame('M', 0xF1, "20 00 00 12 00 07 01 03")}}},
         PROTOCOL_CODE_BAD, Words(12, {0})},
        {"TIME: the bytes as the RTU sends them", WriteWord(1, 0x20, 0, "TIME"),
         {{Frame('F', 0x04, "'TIME'"), {Frame('M', 0xFB, "07 E8 12 31 23 59 58")}}}, PROTOCOL_OK,
         Join({Words(20, {0}), Words(21, {2024, 0x12, 0x31, 0x23, 0x59, 0x58}), Words(20, {1})})},
        {"STS", WriteWord(1, 0x20, 0, "STS"), {{Frame('F', 0x05, "'STATUS'"),
         {Frame('M', 0xFA, "01 02 03 04 05 06 07 08 09 10 11 99")}}}, PROTOCOL_OK,
         Join({Words(20, {0}), Words(21, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 99}), Words(20, {1})})},
        {"LOG: three records of a kind byte and eight BCD bytes", WriteWord(1, 0, 0, "LOG"),
         {{Frame('F', 0x0A, "'DDD'"), {Frame('M', 0xF5, "A1 11 12 13 14 15 16 17 18 B2 21 22 23 24 25 26 27 28 "
                                                         "C3 31 32 33 34 35 36 37 38")}}}, PROTOCOL_OK,
         Join({Words(0, {0}),
               Words(1, {0xA1, 11, 12, 13, 14, 15, 16, 17, 18, 0xB2, 21, 22, 23, 24, 25, 26, 27, 28, 0xC3, 31, 32,
                         33, 34, 35, 36, 37, 38}),
               Words(0, {1})})},
        {"VER", WriteWord(1, 0, 0, "VER"), {{Frame('F', 0x0A, "'VER'"), {Frame('M', 0xF5, "'MD2100010203'")}}},
         PROTOCOL_OK,
         Join({Words(0, {0}), {StoreExpect{DATA_TYPE_STRING, 1, 0, "MD2100010203" + std::string(15, ' ')}},
               WordDwordFloat(1, 1), WordDwordFloat(2, 2), WordDwordFloat(3, 3), Words(0, {1})})},
        {"RAIN4", WriteWord(1, 0, 0, "RAIN4"),
         {{Frame('F', 0x09, "'R'"), {Frame('M', 0xF6, "01 02 00 03 04 05 06 07")}}}, PROTOCOL_OK,
         Join({Words(0, {0}), WordDwordFloat(1, 258), WordDwordFloat(2, 3), WordDwordFloat(3, 4), WordDwordFloat(4, 5),
               WordDwordFloat(5, 6), WordDwordFloat(6, 7), Words(0, {1})})},
        {"silence leaves the status word 0", WriteWord(1, 0x12, 0, "CURR"), {{Frame('F', 0x06, "'R'")}},
         PROTOCOL_TIMEOUT, Join({Words(12, {0}), Words(12, {0})})},
        {"a wrong check byte leaves it 0", WriteWord(1, 0x12, 0, "CURR"),
         {{Frame('F', 0x06, "'R'"), {Frame('M', 0xF9).substr(0, 87) + "00"}}}, PROTOCOL_CODE_BAD,
         Join({Words(12, {0}), Words(12, {0})})},
        {"a station four BCD digits cannot carry is refused unsent", WriteWord(12345, 0x12, 1, "DATA"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Value Range Error. Station = 12345, Need 0 ~ 9999"},
        {"a DATA value four digits cannot carry", WriteWord(1, 0x12, 10000, "DATA"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = 10000, Need 0 ~ 9999"},
        {"a DATA value that is no number is refused unsent", WriteWord(1, 0x12, std::nan(""), "DATA"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"a SET value of +inf too", WriteWord(1234, 0x12, HUGE_VAL, "SET", 7), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"a status word address with a letter", WriteWord(1, 0x1A, 0, "CURR"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {.name = "the whole status address turned around: 10012h is word 10012",
         .call = WriteWord(1, 0x10012, 0, "CURR"),
         .exchanges = {{Frame('F', 0x06, "'R'"), {Frame('M', 0xF9, "00 05 00 06 00 07 00 08")}}},
         .result = PROTOCOL_OK,
         .stores = Join({Words(10012, {0}), Words(10013, {5, 6, 7, 8}), Words(10012, {1})}),
         .sizes = {.words = 20000}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// ---- The display board ---------------------------------------------------------------------------

std::string SideFile(int port) {
    char name[40];
    // The longest int takes 11 characters, which makes 27 with the fixed text, so the 40-byte
    // buffer holds any port number with its terminator.
    std::snprintf(name, sizeof name, "MD_DIS_TOTAL%03d.old", port);
    return (ProjectBase::Scan() / name).string();
}

// Between 02h and 03h stand two six-digit month/day/hour groups, the reference date first and the
// current one second, then 16 rain fields of four characters: 78 bytes in all. Unlike the RTU
// frames this one has no check byte. The arguments are joined inside one pair of quotes and must
// not contain a quote themselves.
std::string DisplayFrame(const std::string& monthDayHours, const std::string& rain) {
    return "02 '" + monthDayHours + rain + "' 03";
}

// Gives that many rain fields showing zero, each right-aligned in four characters. Callers must
// make the fields add up to 16, for example one set value plus Blank(15).
std::string Blank(int values) {
    std::string out;
    for (int i = 0; i < values; ++i) out += "   0";
    return out;
}

// Every test here gets its own fake clock and port and begins without a side file, so the first
// frame shows the clock's date and zero rain unless the test prepares something else.
class Display : public ::testing::Test {
protected:
    // Values kept by an earlier test on this port would otherwise turn up in the next test's first
    // frame. A file that does not exist is no error for remove.
    void SetUp() override { fs::remove(SideFile(kPort)); }
    // One display write, answering its result and checking the frame it sent (none: nothing sent).
    int32_t Write(DriverUnderTest& driver, int32_t station, int32_t address, double value, const char* command,
                  uint16_t extra, const std::string& frame) {
        // The count is taken before the call because the port is shared by all writes of a test;
        // only the difference tells whether this one sent a frame.
        size_t before = port.Device().Writes().size();
        // The expectation has to be in place before the driver writes. No answer is queued with
        // it, as the board's frame is sent without a reply.
        if (!frame.empty()) port.Device().Expect(Hex(frame));
        int32_t r = driver.WriteWord(station, address, value, command, extra);
        // With an empty frame the count must stay the same, which is how the tests prove that a
        // value was only kept or was refused.
        EXPECT_EQ(port.Device().Writes().size(), before + (frame.empty() ? 0 : 1)) << frame;
        EXPECT_TRUE(port.Device().Faults().empty());
        return r;
    }
    static constexpr int kPort = 21;
    plat::ScopedFakeClock clock;  // 2024-01-01 00:00
    KitPort port{kPort};
};

// Follows one set of values through setting, sending and reloading. Address 0 sends what is held,
// 1 sets the reference date and 3 to 18 set the 16 rain fields, so 3 is the first field and 18h,
// read as 18, the last. An empty command sets and sends, while "set" only keeps. The inner block
// destroys the first driver before the second is created, so the second has to take its values
// from the file.
TEST_F(Display, ValuesAreSetSentAndKept) {
    {
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // The clock's month/day/hour for both, no rain yet.
        EXPECT_EQ(Write(driver, 0, 0, 0, "", 5, DisplayFrame("010100010100", Blank(16))), PROTOCOL_OK);
        // The six digits are shown as given, with no check that they form a real date: 45 is
        // accepted as a month.
        EXPECT_EQ(Write(driver, 0, 1, 453627, "", 5, DisplayFrame("453627010100", Blank(16))), PROTOCOL_OK);
        EXPECT_EQ(Write(driver, 0, 3, 7, "", 5, DisplayFrame("453627010100", "   7" + Blank(15))), PROTOCOL_OK);
        // Station 9999 pads the rain fields with zeros instead of blanks, for this frame only: the
        // later frames to station 0 have blanks again. 12345 has one digit too many for its field
        // and shows its last four, 2345. The 56 zeros are the 14 untouched fields between the
        // first and the last.
        EXPECT_EQ(Write(driver, 9999, 0x18, 12345, "", 5,
                        DisplayFrame("453627010100", "0007" + std::string(56, '0') + "2345")),
                  PROTOCOL_OK);
        EXPECT_EQ(Write(driver, 0, 4, 99, "set", 5, ""), PROTOCOL_OK);  // kept only
        // Moving the clock makes the refresh visible: the frames with Extra2 5 kept showing 010100
        // as the current date, and the next one, with Extra2 0, must show 030517.
        clock->SetLocalTime({.year = 2024, .month = 3, .day = 5, .hour = 17});
        EXPECT_EQ(Write(driver, 0, 0, 0, "", 0, DisplayFrame("453627030517", "   7  99" + Blank(13) + "2345")),
                  PROTOCOL_OK);  // Extra2 0: the current month/day/hour from the clock
    }
    DriverUnderTest again(kPlugin, port);  // the values come back from the side file
    ASSERT_TRUE(again.Bound());
    // The 99 set without sending is expected here too, so keeping a value does not depend on a
    // frame having gone out.
    EXPECT_EQ(Write(again, 0, 0, 0, "", 5, DisplayFrame("453627030517", "   7  99" + Blank(13) + "2345")),
              PROTOCOL_OK);
}

// Refusals come in two kinds with different results: a decimal number that is not an item is a
// driver error listing the valid addresses, and a number with a letter in it is a bad address. In
// both cases nothing is sent and no held value changes.
TEST_F(Display, AddressesOutsideTheItemsAreRefusedUnsent) {
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const char* text =
        "Write Address Error. \nAddress : 0 - curr Value Write, 1 - 기준월일시, 2 - 현재월일시, 3 ~ 18 - 우량.";
    // The hex digits stand for decimal numbers, so 0x19 is 19, one past the last rain field.
    // Address 0 holds no value of its own, so SET has nothing to keep there and is refused,
    // although the same address with an empty command sends. Cut to 16 bits, 65537 and 65539 would
    // become the valid items 1 and 3.
    struct Row {
        int32_t address;
        const char* command;
    } rows[] = {{0x19, ""}, {0, "SET"}, {0x65536, ""},  // 65536: item 0 by its low 16 bits, but not address 0
                {0x65539, ""}, {0x65537, "SET"}};          // not the first rainfall value, not the reference date
    for (const Row& row : rows) {
        EXPECT_EQ(Write(driver, 0, row.address, 1, row.command, 5, ""), PROTOCOL_DRIVER_ERROR) << row.address;
        EXPECT_EQ(driver.ErrorText(), text);
    }
    // Read up to its letter, 1Ah would set the reference date and A0h send the frame.
    for (int32_t address : {0x1A, 0xA0}) {
        // The error text shows the address as four hex digits, so 0x1A appears as 001A.
        EXPECT_EQ(Write(driver, 0, address, 1, "", 5, ""), PROTOCOL_BAD_ADDRESS) << address;
        EXPECT_EQ(driver.ErrorText(), "Write Address Error. Address = " + std::string(address == 0x1A ? "001A" : "00A0") +
                                          " is not a decimal device number.");
    }
    // Nothing was set: the next frame still shows the clock's date and no rain.
    EXPECT_EQ(Write(driver, 0, 0, 0, "", 5, DisplayFrame("010100010100", Blank(16))), PROTOCOL_OK);
}

// A value that is no finite number has no digits for the board: it is neither sent nor kept.
TEST_F(Display, ValuesThatAreNoNumberAreRefusedAndNotKept) {
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Refused on the path that would set and send; the infinity below takes the SET path, which
    // would only keep, so both ways in are covered.
    EXPECT_EQ(Write(driver, 0, 1, std::nan(""), "", 5, ""), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver.ErrorText(), "Write Value Error. Value = nan is not a finite number.");
    EXPECT_EQ(Write(driver, 0, 3, -HUGE_VAL, "SET", 5, ""), PROTOCOL_SIZE_TOO_BIG);
    // This frame is the proof that nothing was kept: a stored NaN or infinity would disturb the
    // reference date or the first rain field.
    EXPECT_EQ(Write(driver, 0, 0, 0, "", 5, DisplayFrame("010100010100", Blank(16))), PROTOCOL_OK);
}

TEST_F(Display, SideFileWithAnotherHeaderIsIgnored) {
    // The 88 bytes after the header are deliberately not zero. If they were loaded despite the
    // header, the frame below could not be relied on to show the clock's date and zero rain.
    std::string bytes = "Save Total Old Value Data!" + std::string(88, '\x01');
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the driver is created.
    std::ofstream(SideFile(kPort), std::ios::binary) << bytes;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(Write(driver, 0, 0, 0, "", 5, DisplayFrame("010100010100", Blank(16))), PROTOCOL_OK);
}

TEST(Pdrv012, LoadsAsTheNewestGenerationAndDraws) {
    KitPort port;
    // The method is added before the driver is created, and its index m is what DrawMethod needs
    // later to find the row.
    int m = port.AddMethod(Method().Station(3).Type("RAIN").Start(0x12, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MD-2100RTU");
    EXPECT_EQ(driver.MinorVersion(), 9);

    float block[2] = {};
    // An array of floats is refused by its type alone, and the message names the type that was
    // passed.
    EXPECT_EQ(driver.WriteBlock(1, 0, block, 2, BLOCK_WRITE_FLOAT), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(),
              "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = float)");

    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // A fatal assertion, because the next line indexes the first call and would read past the end
    // if nothing had been drawn.
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (MD-2100RTU : JongSung Tech)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // Column starts in character units, multiplied by the width of 9 below: the type column at 8
    // is expected at x = 72 and the size column at 42 at x = 378.
    const int units[] = {0, 8, 18, 30, 42};
    // Numbers are padded on the left to line up in their columns, and the start address 0x12 is
    // shown in hex with an h behind it. The order matches the title: station, type, address,
    // buffer address, read size.
    const char* texts[] = {"  3", "RAIN", " 12h", " 10", "  4"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
    }
}

}  // namespace
