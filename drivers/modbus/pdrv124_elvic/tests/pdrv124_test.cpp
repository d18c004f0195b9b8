// ELVIC (pdrv124): block keywords, breaker commands, and replies taken by their length.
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

const char* kPlugin = "pdrv124";

std::string Floats(int count, const char* bytes) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? " " : "") + std::string(bytes);
    return s;
}

TEST(Pdrv124, LoadsAsTheFirstGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ELVIC");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

// One caption line; a row of station "%3d", type text, start address, buffer address and read
// size at 0, 10, 20, 30 and 40 units.
TEST(Pdrv124, CaptionAndMethodRow) {
    const std::vector<std::string> caption = {
        "station,          type,    address,   buf address,  read size (ELVIC Power Meter)"};
    EXPECT_EQ(DrawnCaptions(kPlugin), caption);
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(5, "5").Type("DATA").Start(0x1F, true).Buffer(10).Size(4)),
              (std::vector<RowCell>{{"  5", 0}, {"DATA", 10 * u}, {" 1Fh", 20 * u}, {" 10", 30 * u}, {"  4", 40 * u}}));
}

TEST(Pdrv124, ReadTable) {
    const Case cases[] = {
        {.name = "DATA block 2",
         .call = Method().Station(1).Type("DATA").Start(2).Size(10).Buffer(0).Data(DATA_TYPE_FLOAT),
         .exchanges = {{"01 04 00 32 00 14 51 CA", {WithCrc("01 04 28 " + Floats(10, "3F C0 00 00"))}}},
         .result = PROTOCOL_OK,
         .stores = SameValues(DATA_TYPE_FLOAT, 0, 10, 1.5),
         .lineEnds = "SR"},
        {"STATUS block 3", Method().Station(1).Type("STATUS").Start(3).Size(2).Buffer(0),
         {{"01 02 00 20 00 20 78 18", {WithCrc("01 02 04 05 80 01 00")}}}, PROTOCOL_OK,
         {{DATA_TYPE_WORD, 0, 0x8005, {}}, {DATA_TYPE_WORD, 1, 1, {}}}},
        {"WORD", Method().Station(1).Type("WORD").Start(100).Size(5).Buffer(0), {{"01 04 00 64 00 05 71 D6",
         {WithCrc("01 04 0A " + Registers({1, 1, 1, 1, 1}))}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 5, 1)},
        {"FLOAT from an even register", Method().Station(1).Type("FLOAT").Start(101).Size(1).Data(DATA_TYPE_FLOAT),
         {{WithCrc("01 04 00 64 00 02"), {WithCrc("01 04 04 3F C0 00 00")}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_FLOAT, 0, 1, 1.5)},
        {"unknown keyword reads DATA", Method().Station(1).Type("VOLT").Start(1).Size(1).Data(DATA_TYPE_FLOAT),
         {{WithCrc("01 04 00 00 00 02"), {WithCrc("01 04 04 3F C0 00 00")}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_FLOAT, 0, 1, 1.5)},
        {"keywords are case-sensitive", Method().Station(1).Type("status").Start(1).Size(1).Data(DATA_TYPE_FLOAT),
         {{WithCrc("01 04 00 00 00 02"), {WithCrc("01 04 04 3F C0 00 00")}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_FLOAT, 0, 1, 1.5)},
        {"exception", Method().Station(1).Type("WORD").Start(0).Size(1), {{WithCrc("01 04 00 00 00 01"),
         {WithCrc("01 84 02")}}}, PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(02h) - Illegal data address"},
        {"a reply from another station is stored all the same", Method().Station(1).Type("WORD").Start(0).Size(1),
         {{WithCrc("01 04 00 00 00 01"), {WithCrc("02 04 02 00 2A")}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 0, 1, 42)},
        {"the function and the CRC are not compared", Method().Station(1).Type("WORD").Start(0).Size(1),
         {{WithCrc("01 04 00 00 00 01"), {"01 03 02 00 2A 00 00"}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 1, 42)},
        {"a longer reply gives the read size's values", Method().Station(1).Type("WORD").Start(0).Size(1),
         {{WithCrc("01 04 00 00 00 01"), {WithCrc("01 04 04 00 2A 00 2B")}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 0, 1, 42)},
        {"a reply too short for the read size stores nothing", Method().Station(1).Type("WORD").Start(0).Size(2),
         {{WithCrc("01 04 00 00 00 02"), {WithCrc("01 04 02 00 2A")}}}, 2007, {},
         "Received Read Size Mismatched. Recv Packet Size = 07, Need Packet Size = 09"},
        {"a byte count of 0 ends one byte after the header", Method().Station(1).Type("WORD").Start(0).Size(1),
         {{WithCrc("01 04 00 00 00 01"), {"01 04 00 12 34 56"}}}, 2007, {},
         "Received Read Size Mismatched. Recv Packet Size = 06, Need Packet Size = 07"},
        {"silence", Method().Station(1).Type("WORD").Start(0).Size(1), {{WithCrc("01 04 00 00 00 01")}},
         PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv124, LowersTheReadSizeInTheMethodAndRefusesBlockZero) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int data = port.AddMethod(Method().Station(1).Type("DATA").Start(1).Size(100));
    int word = port.AddMethod(Method().Station(1).Type("WORD").Start(0).Size(100));
    int zero = port.AddMethod(Method().Station(1).Type("DATA").Start(0).Size(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().AcceptAnyRequest(true);
    EXPECT_EQ(driver.ReadStep(data), PROTOCOL_PENDING);
    EXPECT_EQ(port.Device().Writes().back(), Hex(WithCrc("01 04 00 00 00 7E")));
    EXPECT_EQ(port.Record().readMethods[data].readSize, 63);
    port.Record().readPending = 0;
    EXPECT_EQ(driver.ReadStep(word), PROTOCOL_PENDING);
    EXPECT_EQ(port.Record().readMethods[word].readSize, 100);
    port.Record().readPending = 0;
    EXPECT_EQ(driver.ReadStep(zero), PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(driver.ErrorText(), "Read Block Number Error. Block = 0, Need 1 ~ 65535");
    EXPECT_EQ(port.Device().Writes().size(), 2u);
}

TEST(Pdrv124, WriteTable) {
    const Case cases[] = {
        {"breaker on", WriteBit(1, 2, 1, "ON"), {{"01 05 00 06 FF 00 6C 3B", {"01 05 00 06 FF 00 6C 3B"}}},
         PROTOCOL_OK},
        {"trip clear", WriteBit(1, 1, 1, "TRIP"), {{"01 05 00 04 FF 00 CD FB", {"01 05 00 04 FF 00 CD FB"}}},
         PROTOCOL_OK},
        {"breaker off, block 3", WriteBit(1, 3, 1, "OFF"), {{WithCrc("01 05 00 0C FF 00"),
         {WithCrc("01 05 00 0C FF 00")}}},
         PROTOCOL_OK},
        {"MWh clear by word write", WriteWord(1, 1, 0xFF00, "MWH"), {{WithCrc("01 05 00 03 FF 00"),
         {WithCrc("01 05 00 03 FF 00")}}}, PROTOCOL_OK},
        {"a word write with NaN has no coil word: refused unsent", WriteWord(1, 1, std::nan(""), "MWH"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"direct coil", WriteBit(1, 0x123, 0, "ADDR"), {{WithCrc("01 05 00 7B 00 00"), {WithCrc("01 05 00 7B 00 00")}}},
         PROTOCOL_OK},
        {"the whole address read as decimal: coil 10000", WriteBit(1, 0x10000, 0, "ADDR"),
         {{WithCrc("01 05 27 10 00 00"), {WithCrc("01 05 27 10 00 00")}}}, PROTOCOL_OK},
        {"a block whose coil lies past 65535 refused unsent", WriteBit(1, 0x13108, 1, "ON"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Block = 13108 names no coil."},
        {"unknown command", WriteBit(1, 1, 1, "RESET"), {}, PROTOCOL_DRIVER_ERROR, {},
         "WLVIC Protocol Write Command Error.\nCommand = ON - CB ON, OFF - CB OFF, MWH - MWH Clear, TRIP - Trip "
         "Claer, ADDR - Write Address Input."},
        {"empty command", WriteBit(1, 1, 1), {}, PROTOCOL_DRIVER_ERROR},
        {"exception", WriteBit(1, 1, 1, "ON"), {{WithCrc("01 05 00 01 FF 00"), {WithCrc("01 85 02")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(02h) - Illegal data address"},
        {"block 0 names no coil", WriteBit(1, 0, 1, "ON"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Block = 0 names no coil."},
        {"the answer is not compared with the request", WriteBit(1, 1, 1, "ON"), {{WithCrc("01 05 00 01 FF 00"),
         {"09 05 00 01 FF 00 00 00"}}}, PROTOCOL_OK},
        {"no answer", WriteBit(1, 1, 1, "ON"), {{WithCrc("01 05 00 01 FF 00")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv124Live, RtuAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Rtu(1);
    ASSERT_TRUE(server->Ok()) << server->Error();
    KitPort port;
    int m = port.AddMethod(Method().Station(1).Type("WORD").Start(10).Size(2).Buffer(0));
    int s = port.AddMethod(Method().Station(1).Type("STATUS").Start(1).Size(1).Buffer(5));
    vl::modbustest::LiveDriver driver(kPlugin, port, server->MasterFd());
    ASSERT_TRUE(driver.Bound());
    server->SetInput(10, 1010);
    server->SetInput(11, 1111);
    server->SetDiscrete(9, true);
    EXPECT_EQ(driver.Read(m), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 1010);
    EXPECT_EQ(port.Word(1), 1111);
    EXPECT_EQ(driver.Read(s), PROTOCOL_OK);
    EXPECT_EQ(port.Word(5), 1 << 9);
    EXPECT_EQ(driver.WriteBit(1, 2, 1, "OFF"), PROTOCOL_OK);
    EXPECT_TRUE(server->Coil(7));
}

}  // namespace
