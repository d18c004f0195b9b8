// MKS 146 (pdrv119): query commands and their answer layouts, the series answers of 702 to 706
// over several lines, the 16-bit sum option, the device's error codes and the command writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv119";

std::string Line(const std::string& text) { return "'" + text + "' 0D"; }

const char* kSplitLine = "Command Input Error. A command is one line: CR and LF cannot be sent in it.";
// The line with its 16-bit sum after the CR, low byte first.
std::string SumLine(const std::string& text, int delta = 0) {
    unsigned sum = 0x0D;
    for (unsigned char c : text) sum += c;
    sum = (sum + delta) & 0xFFFF;
    char bytes[8];
    std::snprintf(bytes, sizeof bytes, " %02X %02X", sum & 0xFF, sum >> 8);
    return Line(text) + bytes;
}

std::vector<StoreExpect> Numbers(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    for (double v : values)
        for (auto& e : WordDwordFloat(a++, v)) s.push_back(e);
    return s;
}

// A status line's text, then its number.
std::vector<StoreExpect> Statuses(int32_t first, std::initializer_list<std::pair<const char*, double>> lines) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    for (auto [text, number] : lines) {
        s.push_back({DATA_TYPE_STRING, a, 0, text});
        for (auto& e : WordDwordFloat(a++, number)) s.push_back(e);
    }
    return s;
}

TEST(Pdrv119, Reads) {
    const Method m601 = Method().Type("601").Buffer(10);
    const Case cases[] = {
        {.name = "one number",
         .call = m601,
         .exchanges = {{Line("@601?"), {Line("@601? 1.25E-2")}}},
         .result = PROTOCOL_OK,
         .stores = Numbers(10, {0.0125}),
         .lineEnds = "SR"},
        {"an answer that ends at byte 6 stores nothing", m601, {{Line("@601?"), {Line("@601?:")}}}, PROTOCOL_OK, {}},
        {"an unknown command reads one number", Method().Type("999"), {{Line("@999?"), {Line("@999? 12")}}},
         PROTOCOL_OK, Numbers(0, {12})},
        {"602 with the bracket", Method().Type("602"), {{Line("@602?"), {Line("@602? [1.5E-3]2.0")}}}, PROTOCOL_OK,
         Numbers(0, {0.0015, 2.0})},
        {"602 without the bracket skips byte 6", Method().Type("602"), {{Line("@602?"), {Line("@602? 93.5")}}},
         PROTOCOL_OK, Numbers(0, {3.5})},
        {"608: a letter index and a number", Method().Type("608"), {{Line("@608?"), {Line("@608? C12")}}},
         PROTOCOL_OK, Numbers(0, {2, 12})},
        {"60a in small letters: two letter indexes", Method().Type("60a"), {{Line("@60A?"), {Line("@60A? BD")}}},
         PROTOCOL_OK, Numbers(0, {1, 3})},
        {"60C: a digit and a letter index", Method().Type("60C"), {{Line("@60C?"), {Line("@60C? 3B")}}}, PROTOCOL_OK,
         Numbers(0, {3, 1})},
        {"60D: two digits", Method().Type("60D"), {{Line("@60D?"), {Line("@60D? 47")}}}, PROTOCOL_OK,
         Numbers(0, {4, 7})},
        {"60E: a digit and a number", Method().Type("60E"), {{Line("@60E?"), {Line("@60E? 2-5")}}}, PROTOCOL_OK,
         Numbers(0, {2, -5})},
        {"a number of at most nine characters", m601, {{Line("@601?"), {Line("@601? 1234567891")}}}, PROTOCOL_OK,
         Numbers(10, {123456789})},
        {"a stray byte before @ is dropped", m601, {{Line("@601?"), {"0A " + Line("@601? 7")}}}, PROTOCOL_OK,
         Numbers(10, {7})},
        {"the device's error", m601, {{Line("@601?"), {Line("@601?:E111")}}}, PROTOCOL_DRIVER_ERROR, {},
         "'Unrecognized Command' Error Send from MKS 146 Series. Error Code = 111"},
        {"the device's checksum error", m601, {{Line("@601?"), {Line("@601?:e131")}}}, PROTOCOL_DRIVER_ERROR, {},
         "'Bad Checksum' Error Send from MKS 146 Series. Error Code = 131"},
        {"an unknown device error", m601, {{Line("@601?"), {Line("@601?:E199")}}}, PROTOCOL_DRIVER_ERROR, {},
         "MKS 146 Series Send New or Unknown Error. Error Code = 199"},
        {"another command's answer", m601, {{Line("@601?"), {Line("@602? 1")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Command Mismatched. Send Command != Received Command"},
        {"a CR before the fourth byte does not end the line", m601, {{Line("@601?"), {"'@6' 0D " + Line("1")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Packet Command Mismatched. Send Command != Received Command"},
        {"an answer in pieces", m601, {{Line("@601?"), {"'@60'", "'1? 3'", "0D"}}}, PROTOCOL_OK, Numbers(10, {3})},
        {"silence", m601, {{Line("@601?")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", m601, {{Line("@601?"), {"'@' " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"a tab in the command goes out as typed", Method().Type("601\t").Buffer(10),
         {{"'@601' 09 '?' 0D", {"'@601' 09 ' 3' 0D"}}}, PROTOCOL_OK, Numbers(10, {3})},
        {"an LF in the command would split the line: refused unsent", Method().Type("601\n"), {},
         PROTOCOL_DRIVER_ERROR, {}, kSplitLine},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv119, SeriesAnswers) {
    const Case cases[] = {
        {.name = "702: four status lines",
         .call = Method().Type("702").Buffer(20),
         .exchanges = {{Line("@702?"), {Line("@702?:01 ON x"), Line("01 OVER 1"), Line("xx E1 "), Line("xx ABC ")}}},
         .result = PROTOCOL_OK,
         .stores = Statuses(20, {{"ON ", 0}, {"OVER ", 4}, {"E1", 8}, {"ABC", 10}}),
         .lineEnds = "SRRRR"},  // each answer line ends its own received line
        {"a line without text ends the series", Method().Type("702").Buffer(20),
         {{Line("@702?"), {Line("@702?:01 ON x"), Line("01 ")}}}, PROTOCOL_OK, Statuses(20, {{"ON ", 0}})},
        {"703", Method().Type("703"), {{Line("@703?"), {Line("@703?:01 DSBLx"), Line("01 ENAB "), Line("01 ----."),
                                                        Line("01 XX.")}}},
         PROTOCOL_OK, Statuses(0, {{"DSBL", 3}, {"ENAB", 0}, {"----", 4}, {"XX", 5}})},
        {"704: five lines", Method().Type("704"),
         {{Line("@704?"), {Line("@704?:01 CC x"), Line("01 PRPR "), Line("01 1A "), Line("01 C- "), Line("01 zz ")}}},
         PROTOCOL_OK, Statuses(0, {{"CC ", 0}, {"PRPR", 13}, {"1A", 17}, {"C-", 6}, {"zz", 18}})},
        {"705: levels by the last letter", Method().Type("705"),
         {{Line("@705?"),
           {Line("@705? AH "), Line("BL "), Line("C1 "), Line("1h "), Line("2l "), Line("xx "), Line("xx "),
            Line("xx "), Line("xx "), Line("xx "), Line("xx "), Line("xx "), Line("xx "), Line("xx "), Line("xx ")}}},
         PROTOCOL_OK,
         Statuses(0, {{"AH", 1}, {"BL", 0}, {"C1", 2}, {"1h", 1}, {"2l", 0}, {"xx", 2}, {"xx", 2}, {"xx", 2},
                      {"xx", 2}, {"xx", 2}, {"xx", 2}, {"xx", 2}, {"xx", 2}, {"xx", 2}, {"xx", 2}})},
        {"706: five numbers", Method().Type("706"),
         {{Line("@706?"), {Line("@706? 1.5 "), Line("2.0 "), Line("3.0 "), Line("4.0 "), Line("5.0 ")}}}, PROTOCOL_OK,
         Numbers(0, {1.5, 2, 3, 4, 5})},
        {"a stray byte within a series is kept", Method().Type("706"),
         {{Line("@706?"), {Line("@706? 1 "), "0A " + Line("2.0 "), Line("3.0 "), Line("4.0 "), Line("5.0 ")}}},
         PROTOCOL_OK,
         Numbers(0, {1, 2, 3, 4, 5})},
        {.name = "silence between the lines keeps what came",
         .call = Method().Type("706"),
         .exchanges = {{Line("@706?"), {Line("@706? 1 "), Line("2.0 ")}}},
         .result = PROTOCOL_TIMEOUT,
         .stores = Numbers(0, {1, 2})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv119, WithTheSum) {
    const Method m601 = Method().Type("601").Buffer(10);
    const Case cases[] = {
        {"the query and answer carry the sum", m601, {{"'@601?' 0D 23 01", {SumLine("@601? 5")}}}, PROTOCOL_OK,
         Numbers(10, {5}), "", "1"},
        {"a wrong sum", m601, {{"'@601?' 0D 23 01", {SumLine("@601? 5", 1)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Bcc Code Error. Need BCC =  178h, Received BCC =  179h", "1"},
        {"a series with the sum on every line", Method().Type("706"),
         {{SumLine("@706?"),
           {SumLine("@706? 1 "), SumLine("2.0 "), SumLine("3.0 "), SumLine("4.0 "), SumLine("5.0 ")}}},
         PROTOCOL_OK, Numbers(0, {1, 2, 3, 4, 5}), "", "7"},
        {"a CR within the sum does not end the line", m601, {{SumLine("@601?"), {"'@601? 9' 0D 0D 00"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Bcc Code Error. Need BCC =  17Ch, Received BCC =    Dh", "1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv119, Writes) {
    const Case cases[] = {
        {"the text is the command, without a query mark", WriteWord(1, 0, 12, "60a1"),
         {{Line("@60A1"), {Line("@60a1 OK")}}}, PROTOCOL_OK, {}},
        {"a bit write alike", WriteBit(1, 0, 1, "RST"), {{Line("@RST"), {Line("@RST")}}}, PROTOCOL_OK, {}},
        {"with the sum", WriteWord(1, 0, 0, "60A1"), {{SumLine("@60A1"), {SumLine("@60A1")}}}, PROTOCOL_OK, {}, "",
         "1"},
        {"the device's error", WriteWord(1, 0, 0, "60A9"), {{Line("@60A9"), {Line("@60A9:E122")}}},
         PROTOCOL_DRIVER_ERROR, {}, "'Invalid Data Field' Error Send from MKS 146 Series. Error Code = 122"},
        {"another command's answer", WriteWord(1, 0, 0, "60A1"), {{Line("@60A1"), {Line("@60B1")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Packet Command Mismatched. Send Command != Received Command"},
        {"a CR in the text would be a second command", WriteWord(1, 0, 0, "60A1\r@RST"), {}, PROTOCOL_DRIVER_ERROR,
         {}, kSplitLine},
        {"a text past the transmit area", WriteWord(1, 0, 0, std::string(300, 'A')), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Command Length = 300, Limit = 254"},
        {"silence", WriteWord(1, 0, 0, "60A1"), {{Line("@60A1")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv119, TitleGenerationAndList) {
    cards::test::ExpectListLook(kPlugin, {"MKS 146 Vacuum Gauge Measurement", 7,
                                          {"Station,", "Command,", "start address,", "buf address,",
                                           "read size(MKS 146 Vacuum Gauge Measurement)"},
                                          56, 106, 60, 110});
    const auto row = proc::testing::RowOf(kPlugin, Method().Start(0x1F, true));
    ASSERT_EQ(row.calls.size(), 5u);
    EXPECT_EQ(row.calls[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
