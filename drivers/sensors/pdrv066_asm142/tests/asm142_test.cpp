// ASM 142 (pdrv066): queries chosen by the type text, the answer text and its fields stored by
// the query, and the commands answered by ACK.
#include <gtest/gtest.h>

#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv066";

// The kit's byte notation, in which quoted text stands for its characters and bare pairs are
// hexadecimal: Line("?CY") gives '?CY' 0D, three characters and the CR. The tab and ESC cases
// spell their bytes out instead of going through here.
std::string Line(const std::string& text) { return "'" + text + "' 0D"; }

// Reads and writes expect the same text but not the same result code: a split read ends in
// PROTOCOL_SIZE_TOO_BIG, a split write in PROTOCOL_REPLY_REJECTED.
const char* kSplitLine = "Command Input Error. A command is one line: CR and LF cannot be sent in it.";

// The answer text at `at`, then numbers stored into WORD, DWORD, FLOAT and DOUBLE from `at` on
// (an entry of -1 leaves its cell out).
std::vector<StoreExpect> Answer(int32_t at, const std::string& text, std::initializer_list<double> numbers = {}) {
    // The text and the first number share the address `at`: Answer(10, "cl", {3}) expects the
    // string at 10 and then 3 at 10 in each of the four number types.
    std::vector<StoreExpect> s{{DATA_TYPE_STRING, at, 0, text}};
    int32_t a = at;
    for (double v : numbers) {
        // The -1 is a marker, so a cell that really should hold -1 cannot be expected through this
        // helper.
        if (v != -1) {
            for (auto& e : WordDwordFloat(a, v)) s.push_back(e);
            s.push_back({DATA_TYPE_DOUBLE, a, v});
        }
        // The address moves on for a skipped entry too, which keeps the later numbers on their own
        // cells.
        ++a;
    }
    return s;
}

// The first case names its members; the others are positional, in the order name, call, exchanges,
// result, stores, error text. An empty exchange list means that nothing may be sent, while a
// request without an answer plays silence.
TEST(Pdrv066, Reads) {
    // Three digits and a signed power make one number: 123-03 is 123 x 10^-3 = 0.123, and 200-09E
    // is 2.0e-7 with the letter stored as a further cell. CH1 splits its answer into groups of
    // five digits, 00012 00034 00005, and TIABCD into groups of two. The ER case starts at 65530,
    // so its sixth number lands on 65535, the last cell; the next would be 65536, which is 0 when
    // cut to 16 bits.
    const Case cases[] = {
        {.name = "an unknown type text asks for the cycle state",
         .call = Method().Type("xyz").Buffer(10),
         .exchanges = {{Line("?CY"), {"'c'", Line("l")}}},
         .result = PROTOCOL_OK,
         .stores = Answer(10, "cl", {3}),
         .lineEnds = "SR"},
        {"a cycle state none of the list names", Method().Type("CY"), {{Line("?CY"), {Line("XX")}}}, PROTOCOL_OK,
         Answer(0, "XX", {7})},
        {"le2 asks for LE2, a mantissa and a power of ten", Method().Type("le2").Buffer(3),
         {{Line("?LE2"), {Line("123-03")}}}, PROTOCOL_OK, Answer(3, "123-03", {0.123})},
        {"a query built from the type text", Method().Type("ch1").Buffer(1),
         {{Line("?CH1"), {Line("000120003400005")}}}, PROTOCOL_OK, Answer(1, "000120003400005", {12, 34, 5})},
        {"only six characters of the type text", Method().Type("tiabcdefg"), {{Line("?TIABCD"), {Line("010203")}}},
         PROTOCOL_OK, Answer(0, "010203", {1, 2, 3})},
        {"control characters before the text are passed over", Method().Type("HV").Buffer(5),
         {{Line("?HV"), {"02 85 " + Line("200-09E")}}}, PROTOCOL_OK, Answer(5, "200-09E", {2.0e-7, 1})},
        {"an answer of control characters stores nothing", Method().Type("HV"), {{Line("?HV"), {"02 05 0D"}}},
         PROTOCOL_OK, {}},
        {"an HV answer too short for its fields stores the text only", Method().Type("HV"),
         {{Line("?HV"), {Line("200-0")}}}, PROTOCOL_OK, Answer(0, "200-0")},
        {"LE: the range letter", Method().Type("LE"), {{Line("?LE"), {Line("500-10R")}}}, PROTOCOL_OK,
         Answer(0, "500-10R", {5.0e-8, 1})},
        {"a short FM answer stores the fields it holds", Method().Type("FM"), {{Line("?FM"), {Line("1234")}}},
         PROTOCOL_OK, Answer(0, "1234", {1, 2})},
        {"TR: two values and a count", Method().Type("TR"), {{Line("?TR"), {Line("100-02 0042300-01")}}},
         PROTOCOL_OK, Answer(0, "100-02 0042300-01", {1, 42, 30})},
        {"CO: the letter of character 2 in either case", Method().Type("CO"), {{Line("?CO"), {Line("12o3")}}},
         PROTOCOL_OK, Answer(0, "12o3", {1, 2, 1, 3})},
        {"ME: mode, flag, counts and a value", Method().Type("ME"), {{Line("?ME"), {Line("ME0102250-01")}}},
         PROTOCOL_OK, Answer(0, "ME0102250-01", {1, 1, 1, 2, 25})},
        {"MD is stored as text only", Method().Type("MD"), {{Line("?MD"), {Line("12345")}}}, PROTOCOL_OK,
         Answer(0, "12345")},
        {"ER cells past 65535 are left out, not wrapped onto cell 0", Method().Type("ER").Buffer(65530),
         {{Line("?ER"), {Line("1" "0001" "0002" "0003" "0004" "0005" "0006" "0007" "0008" "0009" "0010")}}},
         PROTOCOL_OK,
         Answer(65530, "10001000200030004000500060007000800090010", {1, 1, 2, 3, 4, 5})},
        {"a tab in a query from the type text goes out as typed", Method().Type("ch\t1").Buffer(3),
         {{"'?CH' 09 '1' 0D", {Line("00012")}}}, PROTOCOL_OK, Answer(3, "00012", {12})},
        {"a CR in a query from the type text would split the line: refused unsent", Method().Type("ch\r1"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, kSplitLine},
        {"silence", Method().Type("CY"), {{Line("?CY")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", Method().Type("CY"), {{Line("?CY"), {Repeat(0x31, 1024)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Known mnemonics go out in capitals behind an exclamation mark, so "ac" becomes !AC. Other text
// keeps its case and gets no mark, as sp1E-8 shows. The value written never appears in the
// expected line; the command is the extra text alone.
TEST(Pdrv066, Writes) {
    // The line break inside this text belongs to the expected message, as does the closing row of
    // dots.
    const char* kEmpty = "Please Input Write Command. Command = \nAC, AE, AK, AS, CT, DE, RE, SU, SW, VE, VS, WA, XO, ...";
    // The device answers with a bare 06 or 15 and no CR. A 15 does not end the wait: followed by
    // 06 the write succeeds, and alone it runs into the time-out instead of a rejection. The
    // refusals have empty exchange lists, since they must happen before the line is touched.
    const Case cases[] = {
        {"a mnemonic in small letters", WriteWord(0, 0, 5, "ac"), {{Line("!AC"), {"06"}}}, PROTOCOL_OK, {}},
        {"DE like the other mnemonics", WriteBit(0, 0, 1, "De"), {{Line("!DE"), {"06"}}}, PROTOCOL_OK, {}},
        {"a free command as it stands", WriteWord(0, 0, 5, "sp1E-8"), {{Line("sp1E-8"), {"06"}}}, PROTOCOL_OK, {}},
        {"a NAK is passed over until the ACK", WriteWord(0, 0, 0, "XO"), {{Line("!XO"), {"15", "06"}}}, PROTOCOL_OK,
         {}},
        {"a NAK and nothing more", WriteWord(0, 0, 0, "RE"), {{Line("!RE"), {"15"}}}, PROTOCOL_TIMEOUT, {}},
        {"an empty command", WriteWord(0, 0, 0, ""), {}, PROTOCOL_REPLY_REJECTED, {}, kEmpty},
        {"a free command with ESC goes out as typed", WriteWord(0, 0, 0, "\x1B" "ZZ"), {{"1B 'ZZ' 0D", {"06"}}},
         PROTOCOL_OK, {}},
        {"a free command of two lines is refused unsent", WriteWord(0, 0, 0, "ZZ\r!AC"), {}, PROTOCOL_REPLY_REJECTED,
         {}, kSplitLine},
        {"an LF splits the line too", WriteWord(0, 0, 0, "ZZ\n"), {}, PROTOCOL_REPLY_REJECTED, {}, kSplitLine},
        {"a command past the request frame is refused unsent", WriteWord(0, 0, 0, std::string(300, 'Z')), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Command Length = 300, Limit = 255"},
        {"block writes", WriteBlock(0, 0, Bytes{1, 2}, 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv066, ListLook) {
    // Title and captions are literal copies, and the last caption repeats the title in brackets. A
    // changed wording in the driver has to be changed here in both places.
    cards::test::ExpectListLook(kPlugin, {"ASM 142 Helium Leak Detector", 8,
                                          {"Station,", "read Command,", "start address,", "buf address,",
                                           "read Size(ASM 142 Helium Leak Detector)"},
                                          51, 101, 55, 105});
    // The expected cell text includes its leading blank and the small h.
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
