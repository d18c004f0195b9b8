// SATEC RPT091 through the real plug-in and the kit's scripted meter, in both framings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/meters/common/tests/cells.h"
#include "drivers/modbus/tests/support/libmodbus_server.h"
#include "drivers/modbus/tests/support/live_driver.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv027";

// "!" LLL SS T data C CR LF, with the check character worked out here.
std::string Ascii(int station, const std::string& typeAndData) {
    char head[16];
    std::snprintf(head, sizeof head, "%03d%02d", static_cast<int>(typeAndData.size()) + 5, station % 100);
    const std::string body = head + typeAndData;
    unsigned sum = 0;
    for (unsigned char c : body) sum = (sum + c - 34) & 0xFFFF;
    const char check = static_cast<char>(sum % 92 + 34);
    std::string hex = "21";
    for (unsigned char c : body + check) {
        char b[4];
        std::snprintf(b, sizeof b, " %02X", c);
        hex += b;
    }
    return hex + " 0D 0A";
}
// The meter's answer carries two characters after the type that the driver passes over.
std::string Answer(int station, const std::string& type, const std::string& data) {
    return Ascii(station, type + data);
}

Method Read(const char* type, int start = 0, int size = 1, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Buffer(10).Size(size);
}

// The DATA block: 47 decimal fields of their widths, field i holding i + 1.
const int kDataWidths[] = {4, 4, 4, 5, 5, 5, 6, 6, 6, 4, 4, 4, 6, 4, 6, 5, 4, 6, 6, 6, 6, 6, 6, 6, 6,
                           6, 6, 6, 5, 5, 5, 2, 6, 6, 4, 4, 4, 4, 4, 4, 8, 6, 6, 4, 4, 4, 4};
std::string DataBlock() {
    std::string d;
    for (int i = 0; i < 47; ++i) {
        char f[12];
        std::snprintf(f, sizeof f, "%0*d", kDataWidths[i], i + 1);
        d += f;
    }
    return d;
}
std::vector<StoreExpect> DataCells() {
    std::vector<StoreExpect> all;
    for (int i = 0; i < 47; ++i) {
        auto one = WordDwordFloat(10 + i, i + 1);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

TEST(SatecRpt091, AsciiReads) {
    const std::string data = "21 30 30 36 30 31 30 7D 0D 0A";
    ASSERT_EQ(DataBlock().size(), 237u);
    const Case cases[] = {
        {.name = "DATA of station 1, in pieces",
         .call = Read("DATA"),
         .exchanges = {{data, {Answer(1, "0", DataBlock()).substr(0, 9), Answer(1, "0", DataBlock()).substr(9)}}},
         .stores = DataCells(),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"ALARMS is no ALARM: DATA", Read("ALARMS"), {{data, {Answer(1, "0", DataBlock())}}}, PROTOCOL_OK, DataCells()},
        {"a DATA block one character short: refused, nothing stored", Read("DATA"),
         {{data, {Answer(1, "0", DataBlock().substr(1))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Recv Size = 246, Need Size = 247"},
        {"REGISTER reads RELAY, the count cut to the area", Read("REGISTER", 1, 5),
         {{Ascii(1, "X840101"), {Answer(1, "X", "01" "1234")}}}, PROTOCOL_OK, Cells(10, {0x1234})},
        {"DIRECT: at most 30, 8-digit values", Read("direct", 0x10, 100),
         {{Ascii(1, "A00101E"), {Answer(1, "A", "01" "0100000200000003")}}}, PROTOCOL_OK,
         Cells(10, {16777218, 3})},
        {"DIRECT: no more values stored than asked for", Read("DIRECT", 0x10, 1),
         {{Ascii(1, "A001001"), {Answer(1, "A", "01" "0100000200000003")}}}, PROTOCOL_OK, Cells(10, {16777218})},
        {"VARIABL: at most 61, bytes", Read("VARIABL", 0, 100), {{Ascii(1, "X00003D"), {Answer(1, "X", "01" "0AFF")}}},
         PROTOCOL_OK, Cells(10, {10, 255})},
        {"setup1 reads SETUP: the code of start mod 11", Read("setup1", 12),
         {{Ascii(1, "1U14"), {Answer(1, "1", "U140000012345")}}}, PROTOCOL_OK, Cells(10, {12345})},
        {"STATUS: one byte at offset 15", Read("STATUS"), {{Ascii(1, "3"), {Answer(1, "3", "xxxxxxxx7F")}}},
         PROTOCOL_OK, Cells(10, {0x7F})},
        {"PULSE of channel 2", Read("PULSE", 2), {{Ascii(1, "G02"), {Answer(1, "G", "0203ABCD")}}}, PROTOCOL_OK,
         Cells(10, {2, 3, 0xABCD})},
        {"RTC", Read("RTC"), {{Ascii(1, "S"), {Answer(1, "S", "07565021011002")}}}, PROTOCOL_OK,
         Cells(10, {7, 56, 50, 21, 1, 10, 2})},
        {"the meter in program mode", Read("RTC"), {{Ascii(1, "S"), {Answer(1, "S", "XK0")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "The Instrument is in Program Mode."},
        {"an unknown meter error", Read("RTC"), {{Ascii(1, "S"), {Answer(1, "S", "XZ0")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown error Message. Error Code = X, Z"},
        {"another station", Read("RTC", 0, 1, 12), {{Ascii(12, "S"), {Answer(13, "S", "07565021011002")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv Satec Address Error. Read Addr = 0D, Want Addr = 0C."},
        {"a bad check character", Read("VER"), {{Ascii(1, "9"), {"21 30 30 39 30 31 39 31 32 33 40 0D 0A"}}},
         PROTOCOL_DRIVER_ERROR, {}, "CRC Code Error. recv Code = @(64), CRC = ](93)."},
        {"no CR LF", Read("VER"), {{Ascii(1, "9"), {"21 30 30 39 30 31 39 31 32 33 79 0D 0D"}}}, PROTOCOL_CODE_BAD, {}},
        {"a bad start", Read("VER"), {{Ascii(1, "9"), {"3F 30 30 35 30 31 39 79 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Start Code Error. Code = 3F."},
        {"silence", Read("VER"), {{Ascii(1, "9")}}, PROTOCOL_TIMEOUT, {}},
        {"station 100 has no field: refused unsent", Read("VER", 0, 1, 100), {}, PROTOCOL_BAD_STATION, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SatecRpt091, ModbusReads) {
    const Case cases[] = {
        {.name = "DATA, two registers in pieces",
         .call = Read("DATA", 0, 2),
         .exchanges = {{WithCrc("01 03 01 00 00 02"), {"01 03 04 00", WithCrc("01 03 04 00 0A FF FF").substr(12)}}},
         .stores = Values(DATA_TYPE_WORD, 10, {10, 0xFFFF}),
         .option = "1",
         .results = {2, 2, 1}},
        {"an exception at its fifth byte", Read("DATA", 0, 2), {{WithCrc("01 03 01 00 00 02"), {"01 83 02 C0 F1"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(02h) - Illegal data address", "1"},
        {"a bad CRC", Read("DATA", 0, 1), {{WithCrc("01 03 01 00 00 01"), {"01 03 02 00 0A 00 00"}}},
         PROTOCOL_DRIVER_ERROR, {}, "CRC Code Error. recv Code = 0000, CRC = 4338.", "1"},
        {"another station", Read("DATA", 0, 1), {{WithCrc("01 03 01 00 00 01"), {WithCrc("02 03 02 00 0A")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv Satec Address Error. Read Addr = 02, Want Addr = 01.", "1"},
        {"RELAY cut to its area", Read("RELAY", 1, 5), {{WithCrc("01 03 0C AD 00 01"), {WithCrc("01 03 02 00 07")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {7}), "", "1"},
        {"DIRECT 200 is sent as it stands", Read("DIRECT", 0, 200), {{WithCrc("01 03 00 00 00 C8")}}, PROTOCOL_TIMEOUT,
         {}, "", "1"},
        {"DIRECT 600: a reply past the receive area is refused unsent", Read("DIRECT", 0, 600), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 600, Limit = 509", "1"},
        {"\"2\" is ASCII framing", Read("VER"), {{Ascii(1, "9"), {Answer(1, "9", "123")}}}, PROTOCOL_OK,
         Cells(10, {123}), "", "2"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SatecRpt091, Writes) {
    const std::string ok = Answer(1, "2", "");
    const char* kCommands = "Write Command Error. Command = ALARM, ASR, CLEAR, COMM, DEFINE, \nDI, DIRECT, MAP, OPTION, "
                            "PULSE, RELAY, RESET, RTC, SETUP, VARIABLE.";
    const char* kSetup = "Basic Setup Address Error. address = 0 ~ 10. \n(0 = W40, 1 = U14, 2 = I17, 3 = D11, "
                         "4 = F47, 5 = C12, 6 = S41, 7 = R42, 8 ~ 10 = Q51 ~ 53";
    const char* kClear = "Reset Function Error. address = 1 or 2. Function 1 = Enegry, 2 = Maximum Demands.";
    const Case cases[] = {
        {"SETUP 1 with one decimal", WriteWord(1, 1, 12.5, "SETUP"), {{Ascii(1, "2U1400000012.5"), {ok}}},
         PROTOCOL_OK, {}},
        {"SETUP 2 in six digits", WriteWord(1, 2, 1234567, "setup"), {{Ascii(1, "2I170000234567"), {ok}}},
         PROTOCOL_OK, {}},
        {"SETUP 0010h is Q53", WriteWord(1, 0x10, 7, "SETUP"), {{Ascii(1, "2Q530000000007"), {ok}}}, PROTOCOL_OK, {}},
        {"SETUP 0011h is refused unsent", WriteWord(1, 0x11, 7, "SETUP"), {}, PROTOCOL_DRIVER_ERROR, {}, kSetup},
        {"SETUP 1 past six characters is refused unsent", WriteWord(1, 1, 12345.5, "SETUP"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}},
        {"SETUP 1 of 1e19 is refused unsent", WriteWord(1, 1, 1e19, "SETUP"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Setup Value = 9223372036854775807, Limit = 9999"},
        {"SETUP 1 NaN is refused unsent", WriteWord(1, 1, std::nan(""), "SETUP"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"DIRECT +inf is refused unsent", WriteWord(1, 0x12AB, HUGE_VAL, "DIRECT"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"CLEAR 2", WriteWord(1, 2, 0, "CLEAR"), {{Ascii(1, "42"), {ok}}}, PROTOCOL_OK, {}},
        {"CLEAR 0", WriteWord(1, 0, 0, "CLEAR"), {}, PROTOCOL_DRIVER_ERROR, {}, kClear},
        {"CLEAR 3", WriteWord(1, 3, 0, "CLEAR"), {}, PROTOCOL_DRIVER_ERROR, {}, kClear},
        {"RESET is not answered", WriteWord(1, 0, 0, "RESET"), {{Ascii(1, "8")}}, PROTOCOL_OK, {}},
        {"DIRECT: the address as passed", WriteWord(1, 0x12AB, 0x10203, "DIRECT"), {{Ascii(1, "a12AB00010203"), {ok}}},
         PROTOCOL_OK, {}},
        {"RELAYS is RELAY", WriteBit(1, 1, 1, "RELAYS"), {{Ascii(1, "x8401010001"), {ok}}}, PROTOCOL_OK, {}},
        {"relay in lower case", WriteWord(1, 0, 0, "relay"), {{Ascii(1, "x8400010000"), {ok}}}, PROTOCOL_OK, {}},
        {"ALARM2 is refused", WriteWord(1, 0, 0, "ALARM2"), {}, PROTOCOL_DRIVER_ERROR, {}, kCommands},
        {"VARIABLE with Extra2 2: eight digits", WriteWord(1, 0x20, 0x1234, "VARIABLE", 2),
         {{Ascii(1, "x00200100001234"), {ok}}}, PROTOCOL_OK, {}},
        {"VARIABLE with Extra2 0: two digits", WriteWord(1, 0x20, 0x1234, "VARIABLE", 0),
         {{Ascii(1, "x00200134"), {ok}}}, PROTOCOL_OK, {}},
        {"PULSE: channel and Extra2", WriteWord(1, 3, 0x1234, "PULSE", 5), {{Ascii(1, "g03051234"), {ok}}}, PROTOCOL_OK,
         {}},
        {"the meter refuses", WriteWord(1, 3, 1, "DI"), {{Ascii(1, "d0301"), {Answer(1, "d", "XP0")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Invalud Data Address or Data Value, or Data is Not Available."},
        {"no answer", WriteWord(1, 3, 1, "DI"), {{Ascii(1, "d0301")}}, PROTOCOL_TIMEOUT, {}},
        {"Modbus RTC 0012h: the value to 4352 + 12", WriteWord(1, 0x12, 99, "RTC"),
         {{WithCrc("01 06 11 0C 00 63"), {WithCrc("01 06 11 0C 00 63")}}}, PROTOCOL_OK, {}, "", "1"},
        {"Modbus: a digit A-F is refused unsent", WriteWord(1, 0x1A, 99, "RTC"), {}, PROTOCOL_BAD_ADDRESS, {}, "", "1"},
        {"Modbus RTC 65536, the whole address, is past the registers: refused unsent", WriteWord(1, 0x65536, 99, "RTC"),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Write Register = 69888, Limit = 65535", "1"},
        {"Modbus RESET", WriteWord(1, 0, 0, "RESET"), {{WithCrc("01 06 0A 00 00 00")}}, PROTOCOL_OK, {}, "", "1"},
        {"Modbus RESET -inf is refused unsent", WriteWord(1, 0, -HUGE_VAL, "RESET"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number.", "1"},
        {"Modbus exception", WriteWord(1, 1, 5, "CLEAR"), {{WithCrc("01 06 0D 4D 00 05"), {"01 86 03 02 61"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(03h) - Illegal data value", "1"},
        {"Modbus answer with a bad CRC", WriteWord(1, 1, 5, "CLEAR"),
         {{WithCrc("01 06 0D 4D 00 05"), {"01 06 0D 4D 00 05 00 00"}}}, PROTOCOL_DRIVER_ERROR, {}, "", "1"},
        {"an unknown command", WriteWord(1, 0, 0, "STOP"), {}, PROTOCOL_DRIVER_ERROR, {}, kCommands},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SatecRpt091, ClockAndMethodList) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({.year = 2010, .month = 1, .day = 24, .hour = 5, .minute = 56, .second = 7, .dayOfWeek = 0});
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("RTC").Start(0x1F, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SATEC RPT091");
    EXPECT_EQ(driver.MinorVersion(), 7);
    ScriptExchanges(port, {{Ascii(1, "T07560524011001"), {Answer(1, "T", "")}}});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "RTC"), PROTOCOL_OK);

    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    ASSERT_EQ(draw.Calls().size(), 6u);
    EXPECT_EQ(draw.Calls()[0].text, "station,           type,      address,   buf address,   read size (SATEC RPT091)");
    EXPECT_EQ(draw.Calls()[0].kind, RecordingDraw::Call::DrawText);
    EXPECT_EQ(draw.Calls()[0].format, VL_DT_LEFT);
    // The row: station, type, start address written in hexadecimal, buffer address, read size.
    const char* row[] = {"  3", "RTC", " 1Fh", " 10", "  4"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(draw.Calls()[1 + i].text, row[i]);
        EXPECT_EQ(draw.Calls()[1 + i].x, 10 * 9 * i);
    }
}

// The Modbus framing against a Modbus server no one here wrote.
TEST(SatecRpt091Live, ModbusAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Rtu(1);
    ASSERT_TRUE(server->Ok()) << server->Error();
    KitPort port;
    const int data = port.AddMethod(Method().Station(1).Type("DATA").Start(2).Size(3).Buffer(0));
    const int map = port.AddMethod(Method().Station(1).Type("MAP").Start(115).Size(9).Buffer(10));
    vl::modbustest::LiveDriver driver(kPlugin, port, server->MasterFd(), "1");
    ASSERT_TRUE(driver.Bound());
    server->SetHolding(256 + 2, 1010);
    server->SetHolding(256 + 4, 1212);
    server->SetHolding(120 + 115, 77);
    server->SetHolding(120 + 119, 99);
    server->SetHolding(120 + 120, 55);
    EXPECT_EQ(driver.Read(data), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 1010);
    EXPECT_EQ(port.Word(2), 1212);
    EXPECT_EQ(driver.Read(map), PROTOCOL_OK);  // cut to the five registers left of the area
    EXPECT_EQ(port.Word(10), 77);
    EXPECT_EQ(port.Word(14), 99);
    EXPECT_EQ(port.Word(15), 0);
    EXPECT_EQ(driver.WriteWord(1, 0x0123, 4321, "DIRECT"), PROTOCOL_OK);
    EXPECT_EQ(server->Holding(123), 4321);
}

}  // namespace
