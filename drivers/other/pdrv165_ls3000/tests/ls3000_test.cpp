// KEYENCE LS-3002/3004 (pdrv165): M and H reads with the answer kinds and the H record's markers,
// 7-bit answers, and the one-letter writes with the set-value stage of S, U and L.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv165";

// Spells an answer in the kit's script notation, quoted characters followed by a bare hex byte for
// the CR. Line("7") gives '7' 0D, two bytes, which is the shortest answer EndsWithCr accepts.
std::string Line(const std::string& text) { return "'" + text + "' 0D"; }

using Stores = std::vector<StoreExpect>;
// Builds the expected stores for a run of consecutive cells, one word, dword and float group per
// value, because the driver stores each number in all three forms. Cells(10, {1, 1, 12.5}) covers
// cells 10, 11 and 12, so a list that stops early marks the field where parsing ended.
Stores Cells(int32_t first, std::initializer_list<double> values) {
    Stores out;
    for (double v : values) {
        auto s = WordDwordFloat(first++, v);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Cell 10 is where a read stores its first value. ReadLetter looks at the first character of the
// type alone: H or h asks for the record, and any other text falls back to M.
Method Item(const char* type) { return Method().Type(type).Buffer(10); }

// A case gives the method, the request expected with the answer pieces to play back, the result
// code and the stores. The answers go through the 7-bit conversion before they are classified and
// parsed.
TEST(Ls3000, Reads) {
    // The driver parses by position, so the spacing matters: 001 at 0, the item name with its
    // leading space at 3 to 6, S at 7, 12.50 at 8, U at 13, 1.00 at 14, L at 18 and 0.50 at 19.
    // The name " DIA" is first in the item table and is stored as 1.
    const std::string record = Line("001 DIAS12.50U1.00L0.50");
    // In the short record the CR stands at offset 7, where S is due, so the number and item are
    // stored before the read fails. The twelve-character M answer is cut to 000012.500, still
    // 12.5. After a lone CR the text is CR, 7, CR; strtod skips the leading CR as white space and
    // reads 7.
    const Case cases[] = {
        {"h asks the record H", Item("h"), {{"48", {record}}}, PROTOCOL_OK, Cells(10, {1, 1, 12.5, 1, 0.5})},
        {"markers in lower case", Item("H"), {{"48", {Line("002EDG2s00.25u2.00l1.50")}}}, PROTOCOL_OK,
         Cells(10, {2, 3, 0.25, 2, 1.5})},
        {"an unknown item name is 0", Item("H"), {{"48", {Line("003 XYZS00001U0001L0001")}}}, PROTOCOL_OK,
         Cells(10, {3, 0, 1, 1, 1})},
        {"no U marker: the fields before it stay", Item("H"), {{"48", {Line("001 DIAS12.50X1.00L0.50")}}},
         PROTOCOL_CODE_BAD, Cells(10, {1, 1, 12.5})},
        {"a short record is not read past", Item("H"), {{"48", {Line("001 DIA")}}}, PROTOCOL_CODE_BAD,
         Cells(10, {1, 1})},
        {"D asks M; only the first ten characters", Item("D"), {{"4D", {Line("000012.50000")}}}, PROTOCOL_OK,
         Cells(10, {12.5})},
        {"bit 7 is dropped from every byte", Item("M"), {{"4D", {"B1 B2", "8D"}}}, PROTOCOL_OK, Cells(10, {12})},
        {"PASS stores nothing", Item("M"), {{"4D", {Line("pass")}}}, PROTOCOL_OK},
        {"ERROR", Item("M"), {{"4D", {Line("ERROR 1")}}}, PROTOCOL_CODE_BAD},
        {"no digit or point", Item("M"), {{"4D", {Line("ABC")}}}, PROTOCOL_CODE_BAD},
        {"a lone CR does not end the answer", Item("M"), {{"4D", {"0D", Line("7")}}}, PROTOCOL_OK, Cells(10, {7})},
        {"silence", Item("M"), {{"4D"}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The arguments after the first are the write address, the value and the command text. An empty
// exchange list stands for a write refused before a byte goes out.
TEST(Ls3000, Writes) {
    // Serves both stages of S, U and L: the set value follows only if the letter itself was
    // answered with PASS.
    const std::string pass = Line("PASS");
    // Must match the driver's message character for character; a change to the wording there has
    // to be repeated here.
    const std::string rangeText = "Sample Write Data Range Error. Data Range = 1 ~ 7. (8 ~ 512 Count)";
    // Whole words have to be tested before single letters, since SAMPLE also begins with S and
    // MANUAL with M. The low 16 bits of -65529 are 7, so that case fails if the range is checked
    // after narrowing. U 70000 wraps to 70000 - 65536 = 4464, and S pads to five characters where
    // U and L pad to four. Address 10h is read by its digits as cell 10, so storing starts at 11.
    const Case cases[] = {
        {"SAMPLE 3", WriteWord(0, 0, 3, "SAMPLE"), {{"33", {pass}}}, PROTOCOL_OK},
        {"sample in lower case is not S", WriteWord(0, 0, 7, "sample"), {{"37", {pass}}}, PROTOCOL_OK},
        {"SAMPLE 0 refused unsent", WriteWord(0, 0, 0, "SAMPLE"), {}, PROTOCOL_DRIVER_ERROR, {}, rangeText},
        {"SAMPLE 8 refused unsent", WriteWord(0, 0, 8, "SAMPLE"), {}, PROTOCOL_DRIVER_ERROR, {}, rangeText},
        {"SAMPLE 65539 refused unsent, not sent as 3", WriteWord(0, 0, 65539, "SAMPLE"), {}, PROTOCOL_DRIVER_ERROR, {},
         rangeText},
        {"SAMPLE 65537 refused unsent, not sent as 1", WriteWord(0, 0, 65537, "SAMPLE"), {}, PROTOCOL_DRIVER_ERROR, {},
         rangeText},
        {"SAMPLE -65529 refused unsent", WriteWord(0, 0, -65529, "SAMPLE"), {}, PROTOCOL_DRIVER_ERROR, {}, rangeText},
        {"SAMPLE 1", WriteWord(0, 0, 1, "SAMPLE"), {{"31", {pass}}}, PROTOCOL_OK},
        {"MANUAL sends Q", WriteWord(0, 0, 0, "MANUAL"), {{"51", {pass}}}, PROTOCOL_OK},
        {"B answered ERROR", WriteWord(0, 0, 0, "b"), {{"42", {Line("ERROR")}}}, PROTOCOL_CODE_BAD},
        {"S 12.5 sends its set value after PASS", WriteWord(0, 0, 12.5, "S"),
         {{"53", {pass}}, {"'   12' 0D", {pass}}}, PROTOCOL_OK},
        {"U 70000 sends 4464", WriteWord(0, 0, 70000, "U"), {{"55", {pass}}, {"'4464' 0D", {pass}}}, PROTOCOL_OK},
        {"S with NaN is refused unsent, its letter too", WriteWord(0, 0, std::nan(""), "S"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"L with minus infinity is refused unsent", WriteWord(0, 0, -HUGE_VAL, "l"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"L refused at the set value", WriteWord(0, 0, 5, "L"), {{"4C", {pass}}, {"'   5' 0D", {Line("ERROR")}}},
         PROTOCOL_CODE_BAD},
        {"S answered with a value: no set value", WriteWord(0, 0, 5, "S"), {{"53", {Line("1.0")}}}, PROTOCOL_OK},
        {"H at address 10h stores from cell 11", WriteWord(0, 0x10, 0, "H"),
         {{"48", {Line("001 DIAS12.50U1.00L0.50")}}}, PROTOCOL_OK, Cells(11, {1, 1, 12.5, 1, 0.5})},
        {"M by a bit write", WriteBit(0, 0x10, 1, "M"), {{"4D", {Line("3.5")}}}, PROTOCOL_OK, Cells(11, {3.5})},
        {"an unknown command is refused unsent", WriteWord(0, 0, 0, "X"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = B, D, E, F, G, H, M, S, U, L, SAMPLE, MANUAL."},
        {"an H address with a digit A-F is refused unsent", WriteWord(0, 0x1A, 0, "H"), {}, PROTOCOL_BAD_ADDRESS},
        {"an M address with a digit A-F is refused unsent", WriteBit(0, 0x1A, 1, "M"), {}, PROTOCOL_BAD_ADDRESS},
        // Commands that store nothing do not use the address.
        {"B to address 1Ah is sent", WriteWord(0, 0x1A, 0, "B"), {{"42", {pass}}}, PROTOCOL_OK},
        {"S to address 1Ah sends its set value", WriteWord(0, 0x1A, 7, "S"), {{"53", {pass}}, {"'    7' 0D", {pass}}},
         PROTOCOL_OK},
        // All the address's digits: the answer goes from the next cell, a 16-bit number. Cut to 16
        // bits, 70000 would store at cell 4465 and 65535 at cell 0.
        {"M at address 70000h is refused unsent", WriteWord(0, 0x70000, 0, "M"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Write Address = 70000, Limit = 65534"},
        {"H at address 65535h is refused unsent", WriteWord(0, 0x65535, 0, "H"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Write Address = 65535, Limit = 65534"},
        {.name = "M at address 65534h stores at cell 65535",
         .call = WriteWord(0, 0x65534, 0, "M"),
         .exchanges = {{"4D", {Line("3.5")}}},
         .result = PROTOCOL_OK,
         .stores = Cells(65535, {3.5}),
         .sizes = {.words = 65536, .floats = 65536, .dwords = 65536}},
        {"silence", WriteWord(0, 0, 0, "G"), {{"47"}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Ls3000, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Item("H").Station(2).Start(0x1A, true).Size(5),
                                          "KEYENCE LS-3002/3004", 7);
    // ASSERT leaves the test on a mismatch, so the indexing below cannot run past an empty list.
    ASSERT_EQ(look.title.size(), 1u);
    EXPECT_EQ(look.title[0].text,
              "station,           type,      address,   buf address,   read size (Keyence LS-3002/3004)");
    // Every 10 units (9 pixels each); the start address written in hexadecimal keeps its h.
    ASSERT_EQ(look.row.size(), 5u);
    // Station, type, start address, buffer address and read size in drawing order; the 10 comes
    // from Item.
    const char* const cells[] = {"  2", "H", " 1Ah", " 10", "  5"};
    for (int i = 0; i < 5; ++i) {
        // EXPECT carries on after a mismatch, so one run reports every wrong column, with its
        // index.
        EXPECT_EQ(look.row[i].text, cells[i]) << i;
        EXPECT_EQ(look.row[i].x, 90 * i) << i;
    }
}

}  // namespace
