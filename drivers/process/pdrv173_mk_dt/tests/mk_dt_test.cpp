// MK Electronics DT (pdrv173): polled and listening reads with the frame checks in their order,
// writes with their setting code, decimals and the value fetch of code 8, and their refusals.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv173";

// STX, code, station and the seven value characters, then the sum, CR, LF, ETX.
std::string Frame(const std::string& codeAndStation, const std::string& value) {
    return WithSum("02 " + codeAndStation + " '" + value + "'") + " 0D 0A 03";
}

TEST(Pdrv173, Reads) {
    const Method one = Method().Station(1).Buffer(10);
    const std::string request = "02 08 01 20 20 20 20 20 20 20 EB 0D 0A 03";
    const std::string answer = Frame("02 01", " 12.345");
    const Case cases[] = {
        {.name = "polled, the request as the device's manual gives it",
         .call = one,
         .exchanges = {{request, {answer.substr(0, 12), answer.substr(12)}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 12.345),
         .option = "1",
         .lineEnds = "SR"},
        {.name = "listening sends nothing; bytes before the STX are dropped",
         .call = one,
         .exchanges = {{"", {"41 0D " + answer}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 12.345)},
        {.name = "station 257 is sent and checked as 1",
         .call = Method().Station(257).Buffer(4),
         .exchanges = {{request, {Frame("02 01", "   -7.5")}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(4, -7.5),
         .option = "5,0"},
        {.name = "no number stores 0",
         .call = one,
         .exchanges = {{"", {Frame("02 01", "  ---  ")}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 0)},
        {"a stray byte makes 15", one, {{"", {WithSum("02 02 01 '  12.345'") + " 0D 0A 03"}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received Data Size Too Short. Read Size = 15, Need Size = 14"},
        {"another station", one, {{"", {Frame("02 02", " 12.345")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received ID ( Station ) No Error. Read ID = 02, Need ID = 01"},
        {"no CR", one, {{"", {WithSum("02 02 01 ' 12.345'") + " 0E 0A 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received End is not CR. Read code = 0Eh, Need Code = 0Dh"},
        {"no LF", one, {{"", {WithSum("02 02 01 ' 12.345'") + " 0D 0B 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received End is not LF. Read code = 0Bh, Need Code = 0Ah"},
        {"a bad sum", one, {{"", {"02 02 01 ' 12.345' 00 0D 0A 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Check Sum Error. Read Sum = 00, Need Sum = 52"},
        {"a request frame is no value answer", one, {{"", {Frame("08 01", "       ")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Communication Code No Error. Read Code = 08h, Need ID = 02h or 08h"},
        {.name = "silence while listening is a time-out",
         .call = one,
         .exchanges = {{"", {}}},
         .result = PROTOCOL_TIMEOUT},
        {.name = "polled silence", .call = one, .exchanges = {{request}}, .result = PROTOCOL_TIMEOUT, .option = "1"},
        {"1024 bytes without ETX", one, {{"", {"02 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv173, Writes) {
    const char* kTooLong = "Setting Value Error. Value = 12345678 does not fit its field of 7 characters.";
    const Case cases[] = {
        {"code 12 with two decimals", WriteWord(1, 0, 3.5, "12", 2),
         {{Frame("0C 01", "   3.50"), {Frame("0C 01", "   3.50")}}}, PROTOCOL_OK, {}},
        {"code 30 goes as 2, a whole number", WriteWord(1, 0, -41.9, "30", 0),
         {{Frame("02 01", "    -41"), {Frame("02 01", "    -41")}}}, PROTOCOL_OK, {}},
        {"a code that is no number goes as 2, five decimals", WriteBit(3, 0, 1, "abc", 5),
         {{Frame("02 03", "1.00000"), {Frame("02 03", "1.00000")}}}, PROTOCOL_OK, {}},
        {"code 8 stores the answer at the address typed in decimal", WriteWord(1, 0x100, 0, "8", 1),
         {{Frame("08 01", "    0.0"), {Frame("02 01", "  99.25")}}}, PROTOCOL_OK, WordDwordFloat(100, 99.25)},
        {"code 8 answered with another code", WriteWord(1, 0x100, 0, "8"),
         {{Frame("08 01", "      0"), {Frame("08 01", "      0")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Communication Code No Error. Read Code = 08h, Need ID = 02h or 08h"},
        {"another station answers", WriteWord(1, 0, 1, "9"), {{Frame("09 01", "      1"), {Frame("09 02", "      1")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received ID ( Station ) No Error. Read ID = 02, Need ID = 01"},
        {"silence", WriteWord(1, 0, 1, "9"), {{Frame("09 01", "      1")}}, PROTOCOL_TIMEOUT, {}},
        {"a station the station byte cannot carry is refused unsent: 257 would reach indicator 1",
         WriteWord(257, 0, 1, "9"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 257, Need 0 ~ 255"},
        // Seven characters could carry only its first digits: another setting.
        {"a value longer than its field is refused unsent", WriteWord(1, 0, 12345678, "9"), {}, PROTOCOL_DRIVER_ERROR,
         {}, kTooLong},
        {"decimals past seven characters are cut off", WriteWord(1, 0, 12345.5, "9", 3),
         {{Frame("09 01", "12345.5"), {Frame("09 01", "12345.5")}}}, PROTOCOL_OK, {}},
        {"100000 with one decimal keeps its whole number and point", WriteWord(1, 0, 100000, "9", 1),
         {{Frame("09 01", "100000."), {Frame("09 01", "100000.")}}}, PROTOCOL_OK, {}},
        {"a whole number past seven characters with decimals is refused unsent", WriteWord(1, 0, -1234567, "9", 1), {},
         PROTOCOL_DRIVER_ERROR, {}, "Setting Value Error. Value = -1234567 does not fit its field of 7 characters."},
        {"code 8 with an address holding A-F", WriteWord(1, 0x1A, 0, "8"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"another code does not look at the address", WriteWord(1, 0x1A, 1, "9"),
         {{Frame("09 01", "      1"), {Frame("09 01", "      1")}}}, PROTOCOL_OK, {}},
        {.name = "code 8 at an address above FFFFh stores at the whole address",
         .call = WriteWord(1, 0x10200, 0, "8", 1),
         .exchanges = {{Frame("08 01", "    0.0"), {Frame("02 01", "  99.25")}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10200, 99.25),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000}},
        // Its store takes a 16-bit cell: 99999 would land on cell 34463.
        {.name = "code 8 at an address past the last 16-bit cell is refused unsent",
         .call = WriteWord(1, 0x99999, 0, "8", 1),
         .result = PROTOCOL_BAD_ADDRESS,
         .errorText = "Request Too Long. Address = 99999, Limit = 65535",
         .sizes = {.words = 100000, .floats = 100000, .dwords = 100000}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv173, MethodRow) { proc::testing::ExpectColumnRow(kPlugin, "READ", 15 + 15 + 12 + 14); }

}  // namespace
