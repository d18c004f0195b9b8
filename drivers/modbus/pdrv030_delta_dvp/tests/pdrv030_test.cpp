// Delta DVP (pdrv030): Modbus ASCII frames by device letter, scripted (libmodbus has no ASCII).
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "drivers/modbus/tests/support/method_rows.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace vl::modbustest;

const char* kPlugin = "pdrv030";

TEST(Pdrv030, LoadsAsTheBlockWriteGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Delta DVP Series PLC");
    EXPECT_EQ(driver.MinorVersion(), 8);
}

// The captions and the row of the framework's five columns, 12, 15, 12, 12 and 50 units: the
// station text as written, the first four centred, the read size four units into its column.
TEST(Pdrv030, CaptionsAndMethodRow) {
    EXPECT_EQ(DrawnCaptions(kPlugin),
              (std::vector<std::string>{"Station,",
                                        "read Command,",
                                        "start address,",
                                        "buf address,",
                                        "read Size(Delta DVP Series PLC)"}));
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(1, "1").Type("DD").Start(0x1F, true).Buffer(10).Size(4)),
              (std::vector<RowCell>{{"1", 0, 12 * u, true},
                                    {"DD", 12 * u, 27 * u, true},
                                    {" 1Fh", 27 * u, 39 * u, true},
                                    {" 10", 39 * u, 51 * u, true},
                                    {"  4", 51 * u, 101 * u, false}}));
}

TEST(Pdrv030, ReadTable) {
    const std::string bad = "'XX' 0D 0A";
    const Case cases[] = {
        {"D words", Method().Station(1).Type("D").Size(3).Buffer(10), {{ModbusAsciiLine("01 03 10 00 00 03"),
         {ModbusAsciiLine("01 03 06 " + Registers({1, 2, 3}))}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1, 2, 3})},
        {"DD: 32-bit low word first", Method().Station(1).Type("DD").Size(1).Data(DATA_TYPE_INT64),
         {{ModbusAsciiLine("01 03 10 00 00 02"), {ModbusAsciiLine("01 03 04 FF FE FF FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {-2})},
        {"M coils from the start word", Method().Station(1).Type("M").Start(1).Size(2),
         {{ModbusAsciiLine("01 01 08 10 00 20"), {ModbusAsciiLine("01 01 04 05 80 01 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x8005, 1})},
        {"XB: holding registers from 0400h as bytes, one extra for an odd size", Method().Station(1).Type("XB").Size(3),
         {{ModbusAsciiLine("01 03 04 00 00 02"), {ModbusAsciiLine("01 03 04 01 02 03 04")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2, 3, 4})},
        {"D4: input registers", Method().Station(2).Type("D4").Start(5).Size(1), {{ModbusAsciiLine("02 04 10 05 00 01"),
         {ModbusAsciiLine("02 04 02 00 2A")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"DF: floats b1 b0 b3 b2", Method().Station(1).Type("DF").Size(1).Data(DATA_TYPE_FLOAT),
         {{ModbusAsciiLine("01 03 10 00 00 02"), {ModbusAsciiLine("01 03 04 00 00 3F C0")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"DFD: doubles", Method().Station(1).Type("DFD").Size(1).Data(DATA_TYPE_DOUBLE),
         {{ModbusAsciiLine("01 03 10 00 00 04"), {ModbusAsciiLine("01 03 08 3F F8 00 00 00 00 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DOUBLE, 0, {1.5})},
        {"noise before the frame", Method().Station(1).Type("D").Size(1), {{ModbusAsciiLine("01 03 10 00 00 01"),
         {"00 FF 41 " + ModbusAsciiLine("01 03 02 00 07")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {.name = "a frame of another length is dropped, its line ended",
         .call = Method().Station(1).Type("D").Size(1),
         .exchanges = {{ModbusAsciiLine("01 03 10 00 00 01"),
                        {ModbusAsciiLine("01 03 04 00 07 00 08"), ModbusAsciiLine("01 03 02 00 07")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {7}),
         .lineEnds = "SRR"},
        {"a frame of another length at 2.5 s starts the wait again: the reply at 4.5 s is stored",
         Method().Station(1).Type("D").Size(1),
         {{ModbusAsciiLine("01 03 10 00 00 01"),
           {After(2500, ModbusAsciiLine("01 03 04 00 07 00 08")), After(4500, ModbusAsciiLine("01 03 02 00 07"))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {.name = "frames of another length every 1.5 s: time-out after four time-outs",
         .call = Method().Station(1).Type("D").Size(1),
         .exchanges = {{ModbusAsciiLine("01 03 10 00 00 01"), FramesEvery(1500, 15000, ModbusAsciiLine("01 03 04 00 07 00 08"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(ModbusAsciiLine("01 03 04 00 07 00 08"), 3)},
        {.name = "exception, LRC unchecked, every line ended",
         .call = Method().Station(1).Type("D").Size(1),
         .exchanges = {{ModbusAsciiLine("01 03 10 00 00 01"), {"':01830200' 0D 0A"}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Delta PLC return Error Code(02h) - Illegal data address",
         .lineEnds = "SR"},
        {"exception code 0", Method().Station(1).Type("D").Size(1), {{ModbusAsciiLine("01 03 10 00 00 01"),
         {ModbusAsciiLine("01 83 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Delta PLC return Error Code(00h) - New Error : See Exception codes of modbus manual."},
        {"a seven-character exception line: its code is the line end", Method().Station(1).Type("D").Size(1),
         {{ModbusAsciiLine("01 03 10 00 00 01"), {"':0183' 0D 0A"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Delta PLC return Error Code(00h) - New Error : See Exception codes of modbus manual."},
        {"another station", Method().Station(1).Type("D").Size(1), {{ModbusAsciiLine("01 03 10 00 00 01"),
         {ModbusAsciiLine("02 03 02 00 07")}}}, 2007, {},
          "Received Station Error. Recv Station = 02, Need Station = 01"},
        {"bad LRC", Method().Station(1).Type("D").Size(1), {{ModbusAsciiLine("01 03 10 00 00 01"),
         {"':0103020007FF' 0D 0A"}}}, 2007, {}, "Received CRC Code Error. Recv CRC = FF, Need CRC = F3"},
        {"another function", Method().Station(1).Type("D").Size(1), {{ModbusAsciiLine("01 03 10 00 00 01"),
         {ModbusAsciiLine("01 04 02 00 07")}}}, 2007, {},
         "Received Function Code Error. Recv Function = 04, Need Function = 03"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv030, WriteTable) {
    const Case cases[] = {
        {"word to D100", WriteWord(1, 0x100, 5, "D"), {{ModbusAsciiLine("01 10 10 64 00 01 02 00 05"),
         {ModbusAsciiLine("01 10 10 64 00 01")}}}, PROTOCOL_OK},
        {"32-bit word write", WriteWord(1, 0x100, 0x12345678, "DD"),
         {{ModbusAsciiLine("01 10 10 64 00 02 04 56 78 12 34"), {ModbusAsciiLine("01 10 10 64 00 02")}}}, PROTOCOL_OK},
        {"coil M165", WriteBit(1, 0x105, 1, "M"), {{ModbusAsciiLine("01 05 08 A5 FF 00"),
         {ModbusAsciiLine("01 05 08 A5 FF 00")}}},
         PROTOCOL_OK},
        {"bit to a T register writes 1 with 10h", WriteBit(1, 0x0, 1, "T"),
         {{ModbusAsciiLine("01 10 06 00 00 01 02 00 01"),
         {ModbusAsciiLine("01 10 06 00 00 01")}}}, PROTOCOL_OK},
        {"bit with T5X writes a coil", WriteBit(1, 0x0, 1, "T5X"), {{ModbusAsciiLine("01 05 06 00 FF 00"),
         {ModbusAsciiLine("01 05 06 00 FF 00")}}}, PROTOCOL_OK},
        {"one register with 06h", WriteWord(1, 0x100, 5, "D6"), {{ModbusAsciiLine("01 06 10 64 00 05"),
         {ModbusAsciiLine("01 06 10 64 00 05")}}}, PROTOCOL_OK},
        {"a float with 06h goes with its four bytes, no count", WriteWord(1, 0x100, 1.5, "D6F"),
         {{ModbusAsciiLine("01 06 10 64 00 00 3F C0"), {ModbusAsciiLine("01 06 10 64 00 00")}}}, PROTOCOL_OK},
        // No finite number, no register digits: refused unsent, a block whole.
        {"NaN for a register is refused unsent", WriteWord(1, 0x100, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"an infinite float element keeps the block back", WriteBlock(1, 0x100, Hex("00 00 80 3F 00 00 80 FF"),
         BLOCK_WRITE_FLOAT, "DD"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"word write to a bit device letter", WriteWord(1, 0x100, 5, "X"), {}, 2007, {},
         "Write Command(Extra2) Input Error. Command = T, C, D"},
        {"bit write to D", WriteBit(1, 0x100, 1, "D"), {}, 2007, {},
         "Write Command(Extra2) Input Error. Command = X, Y, M, T, C"},
        {"answer of another length", WriteWord(1, 0x100, 5, "D"), {{ModbusAsciiLine("01 10 10 64 00 01 02 00 05"),
         {ModbusAsciiLine("01 10 10 64 00 01 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Data Size Error. Recv Data Size = 19, Need Size > 14"},
        {"a short answer is checked before its length", WriteWord(1, 0x100, 5, "D"),
         {{ModbusAsciiLine("01 10 10 64 00 01 02 00 05"), {"':01' 0D 0A"}}}, 2007, {},
         "Received CRC Code Error. Recv CRC = 01, Need CRC = 00"},
        {"exception answer fails the function check", WriteWord(1, 0x100, 5, "D"),
         {{ModbusAsciiLine("01 10 10 64 00 01 02 00 05"), {ModbusAsciiLine("01 90 02")}}}, 2007},
        {"the whole address read as decimal: 10000h is D10000, register 3710h", WriteWord(1, 0x10000, 5, "D"),
         {{ModbusAsciiLine("01 10 37 10 00 01 02 00 05"), {ModbusAsciiLine("01 10 37 10 00 01")}}}, PROTOCOL_OK},
        {"D past register 65535 refused unsent", WriteWord(1, 0x70000, 5, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 74096, Need 0 ~ 65535"},
        {"address digits with a letter", WriteWord(1, 0x1A, 5, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal register number."},
        {"no answer", WriteWord(1, 0x100, 5, "D"), {{ModbusAsciiLine("01 10 10 64 00 01 02 00 05")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv030, BlockWrites) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const uint8_t three[] = {7, 0, 9};
    port.Device().Expect(Hex(ModbusAsciiLine("01 10 11 00 00 01 02 00 07")),
    {Hex(ModbusAsciiLine("01 10 11 00 00 01"))});
    EXPECT_EQ(driver.WriteBlock(1, 0x100, three, 3, BLOCK_WRITE_USHORT, "D"), PROTOCOL_OK);
    std::vector<uint16_t> many(250, 1);
    port.Device().Expect(Hex(ModbusAsciiLine("01 10 10 00 00 64 C8 " + Registers({}) + std::string() +
                                       [] {
                                           std::string s;
                                           for (int i = 0; i < 100; ++i) s += " 00 01";
                                           return s;
                                       }())),
                         {Hex(ModbusAsciiLine("01 10 10 00 00 64"))});
    EXPECT_EQ(driver.WriteBlock(1, 0, many.data(), 500, BLOCK_WRITE_USHORT, "D"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteBlock(1, 0, three, 1, BLOCK_WRITE_USHORT, "D"), 2007);
    EXPECT_EQ(driver.ErrorText(), "BLOCK Write Array Size < 1. Input Write Data(size >= 1).");
    EXPECT_EQ(driver.WriteBlock(1, 0, three, 3, BLOCK_WRITE_BYTE, "D"), 2007);
    std::vector<double> doubles(100, 1.0);
    EXPECT_EQ(driver.WriteBlock(1, 0, doubles.data(), 800, BLOCK_WRITE_DOUBLE, "DFD"), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver.ErrorText(), "Request Too Long. Byte Count = 800, Limit = 255");
    EXPECT_EQ(driver.WriteBlock(1, 0xF000, three, 2, BLOCK_WRITE_USHORT, "D"), PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(driver.ErrorText(), "Write Address Error. Address = 65536, Need 0 ~ 65535");
    EXPECT_EQ(port.Device().Writes().size(), 2u);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

}  // namespace
