// CSS Tech McTc (pdrv182): C, Q and A reads with their stores, garbage before the answer's "#",
// the answer checks in their order, a C answer without its data byte, stations past one byte,
// and the P, R, S, Q, A and C writes stored at the write address, with their refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

// Plugin handed to both the protocol cases and the drawn-row checks below.
const char* kPlugin = "pdrv182";

// lead ("2A 2A" or "23 23"), then the bytes from the letter on, their LRC and CR.
std::string Frame(const std::string& lead, std::initializer_list<unsigned> body) {
    // The lead goes in as text and is never summed, because the driver's LRC starts at the letter,
    // index 2 of the frame.
    std::string s = lead;
    unsigned sum = 0;
    char t[8];
    for (unsigned b : body) {
        // Each byte brings its own leading blank, so it can be appended straight after the lead.
        // Letters such as 'C' arrive as their character codes.
        std::snprintf(t, sizeof t, " %02X", b & 0xFF);
        s += t;
        sum += b;
    }
    // For 'C', 7, 200 the sum is 43h + 07h + C8h = 112h; its low byte 12h gives 100h - 12h = EEh,
    // the byte the hand-written frames below carry. The outer mask matters when the low byte is 0:
    // 100h would otherwise print three digits.
    std::snprintf(t, sizeof t, " %02X 0D", (0x100 - (sum & 0xFF)) & 0xFF);
    return s + t;
}
// Two '*' characters, then the body: letter and station, plus the program byte for P.
std::string Request(std::initializer_list<unsigned> body) { return Frame("2A 2A", body); }
// Two '#' characters. A body of letter and station makes a six-byte answer; one more data byte
// makes the seven bytes that C and P answers need.
std::string Answer(std::initializer_list<unsigned> body) { return Frame("23 23", body); }

// Expected stores of a Q answer with the letter E: the driver writes `first` at the cell and moves
// on by one for `second`, so the entries are listed in that order.
std::vector<StoreExpect> TwoCells(int32_t cell, double first, double second) {
    auto s = WordDwordFloat(cell, first);
    for (auto& e : WordDwordFloat(cell + 1, second)) s.push_back(e);
    return s;
}

// A read picks its command from the first character of the type text, whatever its case. The error
// cases follow the order of the checks: second '#', echoed letter, station, LRC, then length. Each
// failing case expects no stores.
TEST(Pdrv182, Reads) {
    // "x" is neither Q nor A, so the driver falls back to C.
    const Method c = Method().Station(7).Type("x").Buffer(10);
    // The lower-case type must still go out as a capital 'Q'.
    const Method q = Method().Station(7).Type("q").Buffer(10);
    // The positional fields are name, call, exchanges, result, stores and error text. The garbage
    // case holds a 0Dh before the first '#': it must be dropped as noise and not end the frame.
    // Station 300 has no exchange, since the request builder refuses it before anything is sent.
    // For Q and A the answer's letter is the result itself, so a differing letter is data there
    // and an error only for C.
    const Case cases[] = {
        {.name = "any other type text reads C and stores the data byte",
         .call = c,
         .exchanges = {{Request({'C', 7}), {Answer({'C', 7, 200})}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 200),
         .lineEnds = "SR"},
        {"Q answered E stores 2 and 0", q, {{Request({'Q', 7}), {Answer({'E', 7})}}}, PROTOCOL_OK,
         TwoCells(10, 2, 0)},
        {"Q answered R stores 1", q, {{Request({'Q', 7}), {Answer({'R', 7})}}}, PROTOCOL_OK, WordDwordFloat(10, 1)},
        // Its stores take a 16-bit cell: the second would land on cell 0.
        {.name = "Q answered E at cell 65535 leaves out the 0 past the last cell",
         .call = Method().Station(7).Type("Q").Buffer(65535),
         .exchanges = {{Request({'Q', 7}), {Answer({'E', 7})}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(65535, 2),
         .sizes = {.words = 70000, .floats = 70000, .dwords = 70000}},
        {"A answered with another letter stores 0", Method().Station(7).Type("Alarm").Buffer(10),
         {{Request({'A', 7}), {Answer({'N', 7})}}}, PROTOCOL_OK, WordDwordFloat(10, 0)},
        {"garbage before the answer and pieces", c, {{Request({'C', 7}), {"00 41 0D 23", "23 43 07", "C8 EE 0D"}}},
         PROTOCOL_OK, WordDwordFloat(10, 200)},
        {"a second byte other than #", c, {{Request({'C', 7}), {"23 24 43 07 C8 EE 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Statt Code Error. Read Start = $, Need Start = #"},
        {"another command", c, {{Request({'C', 7}), {Answer({'Q', 7, 1})}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Command Error. Read Command = Q, Need Command = C"},
        {"another station", c, {{Request({'C', 7}), {Answer({'C', 8, 1})}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Station Error. Read Station = 8, Need Station = 7"},
        {"a bad LRC", c, {{Request({'C', 7}), {"23 23 43 07 C8 00 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Check Summ Error. Read Sum = 00, Need Sum = EE"},
        // Six bytes: the LRC would be stored as the data byte.
        {"a C answer without its data byte", c, {{Request({'C', 7}), {Answer({'C', 7})}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Size Error. Read Size = 6, Need Size >= 7"},
        {"station 300 is refused unsent", Method().Station(300).Type("C"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 300, Need 0 ~ 255"},
        {"silence", c, {{Request({'C', 7})}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", c, {{Request({'C', 7}), {"23 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& cs : cases) RunCase(kPlugin, cs);
}

// In `WriteWord` the address is given as hexadecimal digits that the driver reads as decimal: 0x12
// is cell 12, and 0x1A is refused for commands that store. The command and the program number are
// checked before the address, and a refused write has no exchange.
TEST(Pdrv182, Writes) {
    // Shared by 0, 16 and -1. Without the range check 16 would go out as program byte 0, because
    // the frame carries the number modulo 16.
    const char* kProgram = "Program Write Number Error. Program NO. = 1 ~ 15";
    // P 15 to station 3 sums to 50h + 03h + 0Fh = 62h, so its LRC is 9Eh. "start" selects S by its
    // first letter alone. The address 0x10012 must reach cell 10012, where a cut to 16 bits would
    // give 12; 0x65536 means cell 65536, one past the last, so the write succeeds without a store.
    const Case cases[] = {
        {"P 15 stores the data byte at address 12", WriteWord(3, 0x12, 15, "p"),
         {{Request({'P', 3, 15}), {Answer({'P', 3, 15})}}}, PROTOCOL_OK, WordDwordFloat(12, 15)},
        {"a bit write P selects program 1", WriteBit(3, 0, 1, "P"), {{Request({'P', 3, 1}), {Answer({'P', 3, 1})}}},
         PROTOCOL_OK, WordDwordFloat(0, 1)},
        {"R stores nothing", WriteWord(3, 0, 0, "R"), {{Request({'R', 3}), {Answer({'R', 3})}}}, PROTOCOL_OK, {}},
        {"S", WriteWord(3, 0, 0, "start"), {{Request({'S', 3}), {Answer({'S', 3})}}}, PROTOCOL_OK, {}},
        {"Q stores its letter code", WriteWord(3, 0x20, 0, "Q"), {{Request({'Q', 3}), {Answer({'R', 3})}}},
         PROTOCOL_OK, WordDwordFloat(20, 1)},
        {"C is sent though its refusal text does not list it", WriteWord(3, 1, 0, "c"),
         {{Request({'C', 3}), {Answer({'C', 3, 9})}}}, PROTOCOL_OK, WordDwordFloat(1, 9)},
        {"silence", WriteWord(3, 0, 0, "R"), {{Request({'R', 3})}}, PROTOCOL_TIMEOUT, {}},
        {"P 0", WriteWord(3, 0, 0, "P"), {}, PROTOCOL_DRIVER_ERROR, {}, kProgram},
        {"P 16", WriteWord(3, 0, 16, "P"), {}, PROTOCOL_DRIVER_ERROR, {}, kProgram},
        {"P -1", WriteWord(3, 0, -1, "P"), {}, PROTOCOL_DRIVER_ERROR, {}, kProgram},
        {"an unknown command", WriteWord(3, 0, 0, "X"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = P, R, S, Q, A"},
        {"an address with a digit A-F", WriteWord(3, 0x1A, 0, "C"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"R stores nothing and does not look at the address", WriteWord(3, 0x1A, 0, "R"),
         {{Request({'R', 3}), {Answer({'R', 3})}}}, PROTOCOL_OK, {}},
        {.name = "an address above FFFFh is the whole cell number",
         .call = WriteWord(3, 0x10012, 0, "C"),
         .exchanges = {{Request({'C', 3}), {Answer({'C', 3, 9})}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10012, 9),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000}},
        {"65536 is left out, not cut to 16 bits onto cell 0", WriteWord(3, 0x65536, 0, "C"),
         {{Request({'C', 3}), {Answer({'C', 3, 9})}}}, PROTOCOL_OK, {}},
    };
    for (const Case& cs : cases) RunCase(kPlugin, cs);
}

// Checks the texts of a list row and the column geometry, which the driver takes from widths of
// 12, 12, 17, 12 and 40 units; one unit is 9 pixels here.
TEST(Pdrv182, MethodRow) {
    // The true flag on the start address goes with the hexadecimal text " 1Fh" expected below.
    const Method m = Method().Station(3, "3").Type("Q").Start(0x1F, true).Buffer(10).Size(1);
    const auto row = proc::testing::RowOf(kPlugin, m);
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{"3", "Q", " 1Fh", " 10", "  1"}));
    // An ASSERT, since the lines below index the fifth call and must not run when the row drew
    // fewer.
    ASSERT_EQ(row.calls.size(), 5u);
    EXPECT_EQ(row.calls[4].rect.left, (12 + 12 + 17 + 12 + 2) * 9);  // from 2 units past the fourth column
    // The last cell spans units 55 to 93, that is pixels 495 to 837. Its right edge is the
    // column's full 40 units, not 2 plus 40.
    EXPECT_EQ(row.calls[4].rect.right, (12 + 12 + 17 + 12 + 40) * 9);
    // The same method with double-word data: the driver's layout shifts such a row to the right.
    const auto dword = proc::testing::RowOf(kPlugin, Method(m).Data(DATA_TYPE_DWORD));
    ASSERT_EQ(dword.calls.size(), 5u);
    // The shift is 6 units, so 54 pixels, measured on the first cell against the plain row.
    EXPECT_EQ(dword.calls[0].rect.left - row.calls[0].rect.left, 6 * 9);
}

}  // namespace
