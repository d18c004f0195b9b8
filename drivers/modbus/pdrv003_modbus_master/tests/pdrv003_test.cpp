// MODBUS2 (pdrv003): frame tables through the driver test kit, and reads and writes against
// libmodbus over loopback TCP and a pseudo-terminal.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"
#include "drivers/modbus/tests/support/panel_time.h"
#include "drivers/modbus/tests/support/libmodbus_server.h"
#include "drivers/modbus/tests/support/live_driver.h"
#include "drivers/modbus/tests/support/method_rows.h"
#include "drivers/modbus/tests/support/value_bytes.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace vl::modbustest;

const char* kPlugin = "pdrv003";

TEST(Pdrv003, LoadsAsTheNewestGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MODBUS2");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    ASSERT_EQ(draw.Calls().size(), 1u);
    EXPECT_EQ(draw.Calls()[0].text, "station,  type,  address,  buf address,  read size (MODBUS2)");
}

// The row of a method: station "%3d", type text, start address ("%3Xh" when written in hex),
// buffer address and read size, at 2, 8, 14, 22 and 32 units.
TEST(Pdrv003, MethodRow) {
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(3, "3").Type("3D").Start(0x1F, true).Buffer(10).Size(4)),
              (std::vector<RowCell>{{"  3", 2 * u},
                                    {"3D", 8 * u},
                                    {" 1Fh", 14 * u},
                                    {" 10", 22 * u},
                                    {"  4", 32 * u}}));
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(3, "3").Type("3").Start(100).Buffer(10).Size(4))[2],
              (RowCell{"100", 14 * u}));
}

TEST(Pdrv003, ReadTable) {
    const std::string data20 = Registers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const Case cases[] = {
        {.name = "registers, RTU",
         .call = Method().Station(1).Type("3").Start(0).Size(10).Buffer(100),
         .exchanges = {{"01 03 00 00 00 0A C5 CD", {WithCrc("01 03 14 " + data20)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         .lineEnds = "SR"},
        {"reply in pieces", Method().Station(1).Type("4").Start(7).Size(2).Buffer(5), {{WithCrc("01 04 00 07 00 02"),
         {"01 04", "04 12 34", WithCrc("01 04 04 12 34 FF FE").substr(15)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 5, {4660, 65534})},
        {"32-bit low word first", Method().Station(1).Type("3D").Size(1).Buffer(0).Data(DATA_TYPE_INT64),
         {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 04 00 01 FF FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {-65535})},
        {"32-bit high word first", Method().Station(1).Type("3d").Size(1).Buffer(0).Data(DATA_TYPE_INT64),
         {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 04 00 01 FF FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {131071})},
        {"32-bit, one register per value", Method().Station(1).Type("3D").Size(5).Buffer(0).Data(DATA_TYPE_INT64),
         {{WithCrc("01 03 00 00 00 05"), {WithCrc("01 03 14 " + DistinctWords32Data(5, Order32::LowWordFirst))}}},
         PROTOCOL_OK, DistinctWords32Stores(DATA_TYPE_INT64, 0, 5), "", "1,65280,0,0,1"},
        {"coils, 16 per value", Method().Station(1).Type("1X").Size(2).Buffer(0), {{WithCrc("01 01 00 00 00 20"),
         {WithCrc("01 01 04 05 80 01 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x8005, 1})},
        {"coils packed", Method().Station(1).Type("1Xb").Size(20).Buffer(0), {{WithCrc("01 01 00 00 00 14"),
         {WithCrc("01 01 03 05 80 0F")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x8005, 0x0F})},
        {"unknown letter reads registers", Method().Station(1).Type("3q").Size(1).Buffer(3),
         {{WithCrc("01 03 00 00 00 01"), {WithCrc("01 03 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 3, {42})},
        {"float into DOUBLE memory", Method().Station(1).Type("3F").Size(1).Buffer(0).Data(DATA_TYPE_DOUBLE),
         {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 04 00 00 3F 80")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DOUBLE, 0, {1.0})},
        {"double into DOUBLE memory", Method().Station(1).Type("3U").Size(1).Buffer(0).Data(DATA_TYPE_DOUBLE),
         {{WithCrc("01 03 00 00 00 04"), {WithCrc("01 03 08 00 00 00 00 00 00 3F F8")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DOUBLE, 0, {1.5})},
        {"double into WORD memory", Method().Station(1).Type("3u").Size(1).Buffer(0),
         {{WithCrc("01 03 00 00 00 04"), {WithCrc("01 03 08 40 59 00 00 00 00 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {100})},
        {"sixteen ASCII digits", Method().Station(1).Type("3s").Size(1).Buffer(0), {{WithCrc("01 03 00 00 00 08"),
         {WithCrc("01 03 10 " + Repeat(0x30, 14) + " 34 32")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"exception", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"), {"01 83 02 C0 F1"}}},
         2007, {}, "Modbus return Error Code(02h) - Illegal data address"},
        {"exception of an unknown code", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("01 83 0B")}}}, 2007, {},
         "Modbus return Error Code(0Bh) - New Error : See Exception codes of modbus manual."},
        {"cut off after three bytes", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"01 03 02"}}}, PROTOCOL_TIMEOUT, {}},
        {"silence", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01")}}, PROTOCOL_TIMEOUT, {}},
        {"wrong station", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("02 03 02 00 2A")}}}, 2007, {}, "Received Station (ID) Error. Recv Station = 02, Need Station = 01"},
        {"wrong CRC", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"), {"01 03 02 00 2A 00 00"}}},
         2007, {}, "Received CRC Error. Recv CRC = 0000, Need CRC = 9B39"},
        {"wrong CRC with the check off", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"01 03 02 00 2A 00 00"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42}), "", "0"},
        {"short reply", Method().Station(1).Type("3").Size(10), {{WithCrc("01 03 00 00 00 0A"),
         {WithCrc("01 03 10 " + Repeat(0, 16))}}}, 2007, {},
         "Received Read Size Mismatched. Recv Packet Size = 15, Need Packet Size = 19"},
        {"short reply accepted as code bad", Method().Station(1).Type("3").Size(10), {{WithCrc("01 03 00 00 00 0A"),
         {WithCrc("01 03 10 " + Repeat(0, 16))}}}, PROTOCOL_CODE_BAD, {}, "", "1,65280,0,0,0,0,1000,1"},
        {"TCP", Method().Station(1).Type("3").Size(2).Buffer(9), {{"00 01 00 00 00 06 01 03 00 00 00 02",
         {"00 01 00 00 00 07 01 03 04 00 07 00 08"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 9, {7, 8}), "", "0,65280,1"},
        {"TCP transaction mismatch", Method().Station(1).Type("3").Size(1), {{"00 01 00 00 00 06 01 03 00 00 00 01",
         {"00 00 00 00 00 05 01 03 02 00 07"}}}, 2007, {}, "Received Tns Error. Recv Tns = 0000, Need Tns = 0001",
         "0,65280,1"},
        {"TCP protocol identifier", Method().Station(1).Type("3").Size(1), {{"00 01 00 00 00 06 01 03 00 00 00 01",
         {"00 01 00 01 00 05 01 03 02 00 07"}}}, 2007, {},
         "Received IP Protocol Type Error. Recv Protocol = 0001, Need Protocol = 0000", "0,65280,1"},
        {"TCP exception", Method().Station(1).Type("3").Size(1), {{"00 01 00 00 00 06 01 03 00 00 00 01",
         {"00 01 00 00 00 03 01 83 01"}}}, 2007, {}, "Modbus return Error Code(01h) - Illegal function", "0,65280,1"},
        {"TCP: a late nine-byte frame of an earlier transaction that looks like an exception is no exception",
         Method().Station(1).Type("3").Size(1),
         {{"00 01 00 00 00 06 01 03 00 00 00 01", {"00 00 00 00 00 03 01 83 07"}}}, 2007, {},
         "Received Tns Error. Recv Tns = 0000, Need Tns = 0001", "0,65280,1"},
        {"TCP header announcing more than the receive area", Method().Station(1).Type("3").Size(1),
         {{"00 01 00 00 00 06 01 03 00 00 00 01", {"00 01 00 00 04 00 " + Repeat(0, 1018)}}}, PROTOCOL_SIZE_TOO_BIG, {},
         "", "0,65280,1"},
        {"TCP length field below 3 waits for one byte more", Method().Station(1).Type("3").Size(1),
         {{"00 01 00 00 00 06 01 03 00 00 00 01", {"00 01 00 00 00 02 01 03"}}}, PROTOCOL_TIMEOUT, {}, "", "0,65280,1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv003, TransRecordFillsSixtyFiveValuesInThreeMemories) {
    RunCase(kPlugin, {"trans", Method().Station(1).Type("trans").Size(1).Buffer(50), {{WithCrc("01 41 00 00"),
                          {WithCrc("01 41 " + TransRecordData())}}}, PROTOCOL_OK, TransRecordStores(50, false)});
}

TEST(Pdrv003, RefusesReadsItsFieldsCannotCarry) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int far = port.AddMethod(Method().Station(1).Type("3").Start(70000).Size(1));
    int many = port.AddMethod(Method().Station(1).Type("1X").Start(0).Size(5000));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.ReadStep(far), PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(driver.ErrorText(), "Read Address Error. Address = 70000, Need 0 ~ 65535");
    EXPECT_EQ(driver.ReadStep(many), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver.ErrorText(), "Request Too Long. Read Quantity = 80000, Limit = 65535");
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(Pdrv003, TransactionNumberCountsEveryTcpRequest) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Method().Station(1).Type("3").Size(10));
    BindOptions options;
    options.optionText = "1,65280,1";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex("00 01 00 00 00 06 01 03 00 00 00 0A"), std::vector<Bytes>{});
    port.Device().Expect(Hex("00 02 00 00 00 06 01 05 00 01 FF 00"), std::vector<Bytes>{});
    port.Device().Expect(Hex("00 03 00 00 00 06 01 03 00 00 00 0A"), std::vector<Bytes>{});
    port.Device().Expect(Hex("00 04 00 00 00 06 01 03 00 00 00 0A"),
                         {Hex("00 03 00 00 00 17 01 03 14 " + Repeat(0, 20))});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_EQ(driver.WriteBit(1, 1, 1), PROTOCOL_TIMEOUT);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_EQ(driver.Read(m).back(), 2007);
    EXPECT_EQ(driver.ErrorText(), "Received Tns Error. Recv Tns = 0003, Need Tns = 0004");
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

TEST(Pdrv003, WriteTable) {
    const std::string echo16 = WithCrc("02 10 00 64 00 02");
    const Case cases[] = {
        {"coil on", WriteBit(1, 0x10, 1), {{"01 05 00 0A FF 00 AC 38", {"01 05 00 0A FF 00 AC 38"}}}, PROTOCOL_OK},
        {"coil off", WriteBit(1, 0x10, 0), {{WithCrc("01 05 00 0A 00 00"), {WithCrc("01 05 00 0A 00 00")}}},
         PROTOCOL_OK},
        {"coil ON word from the options", WriteBit(1, 0x10, 1), {{WithCrc("01 05 00 0A 00 01"),
         {WithCrc("01 05 00 0A 00 01")}}}, PROTOCOL_OK, {}, "", "1,1"},
        {"an empty coil ON field is 0", WriteBit(1, 0x10, 1), {{WithCrc("01 05 00 0A 00 00"),
         {WithCrc("01 05 00 0A 00 00")}}}, PROTOCOL_OK, {}, "", "1,,0"},
        {"float, C D A B", WriteWord(2, 0x100, 1.5, "16F"), {{"02 10 00 64 00 02 04 00 00 3F C0 EA 90", {echo16}}},
         PROTOCOL_OK},
        {"float echo in pieces", WriteWord(2, 0x100, 1.5, "16F"), {{"02 10 00 64 00 02 04 00 00 3F C0 EA 90",
         {"02 10", "00 64", echo16.substr(12)}}}, PROTOCOL_OK},
        {"64-bit integer", WriteWord(1, 0x100, 1, "16lD"),
         {{WithCrc("01 10 00 64 00 04 08 00 01 00 00 00 00 00 00"), {WithCrc("01 10 00 64 00 04")}}}, PROTOCOL_OK},
        {"single register keeps the low 16 bits", WriteWord(1, 0x10, 0x12345, "6"), {{WithCrc("01 06 00 0A 23 45"),
         {WithCrc("01 06 00 0A 23 45")}}}, PROTOCOL_OK},
        {"TCP echo", WriteWord(1, 0x10, 7), {{"00 01 00 00 00 06 01 06 00 0A 00 07",
         {"00 01 00 00 00 06 01 06 00 0A 00 07"}}}, PROTOCOL_OK, {}, "", "0,65280,1"},
        {"TCP echo of 10h", WriteWord(1, 0x10, 7, "16"), {{"00 01 00 00 00 09 01 10 00 0A 00 01 02 00 07",
         {"00 01 00 00 00 06 01 10 00 0A 00 01"}}}, PROTOCOL_OK, {}, "", "0,65280,1"},
        {"TCP echo with another transaction", WriteWord(1, 0x10, 7), {{"00 01 00 00 00 06 01 06 00 0A 00 07",
         {"00 09 00 00 00 06 01 06 00 0A 00 07"}}}, 2007, {}, "Received Tns Error. Recv Tns = 0009, Need Tns = 0001",
         "0,65280,1"},
        {"TCP: an exception-shaped frame of another transaction is no exception", WriteWord(1, 0x10, 7),
         {{"00 01 00 00 00 06 01 06 00 0A 00 07", {"00 09 00 00 00 03 01 86 07"}}}, 2007, {},
         "Received Tns Error. Recv Tns = 0009, Need Tns = 0001", "0,65280,1"},
        {"exception", WriteWord(1, 0x10, 7), {{WithCrc("01 06 00 0A 00 07"), {WithCrc("01 86 03")}}}, 2007, {},
         "Modbus return Error Code(03h) - Illegal data value"},
        {"no answer", WriteBit(1, 0x10, 1), {{"01 05 00 0A FF 00 AC 38"}}, PROTOCOL_TIMEOUT},
        {"echo with a bad CRC", WriteWord(1, 0x10, 7), {{WithCrc("01 06 00 0A 00 07"), {"01 06 00 0A 00 07 00 00"}}},
         2007},
        {"address with a hexadecimal letter", WriteWord(1, 0xAB, 7), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 00AB is not a decimal register number."},
        {"address past 65535", WriteWord(1, 0x99999, 7), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 99999, Need 0 ~ 65535"},
        {"text of more than sixteen digits", WriteWord(1, 0x10, 1e17, "16s"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Text Value Length = 18, Limit = 16"},
        // The layout letter lays the value whatever the function: 05h and 06h carry all its bytes
        // with no count, as devices with 32-bit registers take them, and the MBAP length counts
        // them. A standard device answers with an exception, which the write reports.
        {"a float with no function digits goes as 06h with its four bytes", WriteWord(1, 0x77, 4077, "f"),
         {{"00 01 00 00 00 08 01 06 00 4D 45 7E D0 00", {"00 01 00 00 00 06 01 06 00 4D 45 7E"}}}, PROTOCOL_OK, {},
         "", "0,65280,1"},
        {"a standard device's exception to it is reported", WriteWord(1, 0x77, 4077, "f"),
         {{"00 01 00 00 00 08 01 06 00 4D 45 7E D0 00", {"00 01 00 00 00 03 01 86 03"}}}, 2007, {},
         "Modbus return Error Code(03h) - Illegal data value", "0,65280,1"},
        {"a 32-bit value with 05h, low word first", WriteWord(1, 0x10, 7, "5D"),
         {{WithCrc("01 05 00 0A 00 07 00 00"), {WithCrc("01 05 00 0A 00 07")}}}, PROTOCOL_OK},
        // A value that is no finite number has no integer and no digits for an integer layout.
        {"NaN for a register is refused unsent", WriteWord(1, 0x10, std::nan(""), "6"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity for a 32-bit integer is refused unsent", WriteWord(1, 0x10, HUGE_VAL, "16D"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"minus infinity for sixteen digits is refused unsent", WriteWord(1, 0x10, -HUGE_VAL, "16s"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A 06h float answered by an exception takes its transaction number, and the next request goes
// out and is answered in step.
TEST(Pdrv003, AnExceptionTo06hFloatLeavesTheTransactionsInStep) {
    plat::ScopedFakeClock clock;
    KitPort port;
    BindOptions options;
    options.optionText = "0,65280,1";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex("00 01 00 00 00 08 01 06 00 4D 45 7E D0 00"), {Hex("00 01 00 00 00 03 01 86 03")});
    port.Device().Expect(Hex("00 02 00 00 00 0B 01 10 00 4D 00 02 04 45 7E D0 00"),
                         {Hex("00 02 00 00 00 06 01 10 00 4D 00 02")});
    EXPECT_EQ(driver.WriteWord(1, 0x77, 4077, "f"), 2007);
    EXPECT_EQ(driver.WriteWord(1, 0x77, 4077, "16f"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

TEST(Pdrv003, LocalTimeWriteIsCompleteAfterEightBytes) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(vl::modbustest::PanelTime());
    for (const char* option : {"", "0,65280,1"}) {
        KitPort port;
        BindOptions options;
        options.optionText = option;
        DriverUnderTest driver(kPlugin, port, options);
        ASSERT_TRUE(driver.Bound());
        std::string pdu = "01 10 00 64 00 06 0C " + Registers({24, 5, 17, 13, 45, 30});
        bool tcp = *option != '\0';
        std::string request = tcp ? "00 01 00 00 00 13 " + pdu : WithCrc(pdu);
        // An eight-byte answer completes the write in both framings.
        port.Device().Expect(Hex(request), {Hex(tcp ? "00 01 00 00 00 06 01 10" : WithCrc("01 10 00 64 00 06"))});
        EXPECT_EQ(driver.WriteWord(1, 0x100, 0, "16H_TIME"), PROTOCOL_OK) << option;
        EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
    }
}

// A 10h block write and the device's echo of its first six bytes.
std::vector<Exchange> Echoed(const std::string& request) {
    Bytes head = Hex(request);
    head.resize(6);
    return {{request, {WithCrc(ToHex(head))}}};
}

TEST(Pdrv003, BlockWriteTable) {
    const Case cases[] = {
        {"ushorts", WriteBlock(1, 0x300, {1, 0, 2, 0, 3, 0}, BLOCK_WRITE_USHORT, "16"),
         Echoed("01 10 01 2C 00 03 06 00 01 00 02 00 03 FF 28"), PROTOCOL_OK},
        {"floats high word first", WriteBlock(1, 0x10, {0, 0, 0xC0, 0x3F, 0, 0, 0x80, 0xBF}, BLOCK_WRITE_FLOAT, "16f"),
         Echoed(WithCrc("01 10 00 0A 00 04 08 3F C0 00 00 BF 80 00 00")), PROTOCOL_OK},
        {"uint as 64-bit words", WriteBlock(1, 0x10, {0x89, 0x67, 0x05, 0x00}, BLOCK_WRITE_UINT, "16lD"),
         Echoed(WithCrc("01 10 00 0A 00 04 08 67 89 00 05 00 00 00 00")), PROTOCOL_OK},
        {"the local-time letter carries each element as one register, and says so",
         WriteBlock(1, 0x10, {5, 0, 6, 1}, BLOCK_WRITE_USHORT, "16H_TIME"),
         Echoed(WithCrc("01 10 00 0A 00 02 04 00 05 01 06")), PROTOCOL_OK},
        {"bytes as coil words", WriteBlock(1, 0x10, {0, 5}, BLOCK_WRITE_BYTE, "16X"),
         Echoed(WithCrc("01 10 00 0A 00 02 04 00 00 FF 00")), PROTOCOL_OK},
        {"string arrays refused", WriteBlock(1, 0x10, {1, 2}, BLOCK_WRITE_STRING, "16"), {}, 2007, {},
         "Array Data Type Error. \nNeeded Data Type = byte, ushort, uint, ulong, float, double"},
        {"too short for one double", WriteBlock(1, 0x10, {1, 2, 3, 4, 5, 6, 7}, BLOCK_WRITE_DOUBLE, "16"), {}, 2007,
         {}, "Write Block Data Input Error. Please Input Setting Data."},
        {"text type refused", WriteBlock(1, 0x10, {1, 0}, BLOCK_WRITE_USHORT, "16s"), {}, 2007, {},
         "Write Block Does Not Support String( s ) Command. Please Input Another Command."},
        {"first 250 bytes", WriteBlock(1, 0x10, Bytes(300, 7), BLOCK_WRITE_BYTE, "16B"),
         Echoed(WithCrc("01 10 00 0A 00 FA FA " + Repeat(7, 250))), PROTOCOL_OK},
        {"more registers than the count byte carries", WriteBlock(1, 0x10, Bytes(130 * 4), BLOCK_WRITE_FLOAT, "16F"),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Register Count = 260, Limit = 255"},
        {"address with a hexadecimal letter", WriteBlock(1, 0x1F, {1, 0}, BLOCK_WRITE_USHORT, "16"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Address Error. Address = 001F is not a decimal register number."},
        {"a block of two registers with 06h goes in one request, no counts",
         WriteBlock(1, 0x10, {1, 0, 2, 0}, BLOCK_WRITE_USHORT, "6"),
         {{WithCrc("01 06 00 0A 00 01 00 02"), {WithCrc("01 06 00 0A 00 01")}}}, PROTOCOL_OK},
        {"a block of one register still goes as 06h", WriteBlock(1, 0x10, {1, 0}, BLOCK_WRITE_USHORT, "6"),
         {{WithCrc("01 06 00 0A 00 01"), {WithCrc("01 06 00 0A 00 01")}}}, PROTOCOL_OK},
        {"raw address past 65535", WriteBlock(1, 0x10000, {1, 0}, BLOCK_WRITE_USHORT, "16"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Address Error. Address = 65536, Need 0 ~ 65535",
         "1,65280,0,0,0,0,1000,0,0,1"},
        // An element that is no finite number keeps the whole block back.
        {"a NaN double for registers is refused unsent",
         WriteBlock(1, 0x10, Hex("00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 F8 7F"), BLOCK_WRITE_DOUBLE, "16"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"an infinite float has no low 16 bits for the coil test", WriteBlock(1, 0x10, Hex("00 00 80 7F"),
         BLOCK_WRITE_FLOAT, "16X"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

class Pdrv003Queued : public ::testing::Test {
protected:
    void SetUp() override {
        BindOptions options;
        options.optionText = "1,65280,0,0,0,1,500";
        driver = std::make_unique<DriverUnderTest>(kPlugin, port, options);
        ASSERT_TRUE(driver->Bound());
    }
    void Queue(std::initializer_list<double> values, const char* extra1 = "16") {
        for (double v : values) ASSERT_EQ(driver->WriteWord(1, 0x200, v, extra1, 1), PROTOCOL_WRITE_CONSUMED);
    }
    plat::ScopedFakeClock clock;
    KitPort port;
    std::unique_ptr<DriverUnderTest> driver;
};

TEST_F(Pdrv003Queued, SendsTheListInOneRequestAndVerifiesIt) {
    Queue({10, 20, 30});
    port.Device().Expect(Hex(WithCrc("01 10 00 C8 00 03 06 " + Registers({10, 20, 30}))),
                         {Hex(WithCrc("01 10 00 C8 00 03"))});
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16", 2), PROTOCOL_OK);
    port.Device().Expect(Hex(WithCrc("01 03 00 C8 00 03")), {Hex(WithCrc("01 03 06 " + Registers({10, 20, 30})))});
    port.ClearLogs();
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "3", 4), PROTOCOL_WRITE_CONSUMED);
    ExpectStores(port, {{DATA_TYPE_WORD, 500, 2, {}}, {DATA_TYPE_WORD, 500, 1, {}}}, "verified");
    // The list stays: a difference now empties it and reports 0.
    port.Device().Expect(Hex(WithCrc("01 03 00 C8 00 03")), {Hex(WithCrc("01 03 06 " + Registers({10, 21, 30})))});
    port.ClearLogs();
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "3", 4), 2007);
    EXPECT_EQ(driver->ErrorText(), "Multi Write Data Check Error.");
    ExpectStores(port, {{DATA_TYPE_WORD, 500, 2, {}}, {DATA_TYPE_WORD, 500, 0, {}}}, "differs");
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16", 2), 2007);
    EXPECT_EQ(driver->ErrorText(), "저장된 쓰기 자료가 하나도 없습니다.");
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

// Appending and emptying name no register: an address with a digit A-F, or past 65535, is no
// reason to refuse them; the send takes the register from its own address.
TEST_F(Pdrv003Queued, AppendAndEmptyTakeNoAddress) {
    EXPECT_EQ(driver->WriteWord(1, 0x1A, 10, "16", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver->WriteWord(1, 0x99999, 20, "16", 1), PROTOCOL_WRITE_CONSUMED);
    port.Device().Expect(Hex(WithCrc("01 10 00 C8 00 02 04 " + Registers({10, 20}))), {Hex(WithCrc("01 10 00 C8 00 02"))});
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16", 2), PROTOCOL_OK);
    EXPECT_EQ(driver->WriteWord(1, 0x1A, 0, "", 3), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver->WriteWord(1, 0x1A, 0, "16", 2), PROTOCOL_BAD_ADDRESS);  // the send names its register
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16", 2), 2007);                 // the list was emptied
    EXPECT_TRUE(port.Device().Done());
}

TEST_F(Pdrv003Queued, LowWordFirstListAndCapacity) {
    Queue({70000, 1});
    port.Device().Expect(Hex(WithCrc("01 10 00 C8 00 04 08 11 70 00 01 00 01 00 00")),
                         {Hex(WithCrc("01 10 00 C8 00 04"))});
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16D", 2), PROTOCOL_OK);
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "", 3), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "", 3), PROTOCOL_WRITE_CONSUMED);
    for (int i = 0; i < 125; ++i) ASSERT_EQ(driver->WriteWord(1, 0x200, i, "16", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16", 1), 2007);
    EXPECT_EQ(driver->ErrorText(), "저장할 수 있는 데이터 개수를 초과 하였습니다. (125)");
    // 125 floats need 250 registers and 500 bytes: refused, not sent with the byte count cut.
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16F", 2), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver->ErrorText(), "Request Too Long. Byte Count = 500, Limit = 255");
    EXPECT_EQ(port.Device().Writes().size(), 1u);
}

// A list whose values include one its integer layout cannot carry is kept back whole, and stays:
// the same list goes out as floats, NaN as its bits.
TEST_F(Pdrv003Queued, AValueThatIsNoNumberKeepsAnIntegerListBack) {
    Queue({10, std::nan("")});
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16", 2), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver->ErrorText(), "Write Value Error. Value = nan is not a finite number.");
    EXPECT_TRUE(port.Device().Writes().empty());
    port.Device().Expect(Hex(WithCrc("01 10 00 C8 00 04 08 41 20 00 00 7F C0 00 00")),
                         {Hex(WithCrc("01 10 00 C8 00 04"))});
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16f", 2), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

// Only 0Fh and 10h carry counts: a list sent with 06h is its values behind the address.
TEST_F(Pdrv003Queued, AListWith06hGoesInOneRequestWithoutCounts) {
    Queue({10, 20});
    port.Device().Expect(Hex(WithCrc("01 06 00 C8 00 0A 00 14")), {Hex(WithCrc("01 06 00 C8 00 0A"))});
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "6", 2), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

// A list generates no local time: the local-time letter carries each value as one register, and
// the request announces the registers and bytes it carries (not two registers and four bytes per
// value, which would leave the device waiting for bytes that never come).
TEST_F(Pdrv003Queued, LocalTimeLetterSendsEachValueAsOneRegister) {
    Queue({5, 6});
    port.Device().Expect(Hex(WithCrc("01 10 00 C8 00 02 04 00 05 00 06")), {Hex(WithCrc("01 10 00 C8 00 02"))});
    EXPECT_EQ(driver->WriteWord(1, 0x200, 0, "16H_TIME", 2), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

TEST(Pdrv003, OutOfRangeOptionsTakeTheirFallbacks) {
    plat::ScopedFakeClock clock;
    PortSizes sizes;
    sizes.words = 2000;
    KitPort port(-1, sizes);
    BindOptions options;
    options.optionText = "1,65280,0,0,0,1,12000,0,3000";  // status word 1000, pause 50 ms
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    ASSERT_EQ(driver.WriteWord(1, 0x10, 9, "16", 1), PROTOCOL_WRITE_CONSUMED);
    port.Device().Expect(Hex(WithCrc("01 10 00 0A 00 01 02 00 09")), {Hex(WithCrc("01 10 00 0A 00 01"))});
    uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(1, 0x10, 0, "16", 2), PROTOCOL_OK);
    EXPECT_GE(plat::TickCount() - before, 50u);
    port.Device().Expect(Hex(WithCrc("01 03 00 0A 00 01")), {Hex(WithCrc("01 03 02 00 09"))});
    EXPECT_EQ(driver.WriteWord(1, 0x10, 0, "3", 4), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(port.Word(1000), 1);
}

TEST(Pdrv003, EventRecordOfAnEmptyLog) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrc("01 03 27 10 00 0D")),
                         {Hex(WithCrc("01 03 1A " + Registers({77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})))});
    port.ClearLogs();
    EXPECT_EQ(driver.WriteBit(1, 0x300, 1, "xgipam_event"), PROTOCOL_OK);
    ExpectStores(port,
                 {{DATA_TYPE_WORD, 300, 2, {}}, {DATA_TYPE_DWORD, 300, 2, {}}, {DATA_TYPE_WORD, 300, 0, {}},
                  {DATA_TYPE_DWORD, 300, 0, {}}, {DATA_TYPE_WORD, 301, 77, {}}, {DATA_TYPE_DWORD, 301, 77, {}}},
                 "empty log");
    EXPECT_EQ(port.Device().Writes().size(), 1u);
}

// A device with an event of two items: the header (register 10000 = 9, 10005 = 1805h, 10006 =
// 2005h, 10007 = 2345h, 10012 = 2), the acknowledge of those four registers, and the body read.
void ScriptEvent(KitPort& port, const std::string& body) {
    port.Device().Expect(
        Hex(WithCrc("01 03 27 10 00 0D")),
        {Hex(WithCrc("01 03 1A " + Registers({9, 0, 0, 0, 0, 0x1805, 0x2005, 0x2345, 0, 0, 0, 0, 2})))});
    port.Device().Expect(Hex(WithCrc("01 10 27 1D 00 04 08 " + Registers({9, 0x1805, 0x2005, 0x2345}))),
                         {Hex(WithCrc("01 10 27 1D 00 04"))});
    port.Device().Expect(Hex(WithCrc("01 03 27 21 00 20")), {Hex(WithCrc("01 03 40 " + body))});
}

TEST(Pdrv003, EventRecordReadAcknowledgedAndStored) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Item 2100/3 = 42.0, item 1001/6 (two bytes, skipped), then padding.
    ScriptEvent(port, Registers({2100, 3}) + " 42 28 00 00 " + Registers({1001, 6, 5}) + " " + Repeat(0, 50));
    port.ClearLogs();
    EXPECT_EQ(driver.WriteWord(1, 0x300, 0, "XGIPAM_EVENT"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
    EXPECT_EQ(port.Word(301), 9);
    EXPECT_EQ(port.Word(302), 2024);  // 18h + 2000
    EXPECT_EQ(port.Word(303), 5);
    EXPECT_EQ(port.Word(304), 4);    // 2005h >> 11
    EXPECT_EQ(port.Word(305), 0);    // t = 5 x 65536 + 9029 = 336709 ms
    EXPECT_EQ(port.Word(306), 5);
    EXPECT_EQ(port.Word(307), 36);
    EXPECT_EQ(port.Word(308), 709);
    EXPECT_FLOAT_EQ(port.Float(314), 42.0f);
    EXPECT_EQ(port.Dword(314), 0x42280000u);
    EXPECT_EQ(port.Word(300), 0);
}

TEST(Pdrv003, EventBodyWalkStopsAtAnItemMissingFromTheTable) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Identifier 9999 is no item of the device's table: the 2100 item behind it is not reached.
    ScriptEvent(port, Registers({9999, 0}) + " 00 00 00 00 " + Registers({2100, 3}) + " 42 28 00 00 " + Repeat(0, 48));
    port.ClearLogs();
    EXPECT_EQ(driver.WriteWord(1, 0x300, 0, "XGIPAM_EVENT"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
    std::vector<StoreExpect> expect = {{DATA_TYPE_WORD, 300, 2, {}}, {DATA_TYPE_DWORD, 300, 2, {}}};
    const double header[8] = {9, 2024, 5, 4, 0, 5, 36, 709};
    for (int i = 0; i < 8; ++i) {
        expect.push_back({DATA_TYPE_WORD, 301 + i, header[i], {}});
        expect.push_back({DATA_TYPE_DWORD, 301 + i, header[i], {}});
    }
    expect.push_back({DATA_TYPE_WORD, 300, 0, {}});
    expect.push_back({DATA_TYPE_DWORD, 300, 0, {}});
    ExpectStores(port, expect, "the time only");
}

TEST(Pdrv003, EventRecordStopsWhenTheAcknowledgeIsRefused) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrc("01 03 27 10 00 0D")),
                         {Hex(WithCrc("01 03 1A " + Registers({9, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 1})))});
    port.Device().Expect(Hex(WithCrc("01 10 27 1D 00 04 08 " + Registers({9, 1, 2, 3}))), {Hex(WithCrc("01 90 04"))});
    EXPECT_EQ(driver.WriteWord(1, 0x300, 0, "XGIPAM_EVENT"), 2007);
    EXPECT_EQ(port.Word(300), 1);
    EXPECT_EQ(port.Device().Writes().size(), 2u);
}

TEST(Pdrv003, TransCommandStoresFromExtra2) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrc("01 41 00 0A")), {Hex(WithCrc("01 41 00 05 " + Repeat(0, 220)))});
    EXPECT_EQ(driver.WriteBit(1, 0x10, 1, "TRANS", 200), PROTOCOL_OK);
    EXPECT_EQ(port.Word(200), 5);
    EXPECT_TRUE(port.Written(DATA_TYPE_FLOAT, 264));
}

// ---- Against libmodbus -----------------------------------------------------------------------

void ExerciseLiveDevice(vl::modbustest::LibmodbusServer& server, int fd, const char* option, bool tcp) {
    KitPort port;
    int holding = port.AddMethod(Method().Station(1).Type("3").Start(10).Size(4).Buffer(20));
    int floats = port.AddMethod(Method().Station(1).Type("3f").Start(40).Size(1).Buffer(30).Data(DATA_TYPE_FLOAT));
    int coils = port.AddMethod(Method().Station(1).Type("1X").Start(0).Size(1).Buffer(40));
    int beyond = port.AddMethod(Method().Station(1).Type("3").Start(990).Size(20));
    vl::modbustest::LiveDriver driver(kPlugin, port, fd, option);
    ASSERT_TRUE(driver.Bound());

    for (int i = 0; i < 4; ++i) server.SetHolding(10 + i, static_cast<uint16_t>(1000 + i));
    server.SetCoil(2, true);
    EXPECT_EQ(driver.Read(holding), PROTOCOL_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(port.Word(20 + i), 1000 + i);

    EXPECT_EQ(driver.WriteWord(1, 0x11, 4321), PROTOCOL_OK);
    EXPECT_EQ(server.Holding(11), 4321);
    EXPECT_EQ(driver.WriteWord(1, 0x40, 2.5, "16f"), PROTOCOL_OK);
    EXPECT_EQ(server.Holding(40), 0x4020);
    EXPECT_EQ(driver.Read(floats), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(port.Float(30), 2.5f);

    EXPECT_EQ(driver.WriteBit(1, 0x5, 1), PROTOCOL_OK);
    EXPECT_TRUE(server.Coil(5));
    EXPECT_EQ(driver.Read(coils), PROTOCOL_OK);
    EXPECT_EQ(port.Word(40), (1 << 2) | (1 << 5));
    EXPECT_EQ(driver.WriteBit(1, 0x5, 0), PROTOCOL_OK);
    EXPECT_FALSE(server.Coil(5));

    uint16_t block[3] = {7, 8, 9};
    EXPECT_EQ(driver.WriteBlock(1, 0x100, block, sizeof block, BLOCK_WRITE_USHORT, "16"), PROTOCOL_OK);
    EXPECT_EQ(server.Holding(100), 7);
    EXPECT_EQ(server.Holding(102), 9);
    // A frame that announced more bytes than it carries would leave the device waiting for the
    // rest and taking the next request's bytes as them; the write after it shows the stream whole.
    EXPECT_EQ(driver.WriteBlock(1, 0x110, block, sizeof block, BLOCK_WRITE_USHORT, "16H_TIME"), PROTOCOL_OK);
    EXPECT_EQ(server.Holding(110), 7);
    EXPECT_EQ(server.Holding(112), 9);
    EXPECT_EQ(driver.WriteWord(1, 0x12, 1212), PROTOCOL_OK);
    EXPECT_EQ(server.Holding(12), 1212);

    EXPECT_EQ(driver.Read(beyond), 2007);
    EXPECT_EQ(driver.ErrorText(), "Modbus return Error Code(02h) - Illegal data address");
    // libmodbus has no function 41h: over TCP it answers with an exception; over RTU it cannot
    // tell the length of such a frame, drops it and stays silent.
    if (tcp) {
        EXPECT_EQ(driver.WriteBit(1, 0x10, 1, "TRANS", 200), 2007);
        EXPECT_EQ(driver.ErrorText(), "Modbus return Error Code(01h) - Illegal function");
    } else {
        port.Record().readTimeoutSec = 1;
        EXPECT_EQ(driver.WriteBit(1, 0x10, 1, "TRANS", 200), PROTOCOL_TIMEOUT);
    }
    EXPECT_EQ(driver.Read(holding), PROTOCOL_OK) << "the port goes on after the refusals";
}

TEST(Pdrv003Live, TcpAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Tcp();
    ASSERT_TRUE(server->Ok()) << server->Error();
    int fd = vl::modbustest::ConnectLoopback(server->Port());
    ASSERT_GE(fd, 0);
    ExerciseLiveDevice(*server, fd, "0,65280,1", true);
    ::close(fd);
}

TEST(Pdrv003Live, RtuAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Rtu(1);
    ASSERT_TRUE(server->Ok()) << server->Error();
    ExerciseLiveDevice(*server, server->MasterFd(), "", false);
}

}  // namespace
