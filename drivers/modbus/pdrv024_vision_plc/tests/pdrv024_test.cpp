// VISION MODBUS (pdrv024): operands to addresses and layouts, TCP by default, 2006 for every
// rejected reply.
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

const char* kPlugin = "pdrv024";

// A TCP request or reply with transaction 1: the MBAP header before the PDU.
std::string Tcp(const std::string& pdu, int length) {
    char header[32];
    std::snprintf(header, sizeof header, "00 01 00 00 %02X %02X ", length >> 8, length & 0xFF);
    return header + pdu;
}

TEST(Pdrv024, LoadsAsTheFirstGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "VISION MODBUS");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

TEST(Pdrv024, ReadTable) {
    const Case cases[] = {
        {.name = "SI over TCP by default",
         .call = Method().Station(1).Type("SI").Start(10).Size(3).Buffer(20),
         .exchanges = {{Tcp("01 03 0F AA 00 03", 6), {Tcp("01 03 06 " + Registers({1, 2, 3}), 9)}}},
         .result = PROTOCOL_OK,
         .stores = {{DATA_TYPE_WORD, 20, 1, {}}, {DATA_TYPE_WORD, 21, 2, {}}, {DATA_TYPE_WORD, 22, 3, {}}},
         .lineEnds = "SR"},
        {"ML: two signed 32-bit values low word first", Method().Station(1).Type("ML").Size(2).Data(DATA_TYPE_INT64),
         {{Tcp("01 03 13 EC 00 04", 6), {Tcp("01 03 08 FF FE FF FF 00 05 00 00", 11)}}}, PROTOCOL_OK,
         {{DATA_TYPE_INT64, 0, -2, {}}, {DATA_TYPE_INT64, 1, 5, {}}}},
        {"MB: coils", Method().Station(1).Type("MB").Size(1), {{Tcp("01 01 00 00 00 10", 6),
         {Tcp("01 01 02 05 80", 5)}}}, PROTOCOL_OK, {{DATA_TYPE_WORD, 0, 0x8005, {}}}},
        {"3B: bytes, two per register", Method().Station(1).Type("3B").Size(3), {{Tcp("01 03 00 00 00 02", 6),
         {Tcp("01 03 04 0A 0B 0C 0D", 7)}}}, PROTOCOL_OK,
         {{DATA_TYPE_WORD, 0, 10, {}}, {DATA_TYPE_WORD, 1, 11, {}}, {DATA_TYPE_WORD, 2, 12, {}}}},
        {"mi matches no operand: type m", Method().Station(1).Type("mi").Size(1).Data(DATA_TYPE_DWORD),
         {{Tcp("01 03 00 00 00 02", 6), {Tcp("01 03 04 00 07 00 2A", 7)}}}, PROTOCOL_OK,
         {{DATA_TYPE_DWORD, 0, 70042, {}}}},
        {"F over TCP", Method().Station(1).Type("F").Size(1).Data(DATA_TYPE_FLOAT), {{Tcp("01 03 00 00 00 02", 6),
         {Tcp("01 03 04 00 00 3F C0", 7)}}}, PROTOCOL_OK, {{DATA_TYPE_FLOAT, 0, 1.5, {}}}},
        {"RTU", Method().Station(1).Type("MI").Size(1), {{WithCrc("01 03 00 00 00 01"), {WithCrc("01 03 02 00 2A")}}},
         PROTOCOL_OK, {{DATA_TYPE_WORD, 0, 42, {}}}, "", "0"},
        {"RTU CRC is always checked", Method().Station(1).Type("MI").Size(1), {{WithCrc("01 03 00 00 00 01"),
         {"01 03 02 00 2A 00 00"}}}, PROTOCOL_DRIVER_ERROR, {}, "", "0"},
        {"exception", Method().Station(1).Type("MI").Size(1), {{Tcp("01 03 00 00 00 01", 6), {Tcp("01 83 02", 3)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(02h) - Illegal data address"},
        {"transaction mismatch", Method().Station(1).Type("MI").Size(1), {{Tcp("01 03 00 00 00 01", 6),
         {"00 07 00 00 00 05 01 03 02 00 2A"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Tns Error. Recv Tns = 0007, Need Tns = 0001"},
        {"an exception-shaped frame of another transaction is no exception", Method().Station(1).Type("MI").Size(1),
         {{Tcp("01 03 00 00 00 01", 6), {"00 07 00 00 00 03 01 83 07"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Tns Error. Recv Tns = 0007, Need Tns = 0001"},
        {"wrong length", Method().Station(1).Type("MI").Size(2), {{Tcp("01 03 00 00 00 02", 6),
         {Tcp("01 03 02 00 2A", 5)}}}, PROTOCOL_DRIVER_ERROR, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv024, WriteTable) {
    const Case cases[] = {
        {"output bit", WriteBit(1, 0x5, 1, "O"), {{Tcp("01 0F 13 8D 00 01 02 FF 00", 9), {Tcp("01 0F 13 8D 00 01",
         6)}}},
         PROTOCOL_OK},
        {"output bit off", WriteBit(1, 0x5, 0, "O"), {{Tcp("01 0F 13 8D 00 01 02 00 00", 9),
         {Tcp("01 0F 13 8D 00 01", 6)}}}, PROTOCOL_OK},
        {"MF float", WriteWord(1, 0x3, 1.5, "MF"), {{Tcp("01 10 1E 17 00 02 04 3F C0 00 00", 11),
         {Tcp("01 10 1E 17 00 02", 6)}}}, PROTOCOL_OK},
        // M and m take their four-digit groups of the 64-bit integer: 3,000,000,000 is
        // 300000 x 10000 + 0, whose groups are 0 and 0.
        {"M past 2^31", WriteWord(1, 0x3, 3000000000.0, "M"), {{Tcp("01 10 00 03 00 02 04 00 00 00 00", 11),
         {Tcp("01 10 00 03 00 02", 6)}}}, PROTOCOL_OK},
        {"m past 2^31, high group first", WriteWord(1, 0x3, 3000123456.0, "m"),
         {{Tcp("01 10 00 03 00 02 04 00 0C 0D 80", 11), {Tcp("01 10 00 03 00 02", 6)}}}, PROTOCOL_OK},
        {"text of more than sixteen digits", WriteWord(1, 0x3, 1e20, "s"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Text Value Length = 21, Limit = 16"},
        // No finite number, no integer: NaN would go out as 0 and infinity by the 64-bit end's low bits.
        {"NaN for the four-digit groups is refused unsent", WriteWord(1, 0x3, std::nan(""), "M"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"infinity for the 64-bit words is refused unsent", WriteWord(1, 0x3, HUGE_VAL, "LD"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"LD 64-bit", WriteWord(1, 0x3, 4294967301.0, "LD"),
         {{Tcp("01 10 00 03 00 04 08 " + Registers({5, 0, 1, 0}), 15), {Tcp("01 10 00 03 00 04", 6)}}}, PROTOCOL_OK},
        {"RTU register", WriteWord(1, 0x3, 7, "MI"), {{WithCrc("01 10 00 03 00 01 02 00 07"),
         {WithCrc("01 10 00 03 00 01")}}}, PROTOCOL_OK, {}, "", "0"},
        {"echo with another transaction", WriteWord(1, 0x3, 7, "MI"), {{Tcp("01 10 00 03 00 01 02 00 07", 9),
         {"00 02 00 00 00 06 01 10 00 03 00 01"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Tns Error. Recv Tns = 0002, Need Tns = 0001", "1,20"},
        {"exception", WriteWord(1, 0x3, 7, "MI"), {{Tcp("01 10 00 03 00 01 02 00 07", 9), {Tcp("01 90 02", 3)}}},
         PROTOCOL_DRIVER_ERROR},
        {"an operand offset past 65535", WriteWord(1, 0x65535, 7, "MF"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Register = 73235, Need 0 ~ 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The write delay follows every write that got an answer, a refused one too; a delay past 3000 ms
// is none.
TEST(Pdrv024, WriteDelayFollowsEveryAnsweredWrite) {
    struct Row {
        const char* option;
        uint32_t delayMs;
    } rows[] = {{"1,20", 20}, {"1,5000", 0}};
    for (const Row& row : rows) {
        plat::ScopedFakeClock clock;
        KitPort port;
        BindOptions options;
        options.optionText = row.option;
        DriverUnderTest driver(kPlugin, port, options);
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(Tcp("01 10 00 03 00 01 02 00 07", 9)), {Hex("00 02 00 00 00 06 01 10 00 03 00 01")});
        const uint32_t before = plat::TickCount();
        EXPECT_EQ(driver.WriteWord(1, 0x3, 7, "MI"), PROTOCOL_DRIVER_ERROR) << row.option;
        EXPECT_EQ(driver.ErrorText(), "Received Tns Error. Recv Tns = 0002, Need Tns = 0001");
        const uint32_t elapsed = plat::TickCount() - before;
        EXPECT_GE(elapsed, row.delayMs) << row.option;
        EXPECT_LT(elapsed, row.delayMs + 10) << row.option;
    }
}

// Columns of 15, 15, 12, 14 and 50 units: the station text as written, the first four centred, the
// read size four units into its column.
TEST(Pdrv024, CaptionAndMethodRow) {
    EXPECT_EQ(DrawnCaptions(kPlugin),
              (std::vector<std::string>{"Network ID,",
                                        "read type,",
                                        "start address,",
                                        "buf address,",
                                        "read size(VISION MODBUS)"}));
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(1, "01").Type("MI").Start(0x1F, true).Buffer(10).Size(4)),
              (std::vector<RowCell>{{"01", 0, 15 * u, true},
                                    {"MI", 15 * u, 30 * u, true},
                                    {" 1Fh", 30 * u, 42 * u, true},
                                    {" 10", 42 * u, 56 * u, true},
                                    {"  4", 56 * u, 106 * u, false}}));
}

TEST(Pdrv024Live, TcpAgainstLibmodbus) {
    auto server = vl::modbustest::LibmodbusServer::Tcp();
    ASSERT_TRUE(server->Ok()) << server->Error();
    int fd = vl::modbustest::ConnectLoopback(server->Port());
    ASSERT_GE(fd, 0);
    {
        KitPort port;
        int mi = port.AddMethod(Method().Station(1).Type("MI").Start(40).Size(2).Buffer(0));
        int mb = port.AddMethod(Method().Station(1).Type("MB").Start(0).Size(1).Buffer(5));
        vl::modbustest::LiveDriver driver(kPlugin, port, fd);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteWord(1, 0x41, 4141, "MI"), PROTOCOL_OK);
        server->SetHolding(40, 4040);
        EXPECT_EQ(driver.Read(mi), PROTOCOL_OK);
        EXPECT_EQ(port.Word(0), 4040);
        EXPECT_EQ(port.Word(1), 4141);
        EXPECT_EQ(driver.WriteBit(1, 0x2, 1, "MB"), PROTOCOL_OK);
        EXPECT_EQ(driver.Read(mb), PROTOCOL_OK);
        EXPECT_EQ(port.Word(5), 1 << 2);
    }
    ::close(fd);
}

}  // namespace
