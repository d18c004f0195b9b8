// Quali_Line (pdrv111): the GET lines chosen by the type text, the answer's items decoded by the
// command, the NAK and size checks, and the STATUS and RESULT writes answered by ACK.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv111";

std::string Line(const std::string& text) { return "'" + text + "' 0D"; }

// A text, then the number of its row, as the answers are stored.
struct Cell {
    const char* text;  // null: no text
    double number;     // NAN: no number
};
std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<std::pair<int32_t, Cell>> cells) {
    std::vector<StoreExpect> s;
    for (const auto& [offset, cell] : cells) {
        if (cell.text) s.push_back({DATA_TYPE_STRING, first + offset, 0, cell.text});
        if (cell.number == cell.number) {
            for (auto& e : WordDwordFloat(first + offset, cell.number)) s.push_back(e);
            s.push_back({DATA_TYPE_DOUBLE, first + offset, cell.number});
        }
    }
    return s;
}
constexpr double kNone = NAN;

Method Result(int chem, int tank, uint32_t specie, int buffer) {
    Method m = Method().Station(chem).Type("RESULT").Start(tank).Buffer(buffer);
    m.m.extraParam[0] = specie;
    return m;
}

const std::string kResultRequest = Line("GET_LAST_RESULT Chem=1 Tank=2 Specie=3");

TEST(Pdrv111, Reads) {
    const Case cases[] = {
        {.name = "spec2: specie identifiers of a cell",
         .call = Method().Station(2).Type("spec2").Start(3).Buffer(5),
         .exchanges = {{Line("GET_SPECIE_IDS Chem=2 Cell=3"), {"'SPECIE_IDS \"A1\" \"B2\"' 0D"}}},
         .result = PROTOCOL_OK,
         .stores = Cells(5, {{0, {"A1", kNone}}, {1, {"B2", kNone}}}),
         .lineEnds = "SR"},
        {"SPEC: specie identifiers, an empty one keeping its place", Method().Station(2).Type("SPEC"),
         {{Line("GET_SPECIE_IDS Chem=2"), {"'SPECIE_IDS \"\" \"B2\"' 0D"}}}, PROTOCOL_OK,
         Cells(0, {{0, {"", kNone}}, {1, {"B2", kNone}}})},
        {"chem and tank identifiers", Method().Station(4).Type("tank"),
         {{Line("GET_TANK_IDS Chem=4"), {"'TANK_IDS \"T1\"' 0D"}}}, PROTOCOL_OK, Cells(0, {{0, {"T1", kNone}}})},
        {"identifiers past cell 65535 are left out", Method().Type("CHEM").Buffer(65535),
         {{Line("GET_CHEM_IDS"), {"'CHEM_IDS \"A1\" \"B2\"' 0D"}}}, PROTOCOL_OK, Cells(65535, {{0, {"A1", kNone}}})},
        {"any other type text asks for the status", Method().Station(2).Type("xyz"),
         {{Line("GET_STATUS Chem=2"), {Line("STATUS Code=3 Description=\"Error\"")}}}, PROTOCOL_OK,
         Cells(0, {{0, {"Code=3", 3}}, {1, {"Error", kNone}}})},
        {"the version", Method().Type("VER").Buffer(2), {{Line("GET_PROTOCOL_VERSION"), {Line("VERSION Protocol=1.20x")}}},
         PROTOCOL_OK, Cells(2, {{0, {"1.20", 1.2}}})},
        {"the last result with its time stamp", Result(1, 2, 3, 10),
         {{kResultRequest,
           {Line("RESULT Chem=1 Tank=2 Specie=3 Result=1.25 Time=\"2017-04-11 08:05:09\"")}}},
         PROTOCOL_OK,
         Cells(10, {{0, {"Chem=1", 1}}, {1, {"Tank=2", 2}}, {2, {"Specie=3", 3}}, {3, {"Result=1.25", 1.25}},
                    {4, {"Time=\"2017-04-11", 2017}}, {5, {nullptr, 4}}, {6, {nullptr, 11}},
                    {7, {"08:05:09", 8}}, {8, {nullptr, 5}}, {9, {nullptr, 9}}})},
        {"a result ending after the tank stores what it holds", Result(1, 2, 3, 0),
         {{kResultRequest, {Line("RESULT Chem=1 Tank=2x")}}}, PROTOCOL_OK,
         Cells(0, {{0, {"Chem=1", 1}}, {1, {"Tank=2", 2}}})},
        {"a short date block zeroes the date and time", Result(1, 2, 3, 0),
         {{kResultRequest, {Line("RESULT Chem=1 Tank=2 Specie=3 Result=7 Time=\"x y")}}}, PROTOCOL_OK,
         Cells(0, {{0, {"Chem=1", 1}}, {1, {"Tank=2", 2}}, {2, {"Specie=3", 3}}, {3, {"Result=7", 7}},
                   {4, {"Time=\"x", 0}}, {5, {nullptr, 0}}, {6, {nullptr, 0}}, {7, {nullptr, 0}},
                   {8, {nullptr, 0}}, {9, {nullptr, 0}}})},
        {"a result of two blocks stores nothing", Result(1, 2, 3, 0), {{kResultRequest, {Line("RESULT Chem=1x")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received data block size to short. Need data block needed >= 2."},
        {"a status of one block", Method().Type("STS"), {{Line("GET_STATUS Chem=0"), {Line("STATUS123")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received data block size to short. Need data block needed >= 2."},
        {"NAK", Method().Type("STS"), {{Line("GET_STATUS Chem=0"), {Line("nak")}}}, PROTOCOL_REPLY_REJECTED, {},
         "NAK code received. Please check read parameter."},
        {"a CR before the fourth byte does not end the answer", Method().Type("STS"),
         {{Line("GET_STATUS Chem=0"), {Line("OK"), "0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Needed Size >= 8, Received Size = 4"},
        {"silence", Method().Type("STS"), {{Line("GET_STATUS Chem=0")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", Method().Type("STS"), {{Line("GET_STATUS Chem=0"), {Repeat(0x41, 1024)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv111, Writes) {
    const Case cases[] = {
        {"a status", WriteWord(1, 0, 2, "sts"), {{Line("STATUS Chem=1 Code=2 Description=\"Busy\""), {Line("ACK")}}},
         PROTOCOL_OK, {}},
        {"a status by a bit write", WriteBit(3, 0, 1, "STS"),
         {{Line("STATUS Chem=3 Code=1 Description=\"Service\""), {Line("ack")}}}, PROTOCOL_OK, {}},
        {"a status past 4", WriteWord(1, 0, 5, "STS"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write status range error. Range = 0 ~ 4.(Idle, Service, Busy, Error, Disabled)"},
        {"a negative status", WriteWord(1, 0, -1, "STS"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write status range error. Range = 0 ~ 4.(Idle, Service, Busy, Error, Disabled)"},
        {"a status past 4 whose low 16 bits are 2 (65538) is refused unsent", WriteWord(1, 0, 65538, "STS"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write status range error. Range = 0 ~ 4.(Idle, Service, Busy, Error, Disabled)"},
        {"a negative status whose low 16 bits are 4 (-65532) is refused unsent", WriteWord(1, 0, -65532, "STS"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write status range error. Range = 0 ~ 4.(Idle, Service, Busy, Error, Disabled)"},
        {"a status that is no number is refused unsent, not sent as 0 (Idle)", WriteWord(1, 0, std::nan(""), "STS"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write status range error. Range = 0 ~ 4.(Idle, Service, Busy, Error, Disabled)"},
        {"a result that is no number is refused unsent", WriteWord(1, 3, std::nan(""), "RESULT", 2), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"a result of +inf too", WriteWord(1, 3, HUGE_VAL, "RESULT", 2), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"an unknown keyword", WriteWord(1, 0, 1, "STATUS"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write command input error. Write command = STS, RESULT."},
        {"NAK", WriteWord(1, 0, 0, "STS"), {{Line("STATUS Chem=1 Code=0 Description=\"Idle\""), {Line("NAK")}}},
         PROTOCOL_REPLY_REJECTED, {}, "NAK code received. Please check write parameter."},
        {"another answer", WriteWord(1, 0, 4, "STS"),
         {{Line("STATUS Chem=1 Code=4 Description=\"Disabled\""), {Line("ERR 5")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received ACK code error. Need Code = ACK, received code = ERR 5."},
        {"silence", WriteWord(1, 0, 3, "STS"), {{Line("STATUS Chem=1 Code=3 Description=\"Error\"")}},
         PROTOCOL_TIMEOUT, {}},
        {"a tank address with a digit A-F is refused unsent", WriteWord(1, 0x1A, 3, "RESULT"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Address Error. Address = 001A is not a decimal device number."},
        {"a status names no tank: its address plays no part, a digit A-F too", WriteWord(1, 0x1A, 2, "STS"),
         {{Line("STATUS Chem=1 Code=2 Description=\"Busy\""), {Line("ACK")}}}, PROTOCOL_OK, {}},
        {"the whole address is the tank: 10012h is tank 10012", WriteWord(1, 0x10012, 1.5, "RESULT", 3),
         {{Line("RESULT Chem=1 Tank=10012 Specie=3 Result=1.50 Time=\"2024-01-01 00:00:00\""), {Line("ACK")}}},
         PROTOCOL_OK, {}},
        {"a result whose line the request frame cannot hold is refused unsent", WriteWord(1, 0, 1e300, "RESULT"), {},
         PROTOCOL_SIZE_TOO_BIG},
        {"block writes", WriteBlock(0, 0, Bytes{1, 2}, 11), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=11(string))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv111, ResultWriteCarriesThePanelClock) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({.year = 2017, .month = 4, .day = 11, .hour = 8, .minute = 5, .second = 9});
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Line("RESULT Chem=1 Tank=12 Specie=3 Result=12.50 Time=\"2017-04-11 08:05:09\"")),
                         {Hex(Line("ACK"))});
    EXPECT_EQ(driver.WriteWord(1, 0x12, 12.5, "result", 3), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Pdrv111, ListLook) {
    cards::test::ExpectListLook(kPlugin, {"Quali_Line Protocol", 9,
                                          {"Station,", "Command,", "Address,", "Buf address,",
                                           "Read Size(Quali_Line Protocol(ENC Techlonogy))"},
                                          51, 101, 55, 105});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
