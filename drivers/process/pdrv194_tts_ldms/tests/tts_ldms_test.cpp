// TTS LDMS controller (pdrv194): the read keywords, the answer's address check, values and the
// pressure unit, and the setting writes with their refusals and the "PROGM OK" confirmation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv194";

// The quotes mark literal characters in the kit's byte notation; the line ends with CR and has no
// checksum.
std::string Line(const std::string& text) { return "'" + text + "' 0D"; }

// A unit answer is stored twice under one address, first as text and then as a numeric code, so
// the expected stores list the string ahead of the numbers.
std::vector<StoreExpect> Unit(int32_t address, const char* text, double code) {
    std::vector<StoreExpect> out{{DATA_TYPE_STRING, address, 0, text}};
    for (auto& s : WordDwordFloat(address, code)) out.push_back(s);
    return out;
}

// Covers the way from type text to keyword, the answer's address check and the two kinds of store.
// The request carries the station in decimal and the answer in hexadecimal, so station 12 asks
// with "12" and must hear "0C".
TEST(Pdrv194, Reads) {
    // "*125" shows the address check: its digits "12" are read as 12h, which is 18 and not 12.
    // "*01PA" has a unit text of two characters, too short for a known unit, hence code 128. In
    // "*01 " no value character is found; the blank alone is read as the number 0 and is no error.
    // Type "XX" falls back to RP. Station 100 does not fit two decimal digits and is refused
    // without an exchange.
    const Case cases[] = {
        {.name = "RU at station 1: TORR after a stray byte",
         .call = Method().Station(1).Type("RU").Buffer(5),
         .exchanges = {{Line("#01RU"), {"'x'", "'*01TO'", "'RR' 0D"}}},
         .stores = Unit(5, "TORR", 4),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"MBAR", Method().Station(1).Type("ru"), {{Line("#01RU"), {Line("*01MBAR")}}}, PROTOCOL_OK, Unit(0, "MBAR", 1)},
        // The text ends at the CR, also when a blank before it moved its start.
        {"PASCAL", Method().Station(1).Type("RU"), {{Line("#01RU"), {Line("*01 Pascal")}}}, PROTOCOL_OK,
         Unit(0, "Pascal", 2)},
        {"a unit of three characters", Method().Station(1).Type("RU"), {{Line("#01RU"), {Line("*01PA")}}}, PROTOCOL_OK,
         Unit(0, "PA", 128)},
        {"RP passes over the blank", Method().Station(1).Type("RP").Buffer(2), {{Line("#01RP"), {Line("*01 1.5E-03")}}},
         PROTOCOL_OK, WordDwordFloat(2, 0.0015f)},
        {"RIA before RA", Method().Station(1).Type("RIA"), {{Line("#01RIA"), {Line("*01 12.5")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 12.5)},
        {"an unknown type text asks RP", Method().Station(1).Type("XX"), {{Line("#01RP"), {Line("*01 7")}}},
         PROTOCOL_OK, WordDwordFloat(0, 7)},
        {"a negative reading keeps its sign", Method().Station(1).Type("RA"), {{Line("#01RA"), {Line("*01 -2.5E+00")}}},
         PROTOCOL_OK, WordDwordFloat(0, -2.5)},
        {"an answer without a value stores 0", Method().Station(1).Type("RA"), {{Line("#01RA"), {Line("*01 ")}}},
         PROTOCOL_OK, WordDwordFloat(0, 0)},
        {"station 12 answers 0C", Method().Station(12).Type("RH"), {{Line("#12RH"), {Line("*0C5")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 5)},
        {"station 12 answering 12", Method().Station(12).Type("RH"), {{Line("#12RH"), {Line("*125")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Address No. Error. Need Address = 0Ch, Received Address = 12h"},
        {"a station past two digits", Method().Station(100).Type("RP"), {}, PROTOCOL_BAD_STATION},
        {"silence", Method().Station(1).Type("RP"), {{Line("#01RP")}}, PROTOCOL_TIMEOUT},
        {"no CR within the receive area", Method().Station(1).Type("RP"), {{Line("#01RP"), {"'*' " + Repeat('1', 1023)}}},
         PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write must either send exactly one setting or be refused with nothing sent, which the cases
// show by an empty exchange list. After sending, the answer's address is checked before its text,
// so "*02PROGM OK" fails on the address though its text confirms.
TEST(Pdrv194, Writes) {
    // Confirmation from station 3, used by the SH and SL cases.
    const std::string ok = Line("*03PROGM OK");
    // Confirmation from station 1 in small letters: the driver must compare it without regard to
    // case.
    const std::string ok1 = Line("*01progm ok");
    // Expected for 11, for 0.5 and for NaN, which fails every comparison and so lies in no range.
    const char* sbRange = "Write Baudrate Range Input Error. Input Range : 1(300 bps) ~ 10(115,200 bps).";
    // Compared as a whole, so the line break and the double blanks must stay as the driver writes
    // them.
    const char* sfRange =
        "Write Baudrate Range Input Error. \nInput Range : 1 = 10,  2 = 50,  3 = 100,  4 = 200,  5 = 500.";
    // 1e120 formats as 1.0000E+120 and only the last two exponent digits are sent, giving
    // "+1.0000E+20". SA 266 is 10 modulo 256, sent as "0A". SU 3 has no unit letter, so the bare
    // command goes out. The "?01ERR" case proves that a write hears a refusal starting with '?'
    // instead of timing out. RST has a request without an answer and still succeeds.
    const Case cases[] = {
        {"SH in exponent form", WriteWord(3, 0, 0.00025, "SH"), {{Line("#03SH+2.5000E-04"), {ok}}}, PROTOCOL_OK},
        {"SH of 0", WriteWord(3, 0, 0, "SH"), {{Line("#03SH0"), {ok}}}, PROTOCOL_OK},
        {"SL of -1", WriteWord(3, 0, -1, "sl"), {{Line("#03SL-1.0000E+00"), {ok}}}, PROTOCOL_OK},
        {"an exponent of three digits keeps its last two", WriteWord(3, 0, 1e120, "SH"),
         {{Line("#03SH+1.0000E+20"), {ok}}}, PROTOCOL_OK},
        {"SA in hexadecimal, modulo 256", WriteWord(1, 0, 266, "SA"), {{Line("#01SA0A"), {ok1}}}, PROTOCOL_OK},
        {"SU 4 is T", WriteWord(1, 0, 4, "SU"), {{Line("#01SUT"), {ok1}}}, PROTOCOL_OK},
        {"SU 3 adds nothing", WriteWord(1, 0, 3, "SU"), {{Line("#01SU"), {ok1}}}, PROTOCOL_OK},
        {"SPO by a bit write", WriteBit(1, 0, 1, "SPO"), {{Line("#01SPO1"), {ok1}}}, PROTOCOL_OK},
        {"SB 10", WriteWord(1, 0, 10, "SB"), {{Line("#01SB10"), {ok1}}}, PROTOCOL_OK},
        {"SF 5", WriteWord(1, 0, 5, "SF"), {{Line("#01SF05"), {ok1}}}, PROTOCOL_OK},
        {"a write's answer may start with ?", WriteWord(1, 0, 5, "SF"), {{Line("#01SF05"), {Line("?01ERR")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Write Data Return Code Error. Need Code = PROGM OK, Received Code = ERR"},
        {"RST waits for no answer", WriteWord(1, 0, 0, "RST"), {{Line("#01RST")}}, PROTOCOL_OK},
        {"SB 11", WriteWord(1, 0, 11, "SB"), {}, PROTOCOL_REPLY_REJECTED, {}, sbRange},
        {"SB 0.5", WriteWord(1, 0, 0.5, "SB"), {}, PROTOCOL_REPLY_REJECTED, {}, sbRange},
        {"SF 6", WriteWord(1, 0, 6, "SF"), {}, PROTOCOL_REPLY_REJECTED, {}, sfRange},
        // A value that is no finite number is in no range and has no digits: nothing is sent.
        {"SB NaN", WriteWord(1, 0, std::nan(""), "SB"), {}, PROTOCOL_REPLY_REJECTED, {}, sbRange},
        {"SF NaN", WriteWord(1, 0, std::nan(""), "SF"), {}, PROTOCOL_REPLY_REJECTED, {}, sfRange},
        {"SA NaN", WriteWord(1, 0, std::nan(""), "SA"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Value Error. Value = nan does not fit its field of 2 characters."},
        {"SPO +inf", WriteWord(1, 0, HUGE_VAL, "SPO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Value Error. Value = inf does not fit its field of 3 characters."},
        {"an unknown command", WriteWord(1, 0, 1, "XY"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = SA, SH, SL, SU, SPO, SB, RST, SF"},
        {"a refusal of the controller", WriteWord(1, 0, 1, "SPO"), {{Line("#01SPO1"), {Line("*01ERR")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Write Data Return Code Error. Need Code = PROGM OK, Received Code = ERR"},
        {"an answer without text", WriteWord(1, 0, 1, "SPO"), {{Line("#01SPO1"), {Line("*01")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Write Data Return Code Error. Received Data = NULL"},
        {"another address", WriteWord(1, 0, 1, "SPO"), {{Line("#01SPO1"), {Line("*02PROGM OK")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Address No. Error. Need Address = 01h, Received Address = 02h"},
        {"no answer", WriteWord(1, 0, 1, "SPO"), {{Line("#01SPO1")}}, PROTOCOL_TIMEOUT},
        {"a station past two digits", WriteWord(150, 0, 1, "SPO"), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Title, captions and the look of a list row.
TEST(Pdrv194, TitleGenerationAndList) {
    // 56 is the sum of the first four column widths, 15 + 15 + 12 + 14, and 106 adds the last
    // column's 50.
    cards::test::ExpectListLook(kPlugin, {"LDMS Controler", 7,
                                          {"Station,", "Command,", "start address,", "buf address,",
                                           "read size(TTS LDMS Controler)"},
                                          56, 106, 60, 110});
    // Only the start address is set, with its hexadecimal flag on.
    const auto row = proc::testing::RowOf(kPlugin, Method().Start(0x1F, true));
    // Stops the test before the third call is read from a row that drew too few.
    ASSERT_EQ(row.calls.size(), 5u);
    EXPECT_EQ(row.calls[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
