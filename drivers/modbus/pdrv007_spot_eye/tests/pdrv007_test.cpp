// Spot Eye Modbus (pdrv007): RTU only, millisecond time-outs, stray first bytes dropped, the
// queued list of 50, the "READ" command and 16-bit block writes.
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

const char* kPlugin = "pdrv007";

TEST(Pdrv007, LoadsAndDrawsItsColumns) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Spot Eye Modbus");
    EXPECT_EQ(driver.MinorVersion(), 8);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    ASSERT_EQ(draw.Calls().size(), 5u);
    EXPECT_EQ(draw.Calls()[4].text, "read Size(Spot Eye Modbus)");
}

// Five columns of 12, 20, 17, 17 and 60 average character widths (plus leading): the station text
// as written, the first four centred, the read size four widths into its column.
TEST(Pdrv007, MethodRow) {
    const int u = kAverageWidthUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(1, "01").Type("4F").Start(0x1F, true).Buffer(10).Size(4)),
              (std::vector<RowCell>{{"01", 0, 12 * u, true},
                                    {"4F", 12 * u, 32 * u, true},
                                    {" 1Fh", 32 * u, 49 * u, true},
                                    {" 10", 49 * u, 66 * u, true},
                                    {"  4", 70 * u, 130 * u, false}}));
}

TEST(Pdrv007, ReadTable) {
    const Case cases[] = {
        {"registers", Method().Station(1).Type("3").Size(2).Buffer(0), {{WithCrc("01 03 00 00 00 02"),
         {WithCrc("01 03 04 00 07 00 08")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7, 8})},
        {"short reply", Method().Station(1).Type("3").Size(10), {{"01 03 00 00 00 0A C5 CD",
         {WithCrc("01 03 10 " + Repeat(0, 16))}}}, 2007, {},
         "Received Read Size Mismatched. Recv Packet Size = 15, Need Packet Size = 19"},
        {"32-bit asks two registers whatever the options", Method().Station(1).Type("3D").Size(5),
         {{WithCrc("01 03 00 00 00 0A"), {WithCrc("01 03 14 " + DistinctWords32Data(5, Order32::LowWordFirst))}}},
         PROTOCOL_OK, DistinctWords32Stores(DATA_TYPE_WORD, 0, 5), "", "1,1,1,1,1"},
        {"U is skipped", Method().Station(1).Type("3U").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("01 03 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"TRANS is no record here", Method().Station(1).Type("TRANS").Size(1), {{WithCrc("01 00 00 00 00 01"),
         {WithCrc("01 00 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"bad CRC accepted with option 0", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"01 03 02 00 2A 00 00"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42}), "", "0"},
        {"bad CRC refused with 1,1", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"01 03 02 00 2A 00 00"}}}, 2007, {}, "", "1,1"},
        {"bad CRC refused by default", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"01 03 02 00 2A 00 00"}}}, 2007, {}},
        {"stray byte dropped", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"00 " + WithCrc("01 03 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"silence", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01")}}, PROTOCOL_TIMEOUT, {}},
        {.name = "the read time-out is in milliseconds: five steps of 100 ms pass 450 ms",
         .call = Method().Station(1).Type("3").Size(1),
         .exchanges = {{WithCrc("01 03 00 00 00 01")}},
         .timeouts = {.readMs = 450},
         .results = {2, 2, 2, 2, 2, PROTOCOL_TIMEOUT}},
        {.name = "a read time-out of 50 ms is raised to 2000 ms before the driver starts",
         .call = Method().Station(1).Type("3").Size(1),
         .exchanges = {{WithCrc("01 03 00 00 00 01")}},
         .timeouts = {.readMs = 50},
         .results = [] {
             std::vector<int32_t> r(20, PROTOCOL_PENDING);
             r.push_back(PROTOCOL_TIMEOUT);
             return r;
         }()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv007, WriteTable) {
    const Case cases[] = {
        {"coil", WriteBit(1, 0x10, 1), {{WithCrc("01 05 00 0A FF 00"), {WithCrc("01 05 00 0A FF 00")}}}, PROTOCOL_OK},
        {"the whole address read as decimal: 10000h is register 10000", WriteWord(1, 0x10000, 7),
         {{WithCrc("01 06 27 10 00 07"), {WithCrc("01 06 27 10 00 07")}}}, PROTOCOL_OK},
        {"a register past 65535 refused unsent", WriteBit(1, 0x70000, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 70000, Need 0 ~ 65535"},
        {"minus infinity has no register value: refused unsent", WriteWord(1, 0x10, -HUGE_VAL, "6"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"a queued append names no register: an address with a digit A-F is not refused", WriteWord(1, 0x1A, 7, "16", 1),
         {}, PROTOCOL_WRITE_CONSUMED},
        {"READ reads holding registers into WORD cells", WriteWord(1, 0x200, 0, "READ.3.4", 100),
         {{WithCrc("01 03 00 C8 00 04"), {WithCrc("01 03 08 " + Registers({1, 2, 3, 4}))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 100, {1, 2, 3, 4})},
        {"READ floats into FLOAT cells", WriteWord(1, 0x200, 0, "READ.4F.2", 100), {{WithCrc("01 04 00 C8 00 04"),
         {WithCrc("01 04 08 00 00 3F C0 00 00 40 20")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 100, {1.5, 2.5})},
        {"READ with a count of 0 reads 15 DWORDs", WriteWord(1, 0x200, 0, "READ.3D.0", 100),
         {{WithCrc("01 03 00 C8 00 1E"), {WithCrc("01 03 3C " + DistinctWords32Data(15, Order32::LowWordFirst))}}},
         PROTOCOL_OK, DistinctWords32Stores(DATA_TYPE_DWORD, 100, 15)},
        {"READ alone reads 15 registers", WriteBit(1, 0x200, 0, "READ", 100), {{WithCrc("01 03 00 C8 00 0F"),
         {WithCrc("01 03 1E " + DistinctRegistersData(15))}}}, PROTOCOL_OK, DistinctRegisterStores(100, 15)},
        // Each register is the 32-bit integer's own word: -2 goes as FFFE FFFF, not as the
        // remainders of a division (FFFE 0000, which the device would read as 65534).
        {"a negative 32-bit value goes in two's complement", WriteWord(1, 0x10, -2, "16D"),
         {{WithCrc("01 10 00 0A 00 02 04 FF FE FF FF"), {WithCrc("01 10 00 0A 00 02")}}}, PROTOCOL_OK},
        // Not the READ command: a write by its number (none: 06h) and its first layout letter (d,
        // a 32-bit value high word first), all four bytes behind the address.
        {"read in small letters is a register write", WriteWord(1, 0x200, 7, "read.3.4"),
         {{WithCrc("01 06 00 C8 00 00 00 07"), {WithCrc("01 06 00 C8 00 00")}}}, PROTOCOL_OK},
        {"a reply from another station never starts a frame", WriteWord(1, 0x200, 0, "READ.3.1", 100),
         {{WithCrc("01 03 00 C8 00 01"), {WithCrc("02 03 02 00 05")}}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv007, QueuedListOfFifty) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    for (int i = 0; i < 50; ++i) ASSERT_EQ(driver.WriteWord(1, 0x10, i, "16", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0x10, 0, "16", 1), 2007);
    EXPECT_EQ(driver.ErrorText(), "저장할 수 있는 데이터 개수를 초과 하였습니다. (50)");
    EXPECT_EQ(driver.WriteWord(1, 0x10, 0, "16", 3), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0x10, 0, "16", 4), 2007);
    EXPECT_EQ(driver.ErrorText(), "저장된 쓰기 자료가 하나도 없습니다.");
    for (double v : {3.0, 4.0}) ASSERT_EQ(driver.WriteWord(1, 0x10, v, "16", 1), PROTOCOL_WRITE_CONSUMED);
    port.Device().Expect(Hex(WithCrc("01 10 00 0A 00 02 04 00 03 00 04")), {Hex(WithCrc("01 10 00 0A 00 02"))});
    EXPECT_EQ(driver.WriteWord(1, 0x10, 0, "16", 2), PROTOCOL_OK);
    port.Device().Expect(Hex(WithCrc("01 03 00 0A 00 02")), {Hex(WithCrc("01 03 04 00 03 00 04"))});
    port.ClearLogs();
    EXPECT_EQ(driver.WriteWord(1, 0x10, 0, "3", 4), PROTOCOL_WRITE_CONSUMED);
    ExpectStores(port, {{DATA_TYPE_WORD, 1000, 2, {}}, {DATA_TYPE_WORD, 1000, 1, {}}}, "verified");
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

TEST(Pdrv007, BlockWrites) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};
    port.Device().Expect(Hex(WithCrc("01 10 00 05 00 04 08 12 34 56 78 9A BC DE F0")),
                         {Hex(WithCrc("01 10 00 05 00 04"))});
    EXPECT_EQ(driver.WriteBlock(1, 5, bytes, sizeof bytes, BLOCK_WRITE_USHORT, ""), PROTOCOL_OK);
    std::vector<uint8_t> big(120, 0);
    port.Device().Expect(Hex(WithCrc("01 10 00 05 00 32 64 " + Repeat(0, 100))), {Hex(WithCrc("01 10 00 05 00 32"))});
    EXPECT_EQ(driver.WriteBlock(1, 5, big.data(), 120, BLOCK_WRITE_USHORT, ""), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteBlock(1, 0x10000, bytes, sizeof bytes, BLOCK_WRITE_USHORT, ""), PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(driver.ErrorText(), "Write Address Error. Address = 65536, Need 0 ~ 65535");
    EXPECT_EQ(driver.WriteBlock(1, 5, bytes, sizeof bytes, BLOCK_WRITE_UINT, ""), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "This protocol does not support Ulong/DoubleString/Etc BLOCK Write.");
    EXPECT_EQ(driver.WriteBlock(1, 5, bytes, 1, BLOCK_WRITE_USHORT, ""), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Block Write Data does not Exist. Please Input Block Write Data.");
    // The block frame keeps its count and byte count whatever function Extra1 names.
    port.Device().Expect(Hex(WithCrc("01 06 00 05 00 04 08 12 34 56 78 9A BC DE F0")),
                         {Hex(WithCrc("01 06 00 05 00 04"))});
    EXPECT_EQ(driver.WriteBlock(1, 5, bytes, sizeof bytes, BLOCK_WRITE_USHORT, "6"), PROTOCOL_OK);
    EXPECT_EQ(port.Device().Writes().size(), 3u);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

TEST(Pdrv007Live, RtuAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Rtu(2);
    ASSERT_TRUE(server->Ok()) << server->Error();
    KitPort port;
    int m = port.AddMethod(Method().Station(2).Type("3").Start(60).Size(3).Buffer(0));
    vl::modbustest::LiveDriver driver(kPlugin, port, server->MasterFd());
    ASSERT_TRUE(driver.Bound());
    uint16_t block[3] = {61, 62, 63};
    EXPECT_EQ(driver.WriteBlock(2, 60, block, sizeof block, BLOCK_WRITE_USHORT, ""), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(m), PROTOCOL_OK);
    EXPECT_EQ(port.Word(2), 63);
    EXPECT_EQ(driver.WriteWord(2, 0x60, 0, "READ.3.2", 500), PROTOCOL_OK);
    EXPECT_EQ(port.Word(501), 62);
}

}  // namespace
