// BETA LaserMike gauge through the real plug-in: queries, records, the gauge's own output, writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Drives the gauge plug-in against a scripted device and compares what it sends, returns and
// stores. A table row names a call, the frames it must send with the answers they bring, the
// protocol result, the cells expected and, for some refusals, the error text; RunCase plays the
// row. Rows without field names fill Case by position, so their order of values matters. Two more
// tests work without a table: one holds its own port and driver to count device clears over
// several writes, the other compares the drawn caption and row.
const char* kPlugin = "pdrv206";

// The scripts hold frames as hex text, so readable characters are converted here. The line end is
// not added: a row must write its own "\r", as "B\r" for the bytes 42h 0Dh.
std::string Ascii(const std::string& text) { return ToHex(Bytes(text.begin(), text.end())); }

// A 14-byte record: marker, one byte, five digits, one digit, three digits, CR LF, one byte.
const std::string kShort = "$x01234" "5" "678" "\r\n" "y";
// A 24-byte record: marker, one byte, three five-digit fields, one digit, three digits, CR LF, one byte.
const std::string kLong = "#a" "00001" "00022" "00333" "4" "555" "\r\n" "b";

// The answer's first character decides how it is read. After '$', '!' or '#' it is a record of
// fixed length whose CR LF is followed by one more byte, so a reader that stopped at the line end
// would lose the last cell ('y' in kShort, 'b' in kLong). Other answers here are one number ended
// by CR. The 14-byte row also splits the record after five bytes, so a first piece must not be
// taken for the whole.
TEST(LaserMike, ReadsByTable) {
    // A 14-byte record fills five cells and a 24-byte one seven; the marker and CR LF are not
    // stored, and the single bytes are stored as character codes. With Buffer(10), kShort puts 'x'
    // in cell 10, 1234 in 11, 5 in 12, 678 in 13 and 'y' in 14. "$x0123456789ab" has the full 14
    // bytes but '9' and 'a' where CR LF belongs: the read still returns PROTOCOL_OK, with no cell
    // changed. Silence is a time-out after a query but an ordinary result for CONT, which asked
    // for nothing.
    const Case cases[] = {
        {"letter query, number after the letter", Method().Type("B").Buffer(5).Data(DATA_TYPE_DWORD),
         {{Ascii("B\r"), {Ascii("B+00567\r")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 5, {567})},
        {"bracket query reads the whole line up to the point", Method().Type("(C)").Buffer(0),
         {{Ascii("(C)\r"), {Ascii("12.5\r")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {12})},
        {"S and V", Method().Type("V").Buffer(0), {{Ascii("V\r"), {Ascii("V42\r")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {42})},
        {"brace and bar queries", Method().Type("|J|").Buffer(0), {{Ascii("|J|\r"), {Ascii(" 77\r")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {77})},
        {"H is no query: sent as A", Method().Type("H").Buffer(0), {{Ascii("A\r"), {Ascii("9\r")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9})},
        {"lower-case brackets are no query", Method().Type("(c)").Buffer(0), {{Ascii("A\r"), {Ascii("9\r")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"a number longer than 9 characters stores 0", Method().Type("A").Buffer(0),
         {{Ascii("A\r"), {Ascii("A1234567890\r")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0})},
        {"a negative reading keeps its sign", Method().Type("A").Buffer(0).Data(DATA_TYPE_FLOAT),
         {{Ascii("A\r"), {Ascii("A-12\r")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {-12})},
        {"14-byte record", Method().Type("D").Buffer(10).Data(DATA_TYPE_DWORD),
         {{Ascii("D\r"), {Ascii(kShort.substr(0, 5)), Ascii(kShort.substr(5))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 10, {'x', 1234, 5, 678, 'y'})},
        {"'!' starts a 14-byte record too", Method().Type("D").Buffer(0).Data(DATA_TYPE_DWORD),
         {{Ascii("D\r"), {Ascii("!" + kShort.substr(1))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {'x', 1234, 5, 678, 'y'})},
        {"24-byte record", Method().Type("E").Buffer(0).Data(DATA_TYPE_DWORD), {{Ascii("E\r"), {Ascii(kLong)}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {'a', 1, 22, 333, 4, 555, 'b'})},
        // Cut to 16 bits, the fields after cell 65535 would land on cells 0 to 3.
        {.name = "a record at cell 65532 leaves out the fields past cell 65535",
         .call = Method().Type("E").Buffer(65532).Data(DATA_TYPE_WORD),
         .exchanges = {{Ascii("E\r"), {Ascii(kLong)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 65532, {'a', 1, 22, 333}),
         .sizes = {.words = 65536}},
        {"a record without CR LF stores nothing", Method().Type("D").Buffer(0),
         {{Ascii("D\r"), {Ascii("$x0123456789ab")}}}, PROTOCOL_OK, {}},
        {"CONT sends nothing and takes the gauge's line", Method().Type("cont").Buffer(3),
         {{"", {After(10, Ascii("X321\r"))}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 3, {321})},
        {"a quiet CONT read is done", Method().Type("CONT"), {{"", {}}}, PROTOCOL_OK, {}},
        {"silence", Method().Type("A"), {{Ascii("A\r"), {}}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Type("A"), {{Ascii("A\r"), {Repeat('1', 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(LaserMike, WritesByTable) {
    // The value takes exactly five characters, and a minus sign uses one of them: 250 goes out as
    // 00250 and -5 as -0005, which gives the range -9999 to 99999. A query's address is read by
    // its hexadecimal digits as if they were decimal, so 0x12 means cell 12, not 18, and 0x1A
    // names no cell. The answer 70000 is cut to a WORD cell: 70000 - 65536 = 4464. The row for
    // cell 10012 asks for 10020 words so that the cell exists.
    const Case cases[] = {
        {"k with its five digits, no wait", WriteWord(0, 0, 250, "k"), {{Ascii("k00250\r")}}, PROTOCOL_OK, {}},
        {"bar command", WriteWord(0, 0, -5, "|g|"), {{Ascii("|g|-0005\r")}}, PROTOCOL_OK, {}},
        {"bare commands", WriteBit(0, 0, 1, "H"), {{Ascii("H\r")}}, PROTOCOL_OK, {}},
        {"I", WriteBit(0, 0, 1, "I"), {{Ascii("I\r")}}, PROTOCOL_OK, {}},
        {"unknown command refused unsent", WriteWord(0, 0, 1, "x"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = H, >, !, I, k, m, n, o, p, q, s, ..."},
        {"a value past five characters refused unsent", WriteWord(0, 0, 100000, "m"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Command = m, Value = 100000, Range = -9999 ~ 99999"},
        {"k at 99999, the top of its five characters", WriteWord(0, 0, 99999, "k"), {{Ascii("k99999\r")}},
         PROTOCOL_OK, {}},
        {"(a) at -9999, the bottom of its five characters", WriteWord(0, 0, -9999, "(a)"),
         {{Ascii("(a)-9999\r")}}, PROTOCOL_OK, {}},
        // The five characters hold the value as written: its low 32 bits would send 2^32 + 100 and
        // -2^32 + 100 as 00100.
        {"k 4294967396 refused unsent, not sent as 00100", WriteWord(0, 0, 4294967396.0, "k"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Value Range Error. Command = k, Value = 4294967396, Range = -9999 ~ 99999"},
        {"k -4294967196 refused unsent, not sent as 00100", WriteWord(0, 0, -4294967196.0, "k"), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Command = k, Value = -4294967196, Range = -9999 ~ 99999"},
        {"k NaN refused unsent, not sent as 00000", WriteWord(0, 0, std::nan(""), "k"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Command = k, Value = nan, Range = -9999 ~ 99999"},
        {"m infinity refused unsent", WriteWord(0, 0, HUGE_VAL, "m"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Command = m, Value = inf, Range = -9999 ~ 99999"},
        {"a query write stores its answer at the address as typed", WriteWord(0, 0x12, 0, "D"),
         {{Ascii("D\r"), {Ascii("D70000\r")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 12, {4464})},
        {"a query write's record", WriteWord(0, 0x20, 0, "(A)"), {{Ascii("(A)\r"), {Ascii(kShort)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 20, {'x', 1234, 5, 678, 'y'})},
        {"a query write with a digit A-F in its address is refused unsent", WriteWord(0, 0x1A, 0, "D"), {},
         PROTOCOL_BAD_ADDRESS, {}},
        {"a query write times out", WriteWord(0, 0x12, 0, "D"), {{Ascii("D\r"), {}}}, PROTOCOL_TIMEOUT, {}},
        // A write command does not use the address; a query's cell is all the address's digits.
        {"a write command to address 1Ah is sent", WriteWord(0, 0x1A, 250, "k"), {{Ascii("k00250\r")}}, PROTOCOL_OK,
         {}},
        // WORD cells are 16-bit numbers: cut, 70012 would store at cell 4476.
        {"a query write to 70012h is refused unsent", WriteWord(0, 0x70012, 0, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Write Address = 70012, Limit = 65535"},
        {.name = "a query write to 10012h stores at WORD cell 10012",
         .call = WriteWord(0, 0x10012, 0, "D"),
         .exchanges = {{Ascii("D\r"), {Ascii("D00042\r")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10012, {42}),
         .sizes = {.words = 10020}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write empties the device before its command is judged: a refused command has cleared it too.
TEST(LaserMike, WritesClearTheDeviceFirst) {
    // Declaration order matters: locals are destroyed in reverse, so the driver goes before the
    // port it was given, and the fake clock outlasts both.
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    // An assertion, not an expectation: the calls below need a bound plug-in, so the test stops
    // here without one.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(0, 0, 1, "x"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(port.Device().clears, 1);
    // D is a known query, refused for the digit A in its address. The count runs on from the write
    // before, so 2 means one clear for this call.
    EXPECT_EQ(driver.WriteWord(0, 0x1A, 1, "D"), PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(port.Device().clears, 2);
    // The frame must be scripted before the write that sends it. No answer is given, since a k
    // write does not wait for one; the two refused writes above have no script because they send
    // nothing.
    port.Device().Expect(Hex(Ascii("k00250\r")));
    EXPECT_EQ(driver.WriteWord(0, 0, 250, "k"), PROTOCOL_OK);
    EXPECT_EQ(port.Device().clears, 3);
    EXPECT_TRUE(port.Device().Done());
}

// One caption line; the row's cells at 2, 12, 21, 33 and 45 units, a start address written in
// hexadecimal so.
TEST(LaserMike, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Method().Station(4).Type("B").Start(0x1F, true).Buffer(10).Size(2),
                                          "BETA LASERMIKE Diameter", 7);
    // Stops the test before title[0] is read from an empty list; the check on the row's size
    // guards the loop below in the same way.
    ASSERT_EQ(look.title.size(), 1u);
    EXPECT_EQ(look.title[0].text, "Station, MemoryType, Read Address, Buf Address, Read Size (BETA LASERMIKE Diameter)");
    ASSERT_EQ(look.row.size(), 5u);
    // The texts include their padding: numbers are set to the right, so station 4 is two blanks
    // and a digit. The start address 0x1F shows as 1Fh because Start was told it is hexadecimal,
    // while buffer address 10 stays decimal.
    const char* texts[] = {"  4", "B", " 1Fh", " 10", "  2"};
    const int at[] = {2, 12, 21, 33, 45};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(look.row[i].text, texts[i]) << i;
        // One unit is 9 wide in drawing coordinates: the second cell, at 12 units, is expected at
        // x = 108.
        EXPECT_EQ(look.row[i].x, at[i] * 9) << i;
    }
}

}  // namespace
