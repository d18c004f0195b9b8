// MKS PR4000 (pdrv126): queries with the address prefix of the addressed mode and the channel
// digit, the answer's fields as numbers and texts, the unit's error answers, and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv126";

std::string Line(const std::string& text) { return "'" + text + "' 0D"; }

const char* kSplitLine = "Command Input Error. A command is one line: CR and LF cannot be sent in it.";

// Each field's value as WORD, DWORD and FLOAT, then its text.
std::vector<StoreExpect> Fields(int32_t first, std::initializer_list<std::pair<double, const char*>> fields) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    for (const auto& [value, text] : fields) {
        for (auto& e : WordDwordFloat(a, value)) s.push_back(e);
        s.push_back({DATA_TYPE_STRING, a++, 0, text});
    }
    return s;
}

TEST(Pdrv126, Reads) {
    std::string hundredAndOne = "0";
    std::vector<StoreExpect> hundred;
    for (int i = 0; i < 100; ++i) {
        hundredAndOne += "," + std::to_string(i + 1);
        for (auto& e : Fields(i, {{static_cast<double>(i), std::to_string(i).c_str()}})) hundred.push_back(e);
    }
    const Method av1 = Method().Station(7).Type("?AV1").Buffer(5);
    const Case cases[] = {
        {.name = "addressed mode",
         .call = av1,
         .exchanges = {{Line("@07?AV1"), {Line("1.234,OFF,ON")}}},
         .result = PROTOCOL_OK,
         .stores = Fields(5, {{1.234, "1.234"}, {0, "OFF"}, {1, "ON"}}),
         .option = "1",
         .lineEnds = "SR"},
        {"no option: no prefix", av1, {{Line("?AV1"), {Line(" 2.5, off")}}}, PROTOCOL_OK,
         Fields(5, {{2.5, "2.5"}, {0, "off"}})},
        {"an option other than 1: no prefix", av1, {{Line("?AV1"), {Line("3")}}}, PROTOCOL_OK, Fields(5, {{3, "3"}}),
         "", "2"},
        {"the station modulo 100", Method().Station(107).Type("?AV1"), {{Line("@07?AV1"), {Line("3")}}}, PROTOCOL_OK,
         Fields(0, {{3, "3"}}), "", "1"},
        {"a channel digit for ?LN2", Method().Type("?ln2").Start(13), {{Line("?ln2,3"), {Line("4")}}}, PROTOCOL_OK,
         Fields(0, {{4, "4"}})},
        {"no channel digit for other queries", Method().Type("?LN2X").Start(13), {{Line("?LN2X"), {Line("4")}}},
         PROTOCOL_OK, Fields(0, {{4, "4"}})},
        {"a CR alone stores nothing", av1, {{Line("?AV1"), {"0D"}}}, PROTOCOL_OK, {}},
        {"the request's echo stores nothing", av1, {{Line("?AV1"), {Line("?AV1")}}}, PROTOCOL_OK, {}},
        {"at most 100 fields", Method().Type("?VL"), {{Line("?VL"), {Line(hundredAndOne)}}}, PROTOCOL_OK, hundred},
        {"fields past cell 65535 are left out", Method().Type("?VL").Buffer(65535), {{Line("?VL"), {Line("1,2")}}},
         PROTOCOL_OK, Fields(65535, {{1, "1"}})},
        {"a syntax error", av1, {{Line("?AV1"), {Line("#E10")}}}, PROTOCOL_REPLY_REJECTED, {},
         "PR 4000 Syntax Error. Code=10"},
        {"a failed command", av1, {{Line("?AV1"), {Line("#e20")}}}, PROTOCOL_REPLY_REJECTED, {},
         "PR 4000 Fail of Command Execution. Code=20"},
        {"an error without a code", av1, {{Line("?AV1"), {Line("#E")}}}, PROTOCOL_REPLY_REJECTED, {},
         "PR 4000 Returned Error Command(Unknown Error). Code=00"},
        {"an error code past 255 is shown by its low byte", av1, {{Line("?AV1"), {Line("#E300")}}},
         PROTOCOL_REPLY_REJECTED, {}, "PR 4000 Returned Error Command(Unknown Error). Code=44"},
        {"an error code of 29 digits is read without overflow, shown by its low byte", av1,
         {{Line("?AV1"), {Line("#E" + std::string(29, '1'))}}}, PROTOCOL_REPLY_REJECTED, {},
         "PR 4000 Returned Error Command(Unknown Error). Code=199"},
        {"a tab in the query goes out as typed", Method().Type("?AV1\t2"), {{"'?AV1' 09 '2' 0D", {Line("4")}}},
         PROTOCOL_OK, Fields(0, {{4, "4"}})},
        {"a CR in the query would split the line: refused unsent", Method().Type("?AV1\r?AV2"), {},
         PROTOCOL_REPLY_REJECTED, {}, kSplitLine},
        {"silence", av1, {{Line("?AV1")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", av1, {{Line("?AV1"), {Repeat(0x31, 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv126, Writes) {
    const Case cases[] = {
        {"SP1 with two decimals", WriteWord(1, 0, 12.5, "SP1"), {{Line("SP1,012.50"), {"0D"}}}, PROTOCOL_OK, {}},
        {"RT off", WriteWord(1, 0, 0, "rt"), {{Line("rt,OFF"), {"0D"}}}, PROTOCOL_OK, {}},
        {"a bit write of VL1", WriteBit(1, 0, 1, "VL1"), {{Line("VL1,ON"), {"0D"}}}, PROTOCOL_OK, {}},
        {"VL0 by the value's low 16 bits", WriteWord(1, 0, 65536, "VL0"), {{Line("VL0,OFF"), {"0D"}}}, PROTOCOL_OK, {}},
        {"DG of the low 16 bits", WriteWord(1, 0, 70000, "DG"), {{Line("DG,04464"), {"0D"}}}, PROTOCOL_OK, {}},
        {"AC1 with the extra number", WriteWord(1, 0, 1.5, "AC1", 1), {{Line("AC1,001.50,ON"), {"0D"}}}, PROTOCOL_OK,
         {}},
        {"RG2 with the extra number", WriteWord(1, 0, 0.5, "RG2", 12), {{Line("RG2,0.5000,00012"), {"0D"}}},
         PROTOCOL_OK, {}},
        {"GN1 with four decimals", WriteWord(1, 0, 1.25, "GN1"), {{Line("GN1,1.2500"), {"0D"}}}, PROTOCOL_OK, {}},
        {"OF2 in three digits", WriteWord(1, 0, 7.9, "OF2"), {{Line("OF2,007"), {"0D"}}}, PROTOCOL_OK, {}},
        {"OF1 negative", WriteWord(1, 0, -5, "OF1"), {{Line("OF1,-05"), {"0D"}}}, PROTOCOL_OK, {}},
        // A value that is no finite number has no digits: nothing is sent.
        {"SP1 of NaN", WriteWord(1, 0, std::nan(""), "SP1"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"DG of +inf", WriteWord(1, 0, HUGE_VAL, "DG"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"OF1 of -inf", WriteWord(1, 0, -HUGE_VAL, "OF1"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"another keyword alone", WriteWord(1, 0, 3, "XY"), {{Line("XY"), {"0D"}}}, PROTOCOL_OK, {}},
        {"addressed mode", WriteWord(12, 0, 1, "SP2"), {{Line("@12SP2,001.00"), {"0D"}}}, PROTOCOL_OK, {}, "", "1"},
        {"the unit's error", WriteWord(1, 0, 1, "SP2"), {{Line("SP2,001.00"), {Line("#E20")}}}, PROTOCOL_REPLY_REJECTED,
         {}, "PR 4000 Fail of Command Execution. Code=20"},
        {"a keyword with ESC goes out as typed", WriteWord(1, 0, 1, "\x1B" "XY"), {{"1B 'XY' 0D", {"0D"}}},
         PROTOCOL_OK, {}},
        {"a keyword of two lines is refused unsent", WriteWord(1, 0, 1, "XY\rRE"), {}, PROTOCOL_REPLY_REJECTED, {},
         kSplitLine},
        {"an LF splits the line too", WriteWord(1, 0, 1, "XY\n"), {}, PROTOCOL_REPLY_REJECTED, {}, kSplitLine},
        {"silence", WriteWord(1, 0, 1, "XY"), {{Line("XY")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv126, ListLook) {
    cards::test::ExpectListLook(kPlugin, {"PR4000 Series", 7,
                                          {"Station,", "Device,", "Read Start,", "buf address,",
                                           "read size(MKS PR4000 Series)"},
                                          56, 106, 60, 110});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
