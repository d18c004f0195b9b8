// SATEC PM296 (pdrv171): area keywords, read sizes cut to their area, and replies checked for
// station and CRC before they are stored; also against libmodbus over a pseudo-terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "drivers/framework/testkit/kit.h"
#include "drivers/modbus/tests/support/libmodbus_server.h"
#include "drivers/modbus/tests/support/live_driver.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv171";

Method Extended(Method m, uint32_t area) {
    m.m.extraParam[0] = area;
    return m;
}

// A read request from station 1 of count registers at reg, and an echo of a write of value.
std::string Read(const char* regHex, const char* countHex) {
    return WithCrc(std::string("01 03 ") + regHex + " " + countHex);
}
std::string Write(const char* regHex, const char* valueHex) {
    return WithCrc(std::string("01 06 ") + regHex + " " + valueHex);
}

// The CRC failure text of a frame whose CRC bytes are 00 00: the received code 0000 and the
// CRC the frame should carry (its register, low byte sent first).
std::string CrcText(const std::string& body) {
    const Bytes good = Hex(WithCrc(body));
    const unsigned crc = good[good.size() - 2] | good[good.size() - 1] << 8;
    char text[64];
    std::snprintf(text, sizeof text, "CRC Code Error. recv Code = 0000, CRC = %04X.", crc);
    return text;
}

TEST(SatecPm296, ReadsByArea) {
    const Case cases[] = {
        {"STATUS cut to its 8 registers", Method().Station(1).Type("STATUS").Size(20).Buffer(5),
         {{Read("0A 00", "00 08"), {WithCrc("01 03 10 " + Registers({1, 2, 3, 4, 5, 6, 7, 0xFFFF}))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 5, {1, 2, 3, 4, 5, 6, 7, 0xFFFF})},
        {"SETUP from past its area keeps the size", Method().Station(1).Type("setup").Start(20).Size(2),
         {{Read("09 14", "00 02"), {WithCrc("01 03 04 " + Registers({9, 10}))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9, 10})},
        {"DATA_LC limited to 125 registers", Method().Station(1).Type("DATA_LC").Size(200),
         {{Read("74 00", "00 7D"), {WithCrc("01 03 FA " + Repeat(0, 250))}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 0, 125, 0)},
        {"DIRECT keeps 300 registers", Method().Station(1).Type("DIRECT").Start(7).Size(300),
         {{Read("00 07", "01 2C")}}, PROTOCOL_TIMEOUT, {}},
        {"DIRECT past what a reply can carry is refused unsent", Method().Station(1).Type("DIRECT").Size(510), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 510, Limit = 509"},
        {"any other text reads DATA", Method().Station(1).Type("VOLT").Start(2).Size(1),
         {{Read("01 02", "00 01"), {WithCrc("01 03 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"ALARMS is not ALARM", Method().Station(1).Type("ALARMS").Size(1),
         {{Read("01 00", "00 01"), {WithCrc("01 03 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"alarm in any case", Method().Station(1).Type("alarm").Size(1),
         {{Read("01 60", "00 01"), {WithCrc("01 03 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"REVERSE reads the relays", Method().Station(1).Type("REVERSE").Size(1),
         {{Read("0C AC", "00 01"), {WithCrc("01 03 02 00 01")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"rtc in lower case", Method().Station(1).Type("rtc").Start(1).Size(1),
         {{Read("11 01", "00 01"), {WithCrc("01 03 02 00 18")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {24})},
        {"EXTEND area 19", Extended(Method().Station(1).Type("EXTEND").Start(2).Size(1), 19),
         {{Read("1E DA", "00 01"), {WithCrc("01 03 02 00 05")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"EXTEND area 0", Extended(Method().Station(1).Type("EXTEND").Size(40), 0),
         {{Read("1B E0", "00 23")}}, PROTOCOL_TIMEOUT, {}},
        {"EXTEND area 61 is area 0", Extended(Method().Station(1).Type("EXTEND").Start(1).Size(1), 61),
         {{Read("1B E1", "00 01"), {WithCrc("01 03 02 00 05")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"EXTEND area 52 has 16 registers", Extended(Method().Station(1).Type("EXTEND").Size(20), 52),
         {{Read("25 90", "00 10")}}, PROTOCOL_TIMEOUT, {}},
        {"values by the method's data type", Method().Station(1).Type("DATA").Size(1).Data(DATA_TYPE_DWORD),
         {{Read("01 00", "00 01"), {WithCrc("01 03 02 FF FE")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {65534})},
        {"a register past 65535 is refused unsent", Method().Station(1).Type("DATA").Start(0xFF80).Size(1), {},
         PROTOCOL_BAD_ADDRESS, {}, "Read Address Error. Address = 65664, Need 0 ~ 65535"},
        {"exception as soon as its fifth byte is in", Method().Station(1).Type("DATA").Size(4),
         {{Read("01 00", "00 04"), {WithCrc("01 83 02")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Modbus return Error Code(02h) - Illegal data address"},
        {"exception code without a text of its own", Method().Station(1).Type("DATA").Size(4),
         {{Read("01 00", "00 04"), {WithCrc("01 83 0B")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Modbus return Error Code(0Bh) - New Error : See Exception codes of modbus manual."},
        {"another station stores nothing", Method().Station(1).Type("DATA").Size(1),
         {{Read("01 00", "00 01"), {WithCrc("02 03 02 00 2A")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Satec Address Error. Read Addr = 02, Want Addr = 01."},
        {"a bad CRC stores nothing", Method().Station(1).Type("DATA").Size(1),
         {{Read("01 00", "00 01"), {"01 03 02 00 2A 00 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         CrcText("01 03 02 00 2A")},
        {.name = "reply in pieces",
         .call = Method().Station(1).Type("DATA").Size(2).Buffer(3),
         .exchanges = {{Read("01 00", "00 02"), {"01 03", "04 00 01", WithCrc("01 03 04 00 01 00 02").substr(15)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 3, {1, 2}),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"silence", Method().Station(1).Type("DATA").Size(1), {{Read("01 00", "00 01")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SatecPm296, ACutReadSizeStaysInTheMethod) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Method().Station(1).Type("STATUS").Size(20));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Read("0A 00", "00 08")));
    driver.Read(m);
    EXPECT_EQ(port.Record().readMethods[m].readSize, 8);
    port.Device().Expect(Hex(Read("0A 00", "00 08")));  // the next read asks the cut size
    driver.Read(m);
    EXPECT_TRUE(port.Device().AllRequestsSent());
}

TEST(SatecPm296, WritesByArea) {
    const Case cases[] = {
        {"CLEAR 14", WriteWord(1, 0x0014, 5, "CLEAR"), {{Write("0D 5A", "00 05"), {Write("0D 5A", "00 05")}}},
         PROTOCOL_OK, {}},
        {"CLEAR 100014, the whole address, is refused unsent", WriteWord(1, 0x100014, 5, "CLEAR"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Reset/Clear Address Error. address = 0 ~ 14. address 0 = Energy, 1 = Maximum Demands, ...."},
        {"CLEAR 15 is refused unsent", WriteWord(1, 0x0015, 5, "CLEAR"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Reset/Clear Address Error. address = 0 ~ 14. address 0 = Energy, 1 = Maximum Demands, ...."},
        {"a bit write sends 1 at the decimal offset", WriteBit(1, 0x0010, 1, "DIRECT"),
         {{Write("00 0A", "00 01"), {Write("00 0A", "00 01")}}}, PROTOCOL_OK, {}},
        {"a word value wraps to 16 bits", WriteWord(1, 0x0001, 70000.9, "setup"),
         {{Write("09 01", "11 70"), {Write("09 01", "11 70")}}}, PROTOCOL_OK, {}},
        {"AO alone is AO_SET", WriteWord(1, 0, 1, "AO"), {{Write("0C 4C", "00 01"), {Write("0C 4C", "00 01")}}},
         PROTOCOL_OK, {}},
        {"ao_exp", WriteWord(1, 0, 1, "ao_exp"), {{Write("0C 7C", "00 01"), {Write("0C 7C", "00 01")}}},
         PROTOCOL_OK, {}},
        {"EVENT_FLG", WriteWord(1, 0x0002, 1, "EVENT_FLG"), {{Write("0B 66", "00 01"), {Write("0B 66", "00 01")}}},
         PROTOCOL_OK, {}},
        {"EXTEND writes in the area extra2 names", WriteWord(1, 0x0002, 7, "EXTEND", 19),
         {{Write("1E DA", "00 07"), {Write("1E DA", "00 07")}}}, PROTOCOL_OK, {}},
        {"EXTEND past address 60 is refused unsent", WriteWord(1, 0x0061, 7, "EXTEND", 19), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Write extend Data Areal Error. Data Area = 0 ~ 60, 0 - Rela Time Value, ..."},
        {"RESET returns without an echo", WriteWord(1, 0, 1, "RESET"), {{Write("0A 00", "00 01")}}, PROTOCOL_OK, {}},
        {"NaN is refused unsent", WriteWord(1, 0x0001, std::nan(""), "setup"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"RESET of +inf is refused unsent", WriteWord(1, 0, HUGE_VAL, "RESET"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"an unknown command is refused unsent", WriteWord(1, 0, 1, "ALARMS"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = ALARM, AO_EXP, AO_SET, ASR, CLEAR, COMM1, COMM2, \nDATA_SET, DEFINE, DI, "
         "DIRECT, EVENT_FLG, EXTEND, LOG_MEM, LOG_SET, MAP, \nP_COUNT, PULSE, RELAY, RESET, RTC, SETUP, TIMER, "
         "USER_OP."},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x001A, 1, "DIRECT"), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Write Address Error. Address = 001A is not a decimal register number."},
        {"an unknown command at an address with a digit A-F: the command text", WriteWord(1, 0x001A, 1, "STOP"), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = ALARM, AO_EXP, AO_SET, ASR, CLEAR, COMM1, COMM2, \nDATA_SET, DEFINE, DI, "
         "DIRECT, EVENT_FLG, EXTEND, LOG_MEM, LOG_SET, MAP, \nP_COUNT, PULSE, RELAY, RESET, RTC, SETUP, TIMER, "
         "USER_OP."},
        {"a register past 65535 is refused unsent", WriteWord(1, 0x65535, 1, "DATA_SET"), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Write Address Error. Register = 67327, Need 0 ~ 65535"},
        {"an exception echo", WriteWord(1, 0x0001, 1, "MAP"), {{Write("00 79", "00 01"), {WithCrc("01 86 03")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(03h) - Illegal data value"},
        {"an echo from another station", WriteWord(1, 0x0001, 1, "MAP"),
         {{Write("00 79", "00 01"), {WithCrc("05 06 00 79 00 01")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Satec Address Error. Read Addr = 05, Want Addr = 01."},
        {"an echo with a bad CRC", WriteWord(1, 0x0001, 1, "MAP"),
         {{Write("00 79", "00 01"), {"01 06 00 79 00 01 00 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         CrcText("01 06 00 79 00 01")},
        {"silence", WriteWord(1, 0x0001, 1, "MAP"), {{Write("00 79", "00 01")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SatecPm296, ResetPausesTwoSeconds) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Write("0A 00", "00 01")), std::vector<Bytes>{Hex(Write("0A 00", "00 01"))});
    const uint32_t start = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "RESET"), PROTOCOL_OK);
    EXPECT_EQ(plat::TickCount() - start, 2000u);
    EXPECT_EQ(port.Device().UnreadBytes(), 8u);  // the echo is not read
}

TEST(SatecPm296, TitleVersionAndDrawing) {
    KitPort port;
    int e = port.AddMethod(Extended(Method().Station(7).Type("extend").Start(0x1F, true).Buffer(12).Size(3), 19));
    int d = port.AddMethod(Method().Station(7).Type("DATA").Start(5).Buffer(12).Size(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SATEC PM296");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Table().writeBlock, nullptr);

    RecordingDraw title;
    driver.DrawTitle(title, 3, 4);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,           type,      address,   buf address,  read size, Extend Type (SATEC PM296)");

    RecordingDraw row;  // a unit of 9
    driver.DrawMethod(row, e, 3, 4);
    ASSERT_EQ(row.Calls().size(), 6u);
    EXPECT_EQ(row.Calls()[0].text, "  7");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[5].text, " 19");
    EXPECT_EQ(row.Calls()[5].x, 3 + 50 * 9);
    RecordingDraw plain;
    driver.DrawMethod(plain, d, 3, 4);
    EXPECT_EQ(plain.Calls().size(), 5u);
}

TEST(SatecPm296Live, RtuAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Rtu(1);
    ASSERT_TRUE(server->Ok()) << server->Error();
    KitPort port;
    int data = port.AddMethod(Method().Station(1).Type("DATA").Start(2).Size(3).Buffer(0));
    int map = port.AddMethod(Method().Station(1).Type("MAP").Start(0).Size(130).Buffer(10));
    int beyond = port.AddMethod(Method().Station(1).Type("DIRECT").Start(990).Size(20).Buffer(0));
    vl::modbustest::LiveDriver driver(kPlugin, port, server->MasterFd());
    ASSERT_TRUE(driver.Bound());
    server->SetHolding(0x100 + 2, 1010);
    server->SetHolding(0x100 + 4, 1212);
    server->SetHolding(0x78 + 119, 77);
    EXPECT_EQ(driver.Read(data), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 1010);
    EXPECT_EQ(port.Word(2), 1212);
    EXPECT_EQ(driver.Read(map), PROTOCOL_OK);  // cut to the 120 registers of the area
    EXPECT_EQ(port.Word(10 + 119), 77);
    EXPECT_EQ(driver.Read(beyond), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Modbus return Error Code(02h) - Illegal data address");
    EXPECT_EQ(driver.WriteWord(1, 0x0123, 4321, "DIRECT"), PROTOCOL_OK);
    EXPECT_EQ(server->Holding(123), 4321);
}

}  // namespace
