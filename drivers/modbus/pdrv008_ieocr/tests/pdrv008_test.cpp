// iEOCR M Series (pdrv008): the engine's two-option form with the "TRANS" record.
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

const char* kPlugin = "pdrv008";

TEST(Pdrv008, LoadsAsTheFirstGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "iEOCR M Series");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

TEST(Pdrv008, ReadTable) {
    const Case cases[] = {
        {"bad CRC with the check off", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"01 03 02 00 2A 00 00"}}}, PROTOCOL_OK, {{DATA_TYPE_WORD, 0, 42, {}}}, "", "0"},
        {"TCP as the second field", Method().Station(1).Type("3").Size(1), {{"00 01 00 00 00 06 01 03 00 00 00 01",
         {"00 01 00 00 00 05 01 03 02 00 2A"}}}, PROTOCOL_OK, {{DATA_TYPE_WORD, 0, 42, {}}}, "", "1,1"},
        {"U is skipped", Method().Station(1).Type("4U").Size(1), {{WithCrc("01 04 00 00 00 01"),
         {WithCrc("01 04 02 00 2A")}}}, PROTOCOL_OK, {{DATA_TYPE_WORD, 0, 42, {}}}},
        {"32-bit always two registers", Method().Station(1).Type("3D").Size(5).Data(DATA_TYPE_DWORD),
         {{WithCrc("01 03 00 00 00 0A"), {WithCrc("01 03 14 " + DistinctWords32Data(5, Order32::LowWordFirst))}}},
         PROTOCOL_OK, DistinctWords32Stores(DATA_TYPE_DWORD, 0, 5), "", "1,0,0,0,1"},
        {"a longer reply", Method().Station(1).Type("3").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {WithCrc("01 03 03 00 2A 00")}}}, 2007, {},
         "Received Read Size Mismatched. Recv Packet Size = 08, Need Packet Size = 07"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv008, WriteTable) {
    const Case cases[] = {
        {"XGIPAM_EVENT is a plain coil write", WriteBit(1, 0x10, 1, "XGIPAM_EVENT"), {{"01 05 00 0A FF 00 AC 38",
         {"01 05 00 0A FF 00 AC 38"}}}, PROTOCOL_OK},
        {"coil words are not options", WriteBit(1, 0x10, 1), {{"01 05 00 0A FF 00 AC 38",
         {"01 05 00 0A FF 00 AC 38"}}}, PROTOCOL_OK, {}, "", "1,0,255,0"},
        {"Extra2 4 is one register write", WriteWord(1, 0x10, 7, "16", 4), {{WithCrc("01 10 00 0A 00 01 02 00 07"),
         {WithCrc("01 10 00 0A 00 01")}}}, PROTOCOL_OK},
        {"TCP echo of 10h ends by its header's length", WriteWord(1, 0x10, 7, "16"),
         {{"00 01 00 00 00 09 01 10 00 0A 00 01 02 00 07", {"00 01 00 00 00 03 01 10 00"}}}, PROTOCOL_OK, {}, "",
         "1,1"},
        {"address digits read as decimal", WriteWord(1, 0x123, 7), {{WithCrc("01 06 00 7B 00 07"),
         {WithCrc("01 06 00 7B 00 07")}}}, PROTOCOL_OK},
        {"the whole address read as decimal: 10000h is register 10000", WriteWord(1, 0x10000, 7),
         {{WithCrc("01 06 27 10 00 07"), {WithCrc("01 06 27 10 00 07")}}}, PROTOCOL_OK},
        {"a register past 65535 refused unsent", WriteWord(1, 0x70000, 7), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 70000, Need 0 ~ 65535"},
        {"an address the decimal reading cannot carry", WriteWord(1, 0xAB, 7), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 00AB is not a decimal register number."},
        {"infinity has no register value: refused unsent", WriteWord(1, 0x10, HUGE_VAL), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The record's integers go to all three memories unsigned, its floats with the fraction dropped
// in WORD and DWORD (70000.7: WORD 4464, DWORD 70000); the stores follow the check at once.
TEST(Pdrv008, TransRecordStoresUnsignedIntegersAndFloats) {
    RunCase(kPlugin, {"TRANS command", WriteBit(1, 0x10, 1, "trans", 200),
                      {{WithCrc("01 41 00 0A"), {WithCrc("01 41 " + TransRecordData())}}}, PROTOCOL_OK,
                      TransRecordStores(200, true)});
}

TEST(Pdrv008, CaptionAndMethodRow) {
    EXPECT_EQ(DrawnCaptions(kPlugin),
              (std::vector<std::string>{"station,  type,  address,  buf address,  read size (iEOCR M Series)"}));
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(12, "12").Type("3").Start(0x1F, true).Buffer(100).Size(8)),
              (std::vector<RowCell>{{" 12", 2 * u}, {"3", 8 * u}, {" 1Fh", 14 * u}, {"100", 22 * u}, {"  8", 32 * u}}));
}

TEST(Pdrv008Live, RtuAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Rtu(3);
    ASSERT_TRUE(server->Ok()) << server->Error();
    KitPort port;
    int m = port.AddMethod(Method().Station(3).Type("3").Start(8).Size(2).Buffer(0));
    vl::modbustest::LiveDriver driver(kPlugin, port, server->MasterFd());
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(3, 0x9, 99), PROTOCOL_OK);
    server->SetHolding(8, 88);
    EXPECT_EQ(driver.Read(m), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 88);
    EXPECT_EQ(port.Word(1), 99);
}

}  // namespace
