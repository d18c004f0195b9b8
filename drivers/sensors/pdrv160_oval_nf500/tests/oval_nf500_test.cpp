// OVAL NF500 (pdrv160): selection, the pause before the command, the echo line and the answer line,
// the answer's items as numbers, dates and times, and value writes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv160";

// Puts a text into the kit's hex notation with the CR LF that ends an answer: Line("12") gives
// "'12' 0D 0A". Requests are written out by hand instead, because the selection and the command
// each end in CR alone.
std::string Line(const std::string& text) { return "'" + text + "' 0D 0A"; }

// Appends the lists in the order given. WordDwordFloat yields a list for one value, so a lone Text
// entry needs its own braces to become a list of one before it can be joined.
std::vector<StoreExpect> Join(std::initializer_list<std::vector<StoreExpect>> parts) {
    std::vector<StoreExpect> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The text and the number of an answer's first item are expected at the same address in separate
// stores, so a case that lists one usually lists the other beside it.
StoreExpect Text(int32_t address, const char* text) { return StoreExpect{DATA_TYPE_STRING, address, 0, text}; }

// The first case shows the cell layout. "876.5" fills cell 10, and "L/min" is split at its slash
// like a date that starts at cell 11. Dates store their first part two cells up and their second
// one cell up, so "L" and "min", both read as 0, land at 13 and 12; with no third part, cell 11 is
// not expected. In the DT case the date takes cells 0 to 2 the same way, and the time follows at 3
// and 4.
TEST(Pdrv160, Reads) {
    // Buffer 10 keeps the expected cells away from 0, so a store that ignored the buffer address
    // would show up.
    const Method rf = Method().Station(12).Type("RF").Buffer(10);
    const std::string request = "'ID12' 0D 'RF' 0D";
    // Station 256 + 12 = 268 has the low byte 12, so both the sent ID and the accepted echo are
    // 12. An echo that is no number is reported as station -1. Cases that end in an error list no
    // stores, so a rejected or incomplete exchange must leave the cells untouched.
    const Case cases[] = {
        {.name = "a number, then an item with a slash taken as a date",
         .call = rf,
         .exchanges = {{request, {Line("12"), Line("876.5 L/min")}}},
         .stores = Join({{Text(10, "876.5")}, WordDwordFloat(10, 876.5), WordDwordFloat(13, 0), WordDwordFloat(12, 0)}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"date and time, blanks collapsed", Method().Station(3).Type("DT"),
         {{"'ID3' 0D 'DT' 0D", {Line("3"), Line("  07/11/23   14:05")}}}, PROTOCOL_OK,
         Join({WordDwordFloat(2, 7), WordDwordFloat(1, 11), WordDwordFloat(0, 23), WordDwordFloat(3, 14),
               WordDwordFloat(4, 5)})},
        {"signs and letters before the first digit are dropped", rf, {{request, {Line("+12"), Line("-A 12.5")}}},
         PROTOCOL_OK, Join({{Text(10, "12.5")}, WordDwordFloat(10, 12.5)})},
        {"the meter's number compared in its low 8 bits", Method().Station(256 + 12).Type("RF"),
         {{request, {Line("12"), Line("1")}}}, PROTOCOL_OK, Join({{Text(0, "1")}, WordDwordFloat(0, 1)})},
        {"another meter answers", rf, {{request, {Line("13"), Line("876.5")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Selection Station Error. Need Station = 12, Received Station = 13"},
        {"a garbled echo names no meter", rf, {{request, {Line("1*2"), Line("876.5")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Selection Station Error. Need Station = 12, Received Station = -1"},
        {"an answer with a character outside the set", rf, {{request, {Line("12"), Line("87*6")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Error. All Code does not ASCII."},
        {"a control character in the answer", rf, {{request, {Line("12"), "'87' 07 '6' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Error. All Code does not ASCII."},
        {"each line has the full read time-out", rf,
         {{request, {After(2500, Line("12")), After(4200, Line("5"))}}}, PROTOCOL_OK,
         Join({{Text(10, "5")}, WordDwordFloat(10, 5)})},
        {"an answer of one line only", rf, {{request, {Line("12")}}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without a line end", rf, {{request, {Line("12"), "'1' " + Repeat('2', 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The typed address is read by its hexadecimal digits as a decimal number: 0x0020 means cell 20,
// 0x10020 means 10020, and 0x001A is refused. Cases with an empty exchange list expect the refusal
// before anything is sent, the selection included.
TEST(Pdrv160, Writes) {
    // The unread counts tell where a time-out struck. Line("7") is three bytes, so 3 means only
    // the second line was left, and 6 means neither line was taken. The value goes out with six
    // decimals, which makes 1e300 over 300 characters long, too many for the transmit area. The
    // larger store sizes in the 10020 case make room for that cell.
    const Case cases[] = {
        {"SP carries its value; the answer lands at the typed address", WriteWord(1, 0x0020, 2.5, "SP"),
         {{"'ID1' 0D 'SP2.500000' 0D", {Line("1"), Line("2.5")}}}, PROTOCOL_OK,
         Join({{Text(20, "2.5")}, WordDwordFloat(20, 2.5)})},
        {"MF too", WriteWord(1, 0, 10, "MF"), {{"'ID1' 0D 'MF10.000000' 0D", {Line("1"), Line("10")}}}, PROTOCOL_OK,
         Join({{Text(0, "10")}, WordDwordFloat(0, 10)})},
        {"the value commands are exact: sp goes without", WriteWord(1, 0, 2.5, "sp"),
         {{"'ID1' 0D 'sp' 0D", {Line("1"), Line("0")}}}, PROTOCOL_OK, Join({{Text(0, "0")}, WordDwordFloat(0, 0)})},
        {"a bit write's value as it stands", WriteBit(1, 0, 5, "SP"), {{"'ID1' 0D 'SP5.000000' 0D", {Line("1"), Line("5")}}},
         PROTOCOL_OK, Join({{Text(0, "5")}, WordDwordFloat(0, 5)})},
        {.name = "the write time-out runs from before the selection's pause",
         .call = WriteWord(1, 0, 0, "RF"),
         .exchanges = {{"'ID1' 0D 'RF' 0D", {After(1500, Line("1")), After(1600, Line("7"))}}},
         .result = PROTOCOL_TIMEOUT,
         .option = "2000",
         .unread = 6},
        {"other commands go without", WriteBit(2, 0x0100, 1, "RST"), {{"'ID2' 0D 'RST' 0D", {Line("2"), Line("1")}}},
         PROTOCOL_OK, Join({{Text(100, "1")}, WordDwordFloat(100, 1)})},
        {.name = "the write time-out covers both lines",
         .call = WriteWord(1, 0, 2.5, "RF"),
         .exchanges = {{"'ID1' 0D 'RF' 0D", {After(1500, Line("1")), After(4500, Line("7"))}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 3},
        {"another meter answers", WriteWord(1, 0, 0, "RF"), {{"'ID1' 0D 'RF' 0D", {Line("2"), Line("7")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Selection Station Error. Need Station = 01, Received Station = 02"},
        {"an address with a letter names no index", WriteWord(1, 0x001A, 0, "RF"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"the whole address turned around: the answer of 10020h lands at 10020", WriteWord(1, 0x10020, 0, "RF"),
         {{"'ID1' 0D 'RF' 0D", {Line("1"), Line("7")}}}, PROTOCOL_OK, Join({{Text(10020, "7")}, WordDwordFloat(10020, 7)}),
         "", "", {}, {.words = 20000, .floats = 20000, .dwords = 20000, .strings = 20000}},
        {"an SP value that is no number is not sent", WriteWord(1, 0, std::nan(""), "SP"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"an MF value of -inf neither", WriteWord(1, 0, -HUGE_VAL, "MF"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"a command the transmit area cannot hold is not sent", WriteWord(1, 0, 1e300, "SP"), {},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The pause between the selection and the command: 50 ms, or the option's, at most 2000 ms.
TEST(Pdrv160, PauseAfterTheSelection) {
    // An empty option selects the default, while "0" is a real setting that removes the pause.
    // "5000" checks the upper limit: it is cut to 2000, not refused.
    struct Row {
        const char* option;
        uint32_t pauseMs;
    } rows[] = {{"", 50}, {"200", 200}, {"5000", 2000}, {"0", 0}};
    for (const Row& row : rows) {
        // Each row gets a fresh fake clock, so pauses are measured without real waiting. It is
        // declared before the port and the driver, so it is in place when they are built and
        // outlives them.
        plat::ScopedFakeClock clock;
        KitPort port;
        int m = port.AddMethod(Method().Station(12).Type("RF"));
        BindOptions options;
        options.optionText = row.option;
        DriverUnderTest driver(kPlugin, port, options);
        ASSERT_TRUE(driver.Bound());
        // The expected bytes are the selection and the command run together, and no answer is
        // scripted. The first step therefore sends both and ends pending.
        port.Device().Expect(Hex("'ID12' 0D 'RF' 0D"));
        const uint32_t start = plat::TickCount();
        EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
        // An exact match is possible because the clock is fake: nothing but the pause may advance
        // it within this step.
        EXPECT_EQ(plat::TickCount() - start, row.pauseMs) << "option '" << row.option << "'";
        // A fatal check, since the next line indexes the list. The joined expectation above cannot
        // tell one write from two, so the split is tested here.
        ASSERT_EQ(port.Device().Writes().size(), 2u);  // the selection and the command, one write each
        EXPECT_EQ(port.Device().Writes()[0], Hex("'ID12' 0D"));
    }
}

// The start address is given as 0x12 so that the drawn row can show its hexadecimal form, " 12h",
// which a decimal 18 would not produce.
TEST(Pdrv160, LoadsAsTheBaseGenerationAndDraws) {
    KitPort port;
    int m = port.AddMethod(Method().Station(5, "5").Type("RF").Start(0x12, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "OVAL NF500 Series");
    EXPECT_EQ(driver.MinorVersion(), 7);

    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    // Stops the test when the count is wrong, as the loop below indexes five calls without
    // checking again.
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "read type,", "start address,", "buf address,",
                              "read size(OVAL NF500 Series)"};
    // Left edges are column positions in characters times the unit of 9. The columns before the
    // last are 15, 15, 12 and 14 characters wide, so the last one starts at 56 * 9 = 504.
    const int lefts[] = {0, 15 * 9, 30 * 9, 42 * 9, 56 * 9};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(title.Calls()[i].text, captions[i]);
        EXPECT_EQ(title.Calls()[i].rect.left, lefts[i]);
    }
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 12h");
    // The last cell is set in from its caption: it runs from 4 to 54 characters past the column's
    // start, which is 540 to 990.
    EXPECT_EQ(row.Calls()[4].rect.left, (56 + 4) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (56 + 54) * 9);
}

}  // namespace
