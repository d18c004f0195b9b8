// MODBUS (pdrv112): frame tables and a libmodbus RTU peer over a pseudo-terminal.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"
#include "drivers/modbus/tests/support/libmodbus_server.h"
#include "drivers/modbus/tests/support/live_driver.h"
#include "drivers/modbus/tests/support/method_rows.h"

namespace {

using namespace vl::testkit;
using namespace vl::modbustest;

const char* kPlugin = "pdrv112";

TEST(Pdrv112, LoadsAsTheFirstGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MODBUS");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Table().writeBlock, nullptr);
}

TEST(Pdrv112, CaptionAndMethodRow) {
    EXPECT_EQ(DrawnCaptions(kPlugin), (std::vector<std::string>{"station,  type,  address,  buf address,  read size"}));
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(7, "7").Type("3F").Start(0x1F, true).Buffer(10).Size(4)),
              (std::vector<RowCell>{{"  7", 2 * u},
                                    {"3F", 8 * u},
                                    {" 1Fh", 14 * u},
                                    {" 10", 22 * u},
                                    {"  4", 32 * u}}));
}

TEST(Pdrv112, ReadTable) {
    const Case cases[] = {
        {.name = "registers",
         .call = Method().Station(1).Type("3").Size(10).Buffer(4),
         .exchanges = {{"01 03 00 00 00 0A C5 CD", {WithCrc("01 03 14 " + Registers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         .lineEnds = "SR"},
        {"floats ask for two registers each", Method().Station(1).Type("3F").Size(1).Data(DATA_TYPE_FLOAT),
         {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 04 00 00 3F C0")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"F2 reads as F", Method().Station(1).Type("3F2").Size(1).Data(DATA_TYPE_FLOAT),
         {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 04 00 00 3F C0")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"high word first, signed", Method().Station(1).Type("3d").Size(1).Data(DATA_TYPE_INT64),
         {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 04 FF FF FF FE")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {-2})},
        {"four-digit groups", Method().Station(1).Type("3M").Size(1).Data(DATA_TYPE_DWORD),
         {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 04 00 2A 00 07")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {70042})},
        {"coils", Method().Station(1).Type("1X").Size(1), {{WithCrc("01 01 00 00 00 10"), {WithCrc("01 01 02 05 80")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x8005})},
        {"no digits send function 0", Method().Station(1).Type("X").Size(1), {{WithCrc("01 00 00 00 00 10"),
         {WithCrc("01 00 02 01 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"another function code is accepted", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("01 04 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"exception", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"), {WithCrc("01 83 02")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(02h) - Illegal data address"},
        {"wrong station", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("07 03 02 00 2A")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station (ID) Error. Recv Station = 07, Need Station = 01"},
        {"wrong length", Method().Station(1).Type("3").Size(2), {{WithCrc("01 03 00 00 00 02"),
         {WithCrc("01 03 02 00 2A")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Read Size Mismatched. Recv Packet Size = 07, Need Packet Size = 09"},
        {"bad CRC", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"), {"01 03 02 00 2A 12 34"}}},
         PROTOCOL_DRIVER_ERROR, {}},
        {"bad CRC with the check off", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"01 03 02 00 2A 12 34"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42}), "", "1"},
        {"wrong station with the CRC check off", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"02 03 02 00 2A 12 34"}}}, PROTOCOL_DRIVER_ERROR, {}, "", "1"},
        {"silence", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv112, WriteTable) {
    const Case cases[] = {
        {"bit without a function number", WriteBit(1, 0x10, 1), {{WithCrc("01 06 00 0A FF 00"),
         {WithCrc("01 06 00 0A FF 00")}}}, PROTOCOL_OK},
        {"bit with function 5", WriteBit(1, 0x10, 0, "5"), {{WithCrc("01 05 00 0A 00 00"),
         {WithCrc("01 05 00 0A 00 00")}}}, PROTOCOL_OK},
        {"32-bit with 10h", WriteWord(1, 0x20, 0x12345678, "16D"), {{WithCrc("01 10 00 14 00 02 04 56 78 12 34"),
         {WithCrc("01 10 00 14 00 02")}}}, PROTOCOL_OK},
        // The layout letter lays the value whatever the function: 06h and 05h carry all four
        // bytes, with no count.
        {"32-bit with 06h keeps its four bytes", WriteWord(1, 0x20, 0x12345678, "D"),
         {{WithCrc("01 06 00 14 56 78 12 34"), {WithCrc("01 06 00 14 56 78")}}}, PROTOCOL_OK},
        {"float with 05h keeps its four bytes", WriteWord(1, 0x20, 1.5, "5f"),
         {{WithCrc("01 05 00 14 3F C0 00 00"), {WithCrc("01 05 00 14 3F C0")}}}, PROTOCOL_OK},
        {"float high word first", WriteWord(1, 0x20, 1.5, "16f"), {{WithCrc("01 10 00 14 00 02 04 3F C0 00 00"),
         {WithCrc("01 10 00 14 00 02")}}}, PROTOCOL_OK},
        {"four-digit groups, quotient in floating point", WriteWord(1, 0x20, 123456, "16M"),
         {{WithCrc("01 10 00 14 00 02 04 0D 80 00 0C"), {WithCrc("01 10 00 14 00 02")}}}, PROTOCOL_OK},
        {"one register with 10h", WriteWord(1, 0x20, 300, "16"), {{WithCrc("01 10 00 14 00 01 02 01 2C"),
         {WithCrc("01 10 00 14 00 01")}}}, PROTOCOL_OK},
        {"NaN for the four-digit groups is refused unsent", WriteWord(1, 0x20, std::nan(""), "16M"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"minus infinity for a register is refused unsent", WriteWord(1, 0x20, -HUGE_VAL, "16"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"coil layout with 10h declares the one register it carries", WriteWord(1, 0x20, 1, "16X"),
         {{WithCrc("01 10 00 14 00 01 02 00 01"), {WithCrc("01 10 00 14 00 01")}}}, PROTOCOL_OK},
        {"exception", WriteWord(1, 0x20, 1), {{WithCrc("01 06 00 14 00 01"), {WithCrc("01 86 02")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(02h) - Illegal data address"},
        {"echo from another station", WriteWord(1, 0x20, 1), {{WithCrc("01 06 00 14 00 01"),
         {WithCrc("02 06 00 14 00 01")}}}, PROTOCOL_DRIVER_ERROR},
        {"no answer", WriteWord(1, 0x20, 1), {{WithCrc("01 06 00 14 00 01")}}, PROTOCOL_TIMEOUT},
        {"address with a hexadecimal letter", WriteWord(1, 0x2A, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 002A is not a decimal register number."},
        {"the whole address read as decimal: 10000h is register 10000", WriteWord(1, 0x10000, 7),
         {{WithCrc("01 06 27 10 00 07"), {WithCrc("01 06 27 10 00 07")}}}, PROTOCOL_OK},
        {"a register past 65535 refused unsent", WriteWord(1, 0x70000, 7), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 70000, Need 0 ~ 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv112Live, RtuAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Rtu(7);
    ASSERT_TRUE(server->Ok()) << server->Error();
    KitPort port;
    int holding = port.AddMethod(Method().Station(7).Type("3").Start(20).Size(3).Buffer(0));
    int wide = port.AddMethod(Method().Station(7).Type("3f").Start(30).Size(1).Buffer(0).Data(DATA_TYPE_FLOAT));
    int coils = port.AddMethod(Method().Station(7).Type("1X").Start(0).Size(1).Buffer(10));
    int inputs = port.AddMethod(Method().Station(7).Type("4").Start(5).Size(1).Buffer(11));
    vl::modbustest::LiveDriver driver(kPlugin, port, server->MasterFd());
    ASSERT_TRUE(driver.Bound());
    server->SetHolding(20, 11);
    server->SetHolding(21, 22);
    server->SetHolding(22, 33);
    server->SetInput(5, 555);
    EXPECT_EQ(driver.Read(holding), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 11);
    EXPECT_EQ(port.Word(2), 33);
    EXPECT_EQ(driver.Read(inputs), PROTOCOL_OK);
    EXPECT_EQ(port.Word(11), 555);

    EXPECT_EQ(driver.WriteWord(7, 0x21, 4242), PROTOCOL_OK);
    EXPECT_EQ(server->Holding(21), 4242);
    EXPECT_EQ(driver.WriteWord(7, 0x30, -7.25, "16f"), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(wide), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(port.Float(0), -7.25f);

    EXPECT_EQ(driver.WriteBit(7, 0x3, 1, "5"), PROTOCOL_OK);
    EXPECT_TRUE(server->Coil(3));
    EXPECT_EQ(driver.Read(coils), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 1 << 3);
    EXPECT_EQ(driver.WriteBit(7, 0x3, 0, "5"), PROTOCOL_OK);
    EXPECT_FALSE(server->Coil(3));

    int beyond = port.AddMethod(Method().Station(7).Type("3").Start(995).Size(10));
    EXPECT_EQ(driver.Read(beyond), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Modbus return Error Code(02h) - Illegal data address");
}

}  // namespace
