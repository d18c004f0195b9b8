// HanYoung GR100 (pdrv020): byte-count field read as registers, frame-start resynchronisation,
// five options.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"
#include "drivers/modbus/tests/support/libmodbus_server.h"
#include "drivers/modbus/tests/support/live_driver.h"
#include "drivers/modbus/tests/support/method_rows.h"
#include "drivers/modbus/tests/support/panel_time.h"
#include "drivers/modbus/tests/support/value_bytes.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace vl::modbustest;

const char* kPlugin = "pdrv020";

TEST(Pdrv020, LoadsAsTheFirstGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "HanYoung GR100 Modbus");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

TEST(Pdrv020, ReadTable) {
    const Case cases[] = {
        {"byte count holds registers", Method().Station(1).Type("3").Size(10), {{"01 03 00 00 00 0A C5 CD",
         {WithCrc("01 03 0A " + DistinctRegistersData(10))}}}, PROTOCOL_OK, DistinctRegisterStores(0, 10)},
        {"a standard byte count is waited for twice over", Method().Station(1).Type("3").Size(10),
         {{"01 03 00 00 00 0A C5 CD", {WithCrc("01 03 14 " + Repeat(0, 20))}}}, PROTOCOL_TIMEOUT, {}},
        {"32-bit, two registers each", Method().Station(1).Type("3D").Size(5).Data(DATA_TYPE_DWORD),
         {{WithCrc("01 03 00 00 00 0A"), {WithCrc("01 03 0A " + DistinctWords32Data(5, Order32::LowWordFirst))}}},
         PROTOCOL_OK, DistinctWords32Stores(DATA_TYPE_DWORD, 0, 5)},
        {"32-bit, one register each", Method().Station(1).Type("3D").Size(5).Data(DATA_TYPE_DWORD),
         {{WithCrc("01 03 00 00 00 05"), {WithCrc("01 03 0A " + DistinctWords32Data(5, Order32::LowWordFirst))}}},
         PROTOCOL_OK, DistinctWords32Stores(DATA_TYPE_DWORD, 0, 5), "", "1,1,0,0,1"},
        {"u is skipped", Method().Station(1).Type("3u").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("01 03 01 00 2A")}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 1, 42)},
        {"a stray first byte is dropped", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"00 " + WithCrc("01 03 01 00 2A")}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 1, 42)},
        {"CRC errors not reported with the check off", Method().Station(1).Type("3").Size(1),
         {{WithCrc("01 03 00 00 00 01"), {"01 03 01 00 2A 00 00"}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 0, 1, 42), "", "0"},
        {"TCP reply length from its header, stray bytes before it dropped", Method().Station(1).Type("3").Size(1),
         {{"00 01 00 00 00 06 01 03 00 00 00 01", {"07 00 00 01 00 00 00 05 01 03 02 00 2A"}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 0, 1, 42), "", "1,1,1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv020, TransRecordIsTwoHundredTwentySixBytes) {
    RunCase(kPlugin, {"TRANS", Method().Station(1).Type("Trans").Size(1).Buffer(10), {{WithCrc("01 41 00 00"),
                          {WithCrc("01 41 " + TransRecordData())}}}, PROTOCOL_OK, TransRecordStores(10, true)});
}

TEST(Pdrv020, LocalTimeWriteIsCompleteAfterEightBytes) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(PanelTime());
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrc("01 10 00 64 00 06 0C " + Registers({24, 5, 17, 13, 45, 30}))),
                         {Hex(WithCrc("01 10 00 64 00 06"))});
    EXPECT_EQ(driver.WriteWord(1, 0x100, 0, "16H_TIME"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

TEST(Pdrv020, CaptionAndMethodRow) {
    EXPECT_EQ(DrawnCaptions(kPlugin),
              (std::vector<std::string>{"station,  type,  address,  buf address,  read size (HanYoung GR100 Modbus)"}));
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(2, "2").Type("TRANS").Start(0xA0, true).Buffer(10).Size(1)),
              (std::vector<RowCell>{{"  2", 2 * u},
                                    {"TRANS", 8 * u},
                                    {" A0h", 14 * u},
                                    {" 10", 22 * u},
                                    {"  1", 32 * u}}));
}

TEST(Pdrv020, WriteTable) {
    const Case cases[] = {
        {"coil ON word starts at 1", WriteBit(1, 0x10, 1), {{WithCrc("01 05 00 0A 00 01"),
         {WithCrc("01 05 00 0A 00 01")}}}, PROTOCOL_OK},
        {"coil ON word from the options", WriteBit(1, 0x10, 1), {{"01 05 00 0A FF 00 AC 38",
         {"01 05 00 0A FF 00 AC 38"}}}, PROTOCOL_OK, {}, "", "1,65280"},
        {"register with 10h", WriteWord(1, 0x100, 300, "16"), {{WithCrc("01 10 00 64 00 01 02 01 2C"),
         {"5A " + WithCrc("01 10 00 64 00 01")}}}, PROTOCOL_OK},
        {"address past 65535", WriteWord(1, 0x70000, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 70000, Need 0 ~ 65535"},
        {"NaN has no register value: refused unsent", WriteWord(1, 0x100, std::nan(""), "16"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"Extra2 selects nothing", WriteWord(1, 0x100, 300, "16", 4), {{WithCrc("01 10 00 64 00 01 02 01 2C"),
         {WithCrc("01 10 00 64 00 01")}}}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv020Live, TcpWritesAgainstLibmodbus) {
    // libmodbus counts bytes in its byte-count field, so only writes and TCP reads (whose length
    // comes from the MBAP header) suit it.
    auto server = vl::modbustest::LibmodbusServer::Tcp();
    ASSERT_TRUE(server->Ok()) << server->Error();
    int fd = vl::modbustest::ConnectLoopback(server->Port());
    ASSERT_GE(fd, 0);
    {
        KitPort port;
        int m = port.AddMethod(Method().Station(1).Type("3").Start(50).Size(1).Buffer(0));
        vl::modbustest::LiveDriver driver(kPlugin, port, fd, "1,65280,1");
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteWord(1, 0x50, 5050), PROTOCOL_OK);
        EXPECT_EQ(server->Holding(50), 5050);
        EXPECT_EQ(driver.Read(m), PROTOCOL_OK);
        EXPECT_EQ(port.Word(0), 5050);
        EXPECT_EQ(driver.WriteBit(1, 0x7, 1), PROTOCOL_OK);
        EXPECT_TRUE(server->Coil(7));
    }
    ::close(fd);
}

}  // namespace
