// MIRAE MR8000 recorders (pdrv131): read requests by command code, the reply checks in their order
// with the recorder's error texts, the value or status digit stored, and the write forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv131";

// STX, the text, ETX and the check digit (low four bits of the byte sum through ETX), or `bcc`.
std::string Frame(const std::string& text, char bcc = 0) {
    unsigned sum = 0x02 + 0x03;
    for (char c : text) sum += static_cast<unsigned char>(c);
    if (!bcc) bcc = "0123456789ABCDEF"[sum & 0x0F];
    return "02 '" + text + "' 03 '" + std::string(1, bcc) + "'";
}

TEST(Pdrv131, Reads) {
    const std::string value = Frame("01OK+0123.4");
    const Case cases[] = {
        {.name = "station 1 command 11 in pieces after a stray byte",
         .call = Method().Station(1).Type("11").Buffer(10),
         .exchanges = {{"02 '0111' 03 '8'", {"'x'", value.substr(0, 12) + "'", "'" + value.substr(12)}}},
         .stores = WordDwordFloat(10, 123.4),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"station 70 goes out as 06; status digit B", Method().Station(70).Type("06").Buffer(3),
         {{Frame("0606"), {Frame("06OKB")}}}, PROTOCOL_OK, WordDwordFloat(3, 11)},
        {"a status digit that is no digit stores 0", Method().Station(1).Type("06"), {{Frame("0106"), {Frame("01OK?")}}},
         PROTOCOL_OK, WordDwordFloat(0, 0)},
        {"1a is sent as typed and read as a number", Method().Station(1).Type("1a"),
         {{Frame("011a"), {Frame("01ok-12.5")}}}, PROTOCOL_OK, WordDwordFloat(0, -12.5)},
        {"an unknown code is sent and read as a number", Method().Station(2).Type("99"),
         {{Frame("0299"), {Frame("02OK7")}}}, PROTOCOL_OK, WordDwordFloat(0, 7)},
        {"a reply without data stores nothing", Method().Station(1).Type("11"), {{Frame("0111"), {Frame("01OK")}}},
         PROTOCOL_OK},
        {"another station", Method().Station(1).Type("11"), {{Frame("0111"), {Frame("02OK1")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv Station Error. Recv Station No = 02"},
        {"EC", Method().Station(1).Type("11"), {{Frame("0111"), {Frame("01EC")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Command Error. 처리 불가능한 Command 가 수신되었음."},
        {"ED", Method().Station(1).Type("11"), {{Frame("0111"), {Frame("01ED")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Data Error. Data Format 이 잘못됨."},
        {"EB before the check digit is looked at", Method().Station(1).Type("11"),
         {{Frame("0111"), {Frame("01EB", 'Z')}}}, PROTOCOL_DRIVER_ERROR, {}, "BCC Error."},
        {"XY", Method().Station(1).Type("11"), {{Frame("0111"), {Frame("01XY")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown Error. New error Code."},
        {"a wrong check digit", Method().Station(1).Type("11"), {{Frame("0111"), {Frame("01OK+0123.4", '0')}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Bcc Code Error. Read Bcc = 0, Need Bcc = 3"},
        {"a type text of one character is refused unsent", Method().Station(1).Type("1"), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Command Error. Write Command = 41 ~ 45, 51 ~ 5G,  Read Command = 00 ~ 06, 11 ~ 1G"},
        {"a silent recorder", Method().Station(1).Type("11"), {{Frame("0111")}}, PROTOCOL_TIMEOUT},
        {"a reply without ETX fills the receive area", Method().Station(1).Type("11"),
         {{Frame("0111"), {"02 " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv131, Writes) {
    const std::string ok = Frame("01OK");
    const char* tooLong = "Setting Value Error. Value = %g does not fit its field of %d characters.";
    auto tooLongText = [&](double v, int width) {
        char t[120];
        std::snprintf(t, sizeof t, tooLong, v, width);
        return std::string(t);
    };
    const Case cases[] = {
        {"42 with two decimals", WriteWord(1, 0x10, -3.5, "42", 2), {{Frame("0142-03.50"), {ok}}}, PROTOCOL_OK},
        {"41 with one decimal", WriteWord(1, 0x10, 1.5, "41", 1), {{Frame("0141+001.5"), {ok}}}, PROTOCOL_OK},
        {"53 with three decimals", WriteWord(1, 0x10, 1.5, "53", 3), {{Frame("0153+1.500"), {ok}}}, PROTOCOL_OK},
        {"5e as a whole number", WriteWord(1, 0x10, -1.5, "5e", 0), {{Frame("015e-0001."), {ok}}}, PROTOCOL_OK},
        {"51 sends the last digit", WriteWord(1, 0x10, 27, "51"), {{Frame("01517"), {ok}}}, PROTOCOL_OK},
        {"5A by a bit write", WriteBit(1, 0x10, 1, "5A"), {{Frame("015A1"), {ok}}}, PROTOCOL_OK},
        {"45 sends no data", WriteWord(70, 0x10, 5, "45"), {{Frame("0645"), {Frame("06OK")}}}, PROTOCOL_OK},
        {"a read code reads into the write address", WriteWord(1, 0x0200, 0, "11"),
         {{Frame("0111"), {Frame("01OK42.5")}}}, PROTOCOL_OK, WordDwordFloat(200, 42.5)},
        {"the recorder's refusal", WriteWord(1, 0x10, 5, "45"), {{Frame("0145"), {Frame("01ED")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Data Error. Data Format 이 잘못됨."},
        {"no answer", WriteWord(1, 0x10, 5, "45"), {{Frame("0145")}}, PROTOCOL_TIMEOUT},
        {"an unknown code", WriteWord(1, 0x10, 5, "99"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Command Error. Write Command = 41 ~ 45, 51 ~ 5G,  Read Command = 00 ~ 06, 11 ~ 1G"},
        // Seven characters would overlap ETX and the check digit.
        {"1000.0 does not fit six characters", WriteWord(1, 0x10, 1000, "41", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         tooLongText(1000, 6)},
        {"10.000 does not fit six characters", WriteWord(1, 0x10, 10, "41", 3), {}, PROTOCOL_DRIVER_ERROR, {},
         tooLongText(10, 6)},
        {"a whole number past four digits", WriteWord(1, 0x10, 10000, "41", 0), {}, PROTOCOL_DRIVER_ERROR, {},
         tooLongText(10000, 6)},
        {"a negative digit", WriteWord(1, 0x10, -3, "51"), {}, PROTOCOL_DRIVER_ERROR, {}, tooLongText(-3, 1)},
        {"a digit of NaN", WriteWord(1, 0x10, std::nan(""), "51"), {}, PROTOCOL_DRIVER_ERROR, {},
         tooLongText(std::nan(""), 1)},
        {"a digit of -inf", WriteWord(1, 0x10, -HUGE_VAL, "51"), {}, PROTOCOL_DRIVER_ERROR, {}, tooLongText(-HUGE_VAL, 1)},
        {"a write code's frame carries no address: one with A-F is not looked at", WriteWord(1, 0x1A, 1.5, "41", 1),
         {{Frame("0141+001.5"), {ok}}}, PROTOCOL_OK},
        {"a read code's cell with A-F is refused unsent", WriteWord(1, 0x1A, 0, "11"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {.name = "a read code's cell above FFFFh is the whole address",
         .call = WriteWord(1, 0x10200, 0, "11"),
         .exchanges = {{Frame("0111"), {Frame("01OK42.5")}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10200, 42.5),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv131, TitleGenerationAndList) {
    cards::test::ExpectListLook(kPlugin, {"MIRAE MR8000 Series", 7,
                                          {"Station,", "Read Command,", "Read Address,", "buf address,",
                                           "read size (MIRAE MR8000 Series)"},
                                          56, 96, 60, 100});
    const auto row = proc::testing::RowOf(kPlugin, Method().Start(0x1F, true));
    ASSERT_EQ(row.calls.size(), 5u);
    EXPECT_EQ(row.calls[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
