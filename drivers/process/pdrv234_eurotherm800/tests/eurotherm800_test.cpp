// Eurotherm 800 (pdrv234): polls with their mnemonic, decimal and hexadecimal answers into the
// method's memory, the answer checks in their order, and selections with their value fields and
// refusals.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv234";

std::string Answer(const std::string& text) { return WithXor("02 '" + text + "' 03", 1); }
std::string Selection(const std::string& address, const std::string& body) {
    return "04 '" + address + "' " + WithXor("02 '" + body + "' 03", 1);
}

TEST(Pdrv234, Reads) {
    const Method pv = Method().Station(1).Start(1).Type("PV").Buffer(10).Data(DATA_TYPE_FLOAT);
    const std::string poll = "04 '0101PV' 05";
    const Case cases[] = {
        {.name = "a decimal value, stray bytes before the STX, answer in pieces",
         .call = pv,
         .exchanges = {{poll, {"41 " + Answer("PV123.4").substr(0, 9), Answer("PV123.4").substr(9)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_FLOAT, 10, {123.4f}),
         .lineEnds = "SR"},
        {"a hexadecimal word; a one-character type polls PV; 101 goes as 01",
         Method().Station(101).Start(2).Type("S").Buffer(3), {{"04 '0102PV' 05", {Answer("PV>0A0F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 3, {2575})},
        {"a hexadecimal word's lower-case letters and other characters count as 0",
         Method().Station(1).Start(1).Type("SW").Buffer(3), {{"04 '0101SW' 05", {Answer("SW>aG1F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 3, {0x001F})},
        // Its four characters would be read from past the answer's end.
        {"a hexadecimal word too short for its four characters", Method().Station(1).Start(1).Type("SW").Buffer(3),
         {{"04 '0101SW' 05", {Answer("SW>0")}}}, PROTOCOL_CODE_BAD, {}},
        {"the mnemonic's case counts", pv, {{poll, {Answer("pv123.4")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Command Error. Need = PV, Recv = pv"},
        {"a bad bcc", pv, {{poll, {"02 'PV123.4' 03 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Crc Error. Need = 2F, Recv = 00"},
        {"silence", pv, {{poll}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", pv, {{poll, {"02 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv234, Writes) {
    const char* kCommand = "Write Command Error. Command = OP, SW, ...";
    const Case cases[] = {
        {"25.5 with its tenths", WriteWord(1, 1, 25.5, "SL"), {{Selection("0101", "SL 25.5"), {"06"}}}, PROTOCOL_OK,
         {}},
        {"25 as a whole number with its point", WriteWord(1, 1, 25, "SL"), {{Selection("0101", "SL  25."), {"06"}}},
         PROTOCOL_OK, {}},
        {"255 as a hexadecimal word", WriteWord(1, 1, 255, "SW", 1), {{Selection("0101", "SW>00FF"), {"06"}}},
         PROTOCOL_OK, {}},
        {"-1 as a hexadecimal word", WriteWord(1, 1, -1, "SW", 1), {{Selection("0101", "SW>FFFF"), {"06"}}},
         PROTOCOL_OK, {}},
        {"a negative whole value keeps its sign", WriteWord(1, 1, -5, "SL"), {{Selection("0101", "SL  -5."), {"06"}}},
         PROTOCOL_OK, {}},
        {"a bit; address typed 0112 goes as group 12", WriteBit(3, 0x112, 1, "OP"),
         {{Selection("0312", "OP   1."), {"06"}}}, PROTOCOL_OK, {}},
        {"a NAK", WriteWord(1, 1, 25, "SL"), {{Selection("0101", "SL  25."), {"15"}}}, PROTOCOL_CODE_BAD, {}},
        {"silence", WriteWord(1, 1, 25, "SL"), {{Selection("0101", "SL  25.")}}, PROTOCOL_TIMEOUT, {}},
        {"a one-letter command", WriteWord(1, 1, 25, "S"), {}, PROTOCOL_DRIVER_ERROR, {}, kCommand},
        {"a station its two digits cannot carry is refused unsent: 101 would set instrument 01",
         WriteWord(101, 1, 25, "SL"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 101, Need 0 ~ 99"},
        {"3456.5 goes out as its first five characters", WriteWord(1, 1, 3456.5, "SL"),
         {{Selection("0101", "SL3456."), {"06"}}}, PROTOCOL_OK, {}},
        {"-1234.5 keeps its whole number", WriteWord(1, 1, -1234.5, "SL"), {{Selection("0101", "SL-1234"), {"06"}}},
         PROTOCOL_OK, {}},
        // Its first five characters would set 12345 instead.
        {"123456.5 does not fit its field", WriteWord(1, 1, 123456.5, "SL"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = 123456.5 does not fit its field of 5 characters."},
        // Modulo 10000 would set 2345 instead.
        {"12345 does not fit its field", WriteWord(1, 1, 12345, "SL"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = 12345 does not fit its field of 5 characters."},
        {"an address with A-F", WriteWord(1, 0x1A, 25, "SL"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"an address above FFFFh is read whole, modulo 100", WriteWord(1, 0x10112, 25, "SL"),
         {{Selection("0112", "SL  25."), {"06"}}}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv234, MethodRow) {
    const auto row =
        proc::testing::RowOf(kPlugin, Method().Station(1).Type("PV").Start(0x1F, true).Buffer(10).Size(2));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{"  1", "PV", " 31", " 10", "  2"}));  // the start in decimal
    const int units[] = {0, 8, 20, 28, 38};
    for (size_t i = 0; i < row.calls.size() && i < 5; ++i) EXPECT_EQ(row.calls[i].x, units[i] * 9);
}

}  // namespace
