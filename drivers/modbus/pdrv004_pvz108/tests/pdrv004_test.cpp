// PVZ108-MODBUS (pdrv004): the engine's seven-option variant with the user function 44h read.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"
#include "drivers/modbus/tests/support/libmodbus_server.h"
#include "drivers/modbus/tests/support/live_driver.h"
#include "drivers/modbus/tests/support/method_rows.h"
#include "drivers/modbus/tests/support/value_bytes.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace vl::modbustest;

const char* kPlugin = "pdrv004";

TEST(Pdrv004, LoadsAsTheBlockWriteGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "PVZ108-MODBUS");
    EXPECT_EQ(driver.MinorVersion(), 8);
    EXPECT_NE(driver.Table().writeBlock, nullptr);
}

TEST(Pdrv004, CaptionAndMethodRow) {
    EXPECT_EQ(DrawnCaptions(kPlugin),
              (std::vector<std::string>{"station,  type,  address,  buf address,  read size (PVZ108-MODBUS)"}));
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(7, "7").Type("68D").Start(0x64, true).Buffer(0).Size(10)),
              (std::vector<RowCell>{{"  7", 2 * u},
                                    {"68D", 8 * u},
                                    {" 64h", 14 * u},
                                    {"  0", 22 * u},
                                    {" 10", 32 * u}}));
}

TEST(Pdrv004, ReadTable) {
    const Case cases[] = {
        {"user function 44h", Method().Station(1).Type("68").Size(10).Buffer(0), {{"01 44 00 00 14 0D 3F",
         {WithCrc("01 44 14 " + DistinctRegistersData(10))}}}, PROTOCOL_OK, DistinctRegisterStores(0, 10)},
        {"44h counts data bytes of 32-bit values, low word first",
         Method().Station(1).Type("68D").Start(100).Size(10).Data(DATA_TYPE_DWORD),
         {{"01 44 00 64 28 27 EE", {WithCrc("01 44 28 " + DistinctWords32Data(10, Order32::LowWordFirst))}}},
         PROTOCOL_OK, DistinctWords32Stores(DATA_TYPE_DWORD, 0, 10)},
        {"one register per value leaves the count byte of 44h alone",
         Method().Station(1).Type("68D").Start(100).Size(10).Data(DATA_TYPE_DWORD),
         {{"01 44 00 64 28 27 EE", {WithCrc("01 44 28 " + DistinctWords32Data(10, Order32::LowWordFirst))}}},
         PROTOCOL_OK, DistinctWords32Stores(DATA_TYPE_DWORD, 0, 10), "", "1,65280,0,0,1"},
        {"44h bytes", Method().Station(1).Type("68B").Size(10), {{WithCrc("01 44 00 00 0A"),
         {WithCrc("01 44 0A " + Repeat(1, 10))}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 10, 1)},
        {"44h floats, C D A B", Method().Station(1).Type("68F").Size(5).Data(DATA_TYPE_FLOAT),
         {{WithCrc("01 44 00 00 14"),
           {WithCrc("01 44 14 " + Floats32({1.5f, -2.25f, 100.0f, 0.1f, 12345.678f}, Order32::LowWordFirst))}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5, -2.25, 100.0, 0.1f, 12345.678f})},
        {"U is no type letter", Method().Station(1).Type("3U").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("01 03 02 00 2A")}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 1, 42)},
        {"u2 is no type letter", Method().Station(1).Type("3u2").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("01 03 02 00 2A")}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 1, 42)},
        {"a longer reply is refused whatever the options", Method().Station(1).Type("3").Size(1),
         {{WithCrc("01 03 00 00 00 01"), {WithCrc("01 03 03 00 2A 00")}}}, 2007, {},
         "Received Read Size Mismatched. Recv Packet Size = 08, Need Packet Size = 07", "1,65280,0,0,0,0,1000,1,0,0"},
        {"TCP", Method().Station(1).Type("3").Size(1), {{"00 01 00 00 00 06 01 03 00 00 00 01",
         {"00 01 00 00 00 05 01 03 02 00 2A"}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 1, 42), "", "0,65280,1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv004, RefusesA44hCountItsByteCannotCarry) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Method().Station(1).Type("68").Size(200));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver.ErrorText(), "Request Too Long. Data Byte Count = 400, Limit = 255");
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(Pdrv004, WriteTable) {
    const Case cases[] = {
        {"one register with 10h completes at the eight-byte echo", WriteWord(1, 0x10, 300, "16"),
         {{WithCrc("01 10 00 0A 00 01 02 01 2C"), {WithCrc("01 10 00 0A 00 01")}}}, PROTOCOL_OK},
        {"U is skipped in write texts", WriteWord(1, 0x10, 300, "16U"), {{WithCrc("01 10 00 0A 00 01 02 01 2C"),
         {WithCrc("01 10 00 0A 00 01")}}}, PROTOCOL_OK},
        {"TCP echo length from its header", WriteWord(1, 0x10, 300, "16"),
         {{"00 01 00 00 00 09 01 10 00 0A 00 01 02 01 2C", {"00 01 00 00 00 03 01 10 00"}}}, PROTOCOL_OK, {}, "",
         "0,65280,1"},
        {"coil", WriteBit(1, 0x10, 1), {{"01 05 00 0A FF 00 AC 38", {"01 05 00 0A FF 00 AC 38"}}}, PROTOCOL_OK},
        {"the whole address read as decimal: 10000h is register 10000", WriteWord(1, 0x10000, 7),
         {{WithCrc("01 06 27 10 00 07"), {WithCrc("01 06 27 10 00 07")}}}, PROTOCOL_OK},
        {"a register past 65535 refused unsent", WriteWord(1, 0x70000, 7), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 70000, Need 0 ~ 65535"},
        {"NaN has no register value: refused unsent", WriteWord(1, 0x10, std::nan(""), "16"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv004, BlockAddressIsReadAsDecimal) {
    plat::ScopedFakeClock clock;
    KitPort port;
    BindOptions options;
    options.optionText = "1,65280,0,0,0,0,1000,0,0,1";  // a tenth field changes nothing here
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrc("01 10 00 64 00 02 04 00 01 00 02")), {Hex(WithCrc("01 10 00 64 00 02"))});
    uint16_t block[2] = {1, 2};
    EXPECT_EQ(driver.WriteBlock(1, 0x0100, block, sizeof block, BLOCK_WRITE_USHORT, "16"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

TEST(Pdrv004, QueuedListIsTheEngines) {
    plat::ScopedFakeClock clock;
    KitPort port;
    BindOptions options;
    options.optionText = "1,65280,0,0,0,1";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(1, 0x200, 5, "16", 1), PROTOCOL_WRITE_CONSUMED);
    port.Device().Expect(Hex(WithCrc("01 10 00 C8 00 01 02 00 05")), {Hex(WithCrc("01 10 00 C8 00 01"))});
    EXPECT_EQ(driver.WriteWord(1, 0x200, 0, "16", 2), PROTOCOL_OK);
}

TEST(Pdrv004Live, TcpAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Tcp();
    ASSERT_TRUE(server->Ok()) << server->Error();
    int fd = vl::modbustest::ConnectLoopback(server->Port());
    ASSERT_GE(fd, 0);
    {
        KitPort port;
        int m = port.AddMethod(Method().Station(1).Type("3d").Start(3).Size(1).Buffer(0).Data(DATA_TYPE_DWORD));
        vl::modbustest::LiveDriver driver(kPlugin, port, fd, "0,65280,1");
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteWord(1, 0x3, 305419896, "16d"), PROTOCOL_OK);
        EXPECT_EQ(server->Holding(3), 0x1234);
        EXPECT_EQ(server->Holding(4), 0x5678);
        EXPECT_EQ(driver.Read(m), PROTOCOL_OK);
        EXPECT_EQ(port.Dword(0), 305419896u);
    }
    ::close(fd);
}

}  // namespace
