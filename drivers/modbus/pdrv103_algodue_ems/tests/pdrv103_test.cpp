// Algodue EMS (pdrv103): register blocks by keyword, reads kept inside their block, command
// writes, and replies taken by their length.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"
#include "drivers/modbus/tests/support/libmodbus_server.h"
#include "drivers/modbus/tests/support/live_driver.h"
#include "drivers/modbus/tests/support/method_rows.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace vl::modbustest;

const char* kPlugin = "pdrv103";

TEST(Pdrv103, LoadsAsTheFirstGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "EMS-MODBUS");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

// One caption line; a row of station "%3d", type text, start address, buffer address and read
// size at 0, 10, 20, 30 and 40 units.
TEST(Pdrv103, CaptionAndMethodRow) {
    const std::vector<std::string> caption = {
        "station,          type,    address,   buf address,  read size (Algodue EMS-43/4001 ~ 4010 Series Modbus)"};
    EXPECT_EQ(DrawnCaptions(kPlugin), caption);
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(5, "5").Type("COUNTER").Start(0x1F, true).Buffer(10).Size(4)),
              (std::vector<RowCell>{{"  5", 0},
                                    {"COUNTER", 10 * u},
                                    {" 1Fh", 20 * u},
                                    {" 10", 30 * u},
                                    {"  4", 40 * u}}));
}

struct Lowering {
    const char* name;
    const char* type;
    int start, size;
    const char* option;
    std::string request;
    int loweredSize;
};

TEST(Pdrv103, ReadsStayInsideTheirBlock) {
    const Lowering cases[] = {
        {"DATA past its block", "DATA", 5, 100, "", WithCrc("01 03 10 04 00 7C"), 62},
        {"DATA near the block end", "DATA", 120, 10, "", WithCrc("01 03 10 78 00 08"), 4},
        {"COUNTER", "COUNTER", 6, 40, "", WithCrc("01 03 05 04 00 7C"), 31},
        {"PARA without the block limit", "PARA", 3, 30, "3,0", WithCrc("01 03 0A 03 00 1E"), 30},
        {"unknown keyword reads DATA", "XYZ", 0, 1, "", WithCrc("01 03 10 00 00 02"), 1},
        {"keywords are case-sensitive", "data", 0, 1, "", WithCrc("01 03 10 00 00 02"), 1},
        {"bytes two per register", "BYTE", 7, 3, "", WithCrc("01 03 00 07 00 02"), 3},
    };
    for (const Lowering& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ScopedFakeClock clock;
        KitPort port;
        int m = port.AddMethod(Method().Station(1).Type(c.type).Start(c.start).Size(c.size));
        BindOptions options;
        options.optionText = c.option;
        DriverUnderTest driver(kPlugin, port, options);
        ASSERT_TRUE(driver.Bound());
        port.Device().AcceptAnyRequest(true);
        EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
        ASSERT_EQ(port.Device().Writes().size(), 1u);
        EXPECT_EQ(ToHex(port.Device().Writes()[0]), c.request);
        EXPECT_EQ(port.Record().readMethods[m].readSize, c.loweredSize);
    }
}

TEST(Pdrv103, ReadTable) {
    Method input = Method().Station(1).Type("WORD").Start(0).Size(1);
    input.m.extraParam[0] = 4;
    const Case cases[] = {
        {"floats", Method().Station(1).Type("FLOAT").Start(3).Size(1).Data(DATA_TYPE_FLOAT),
         {{WithCrc("01 03 00 02 00 02"), {WithCrc("01 03 04 3F C0 00 00")}}}, PROTOCOL_OK,
         {{DATA_TYPE_FLOAT, 0, 1.5, {}}}},
        {"counter as 64 bits", Method().Station(1).Type("COUNTER").Start(0).Size(1).Data(DATA_TYPE_DOUBLE),
         {{WithCrc("01 03 05 00 00 04"), {WithCrc("01 03 08 00 00 00 01 00 00 00 02")}}}, PROTOCOL_OK,
         {{DATA_TYPE_DOUBLE, 0, 4294967298.0, {}}}},
        {"dword high word first", Method().Station(1).Type("DWORD").Start(0).Size(1).Data(DATA_TYPE_DWORD),
         {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 04 00 01 00 02")}}}, PROTOCOL_OK,
         {{DATA_TYPE_DWORD, 0, 65538, {}}}},
        {"sixth field 4 reads input registers", input, {{WithCrc("01 04 00 00 00 01"), {WithCrc("01 04 02 00 2A")}}},
         PROTOCOL_OK, {{DATA_TYPE_WORD, 0, 42, {}}}},
        {"exception", Method().Station(1).Type("WORD").Size(1), {{WithCrc("01 03 00 00 00 01"), {WithCrc("01 83 04")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(04h) - Slave Device Failure"},
        {"a reply whose last two bytes are not its CRC is stored", Method().Station(1).Type("WORD").Size(1),
         {{WithCrc("01 03 00 00 00 01"), {"01 03 02 00 2A 00 00"}}}, PROTOCOL_OK, {{DATA_TYPE_WORD, 0, 42, {}}}},
        {"a reply of another station or function is stored", Method().Station(1).Type("WORD").Size(1),
         {{WithCrc("01 03 00 00 00 01"), {WithCrc("05 04 02 00 2A")}}}, PROTOCOL_OK, {{DATA_TYPE_WORD, 0, 42, {}}}},
        {"too few data bytes store nothing", Method().Station(1).Type("WORD").Size(3), {{WithCrc("01 03 00 00 00 03"),
         {WithCrc("01 03 02 00 2A")}}}, 2007, {},
         "Received Read Size Mismatched. Recv Packet Size = 07, Need Packet Size = 0B"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv103, WriteTable) {
    const Case cases[] = {
        {"digital output", WriteBit(1, 0, 1, "DO2"), {{WithCrc("01 10 0A B0 00 01 02 FF 00"),
         {WithCrc("01 10 0A B0 00 01")}}}, PROTOCOL_OK, {}, "", "0"},
        {"direct, byte count 1", WriteWord(1, 0x0A20, 5, "DIRECT", 1), {{WithCrc("01 10 0A 20 00 01 01 00 05"),
         {WithCrc("01 10 0A 20 00 01")}}}, PROTOCOL_OK, {}, "", "0"},
        {"transformer ratio", WriteWord(1, 0, 200, "CT"), {{WithCrc("01 10 0A 2B 00 01 02 00 C8"),
         {WithCrc("01 10 0A 2B 00 01")}}}, PROTOCOL_OK, {}, "", "0"},
        {"NaN has no register value: refused unsent", WriteWord(1, 0, std::nan(""), "CT"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number.", "0"},
        {"unknown command", WriteWord(1, 0, 5, "OFF"), {}, PROTOCOL_DRIVER_ERROR, {},
         "EMS Modbus Protocol Write Command Error.\nCommand = DIRECT, AO1~4, DO1~4, CT, VT, RAM_CLR, RESET."},
        {"station 256 is refused unsent, not sent to the broadcast unit 0", WriteWord(256, 0, 1, "RESET"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 256, Need 0 ~ 255", "0"},
        {"station -1 is refused unsent", WriteBit(-1, 0, 1, "DO1"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = -1, Need 0 ~ 255", "0"},
        {"station 255", WriteWord(255, 0, 5, "RESET"), {{WithCrc("FF 10 0A 96 00 01 02 00 05"),
         {WithCrc("FF 10 0A 96 00 01")}}}, PROTOCOL_OK, {}, "", "0"},
        {"register past 65535", WriteWord(1, 0xFFFF, 5, "RESET"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Register = 68245, Need 0 ~ 65535", "0"},
        {"exception", WriteWord(1, 0, 5, "RESET"), {{WithCrc("01 10 0A 96 00 01 02 00 05"), {WithCrc("01 90 02")}}},
         PROTOCOL_DRIVER_ERROR, {}, "", "0"},
        {"the answer is not compared with the request", WriteWord(1, 0, 5, "RESET"),
         {{WithCrc("01 10 0A 96 00 01 02 00 05"), {"07 06 0A 96 00 01 00 00"}}}, PROTOCOL_OK, {}, "", "0"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv103, SettleTimeFollowsAGoodWrite) {
    plat::ScopedFakeClock clock;
    KitPort port;
    BindOptions options;
    options.optionText = "20";  // 15 s at most; a missing second field turns the block limit off
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrc("01 10 0A AF 00 01 02 FF 00")), {Hex(WithCrc("01 10 0A AF 00 01"))});
    uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.WriteBit(1, 0xF, 1, "DO1"), PROTOCOL_OK);
    EXPECT_GE(plat::TickCount() - before, 15000u);
    int m = port.AddMethod(Method().Station(1).Type("DATA").Start(120).Size(10));
    port.Device().AcceptAnyRequest(true);
    driver.ReadStep(m);
    EXPECT_EQ(port.Record().readMethods[m].readSize, 10) << "block limit off";
}

TEST(Pdrv103Live, RtuAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Rtu(4);
    ASSERT_TRUE(server->Ok()) << server->Error();
    KitPort port;
    int m = port.AddMethod(Method().Station(4).Type("WORD").Start(600).Size(2).Buffer(0));
    vl::modbustest::LiveDriver driver(kPlugin, port, server->MasterFd(), "0");
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(4, 601, 777, "DIRECT"), PROTOCOL_OK);
    server->SetHolding(600, 666);
    EXPECT_EQ(driver.Read(m), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 666);
    EXPECT_EQ(port.Word(1), 777);
}

}  // namespace
