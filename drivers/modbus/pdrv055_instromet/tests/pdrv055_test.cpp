// Instromet MODBUS ASCII (pdrv055): function and layout from the text, one register per value,
// TIME writes; scripted (libmodbus has no ASCII).
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "drivers/modbus/tests/support/method_rows.h"
#include "drivers/modbus/tests/support/panel_time.h"
#include "drivers/modbus/tests/support/value_bytes.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace vl::modbustest;

const char* kPlugin = "pdrv055";

TEST(Pdrv055, LoadsAsTheFirstGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Instromet MODBUS ASCII");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

// Captions in columns of 12, 12, 12, 12 and 40 units; the row in the same columns, the read size
// two units into its column, a DWORD method's row six units further right.
TEST(Pdrv055, CaptionsAndMethodRow) {
    EXPECT_EQ(DrawnCaptions(kPlugin),
              (std::vector<std::string>{"Station,",
                                        "Data Type,",
                                        "Read Address,",
                                        "buf address,",
                                        "read size (Instromet MODBUS ASCII)"}));
    const int u = kHalfHeightUnit;
    const std::vector<RowCell> row = {{"1", 0, 12 * u, true},
                                      {"3F", 12 * u, 24 * u, true},
                                      {" 1Fh", 24 * u, 36 * u, true},
                                      {" 10", 36 * u, 48 * u, true},
                                      {"  4", 50 * u, 90 * u, false}};
    Method m = Method().Station(1, "1").Type("3F").Start(0x1F, true).Buffer(10).Size(4);
    EXPECT_EQ(DrawnRow(kPlugin, m), row);
    std::vector<RowCell> shifted = row;
    for (RowCell& cell : shifted) cell.left += 6 * u, cell.right += 6 * u;
    EXPECT_EQ(DrawnRow(kPlugin, m.Data(DATA_TYPE_DWORD)), shifted);
}

TEST(Pdrv055, ReadTable) {
    const std::string kFloats = Floats32({1.5f, -2.25f, 100.0f, 0.1f, 12345.678f}, Order32::LowWordFirst);
    const Case cases[] = {
        {"registers", Method().Station(1).Type("3").Start(100).Size(2), {{ModbusAsciiLine("01 03 00 64 00 02"),
         {ModbusAsciiLine("01 03 04 00 01 00 02")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2})},
        {"floats, one register per value", Method().Station(1).Type("3F").Size(5).Data(DATA_TYPE_FLOAT),
         {{ModbusAsciiLine("01 03 00 00 00 05"), {ModbusAsciiLine("01 03 14 " + kFloats)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5, -2.25, 100.0, 0.1f, 12345.678f}), "", "1"},
        {"floats, two registers each", Method().Station(1).Type("3F").Size(5).Data(DATA_TYPE_FLOAT),
         {{ModbusAsciiLine("01 03 00 00 00 0A"), {ModbusAsciiLine("01 03 14 " + kFloats)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5, -2.25, 100.0, 0.1f, 12345.678f})},
        {"3d high word first", Method().Station(1).Type("3d").Size(1).Data(DATA_TYPE_INT64),
         {{ModbusAsciiLine("01 03 00 00 00 02"), {ModbusAsciiLine("01 03 04 00 01 00 02")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {65538})},
        {"coils, high byte first", Method().Station(1).Type("1X").Size(2), {{ModbusAsciiLine("01 01 00 00 00 20"),
         {ModbusAsciiLine("01 01 04 80 05 00 01")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x8005, 1})},
        {"doubles", Method().Station(1).Type("3FD").Size(1).Data(DATA_TYPE_DOUBLE),
         {{ModbusAsciiLine("01 03 00 00 00 04"),
         {ModbusAsciiLine("01 03 08 3F F8 00 00 00 00 00 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_DOUBLE, 0, {1.5})},
        {.name = "exception, its received line left open",
         .call = Method().Station(1).Type("3").Size(1),
         .exchanges = {{ModbusAsciiLine("01 03 00 00 00 01"), {ModbusAsciiLine("01 83 01")}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Modbus return Error Code(01h) - Illegal function",
         .lineEnds = "S"},
        {"another station", Method().Station(1).Type("3").Size(1), {{ModbusAsciiLine("01 03 00 00 00 01"),
         {ModbusAsciiLine("02 03 02 00 07")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station Error. Recv Station = 02, Need Station = 01"},
        {"a frame of another length at 2.5 s starts the wait again: the reply at 4.5 s is stored",
         Method().Station(1).Type("3").Size(1),
         {{ModbusAsciiLine("01 03 00 00 00 01"),
           {After(2500, ModbusAsciiLine("01 03 00")), After(4500, ModbusAsciiLine("01 03 02 00 07"))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {.name = "frames of another length every 1.5 s: time-out after four time-outs",
         .call = Method().Station(1).Type("3").Size(1),
         .exchanges = {{ModbusAsciiLine("01 03 00 00 00 01"), FramesEvery(1500, 15000, ModbusAsciiLine("01 03 00"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(ModbusAsciiLine("01 03 00"), 3)},
        {.name = "a frame of another length is dropped, its line left open",
         .call = Method().Station(1).Type("3").Size(1),
         .exchanges = {{ModbusAsciiLine("01 03 00 00 00 01"),
                        {ModbusAsciiLine("01 03 00"), ModbusAsciiLine("01 03 02 00 07")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {7}),
         .lineEnds = "SR"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv055, WriteTable) {
    const std::string tail = " 00 0D 0A 00 30 31 30 30 35";
    const Case cases[] = {
        {"TIME from the write's numbers", WriteWord(1, 0x2412, 3045, "TIME", 1608),
         {{ModbusAsciiLine("01 10 FF FF 00 04 08 18 0C 10 08 1E 2D 02 02"), {ModbusAsciiLine("01 10 FF FF 00 04")}}},
          PROTOCOL_OK},
        {"TIMEX is a TIME write", WriteWord(1, 0x2412, 3045, "TIMEX", 1608),
         {{ModbusAsciiLine("01 10 FF FF 00 04 08 18 0C 10 08 1E 2D 02 02"), {ModbusAsciiLine("01 10 FF FF 00 04")}}},
          PROTOCOL_OK},
        {"TIME3", WriteWord(1, 0x2412, 3045, "TIME3", 1608),
         {{ModbusAsciiLine("01 10 01 F4 00 04 08 2D 1E 08 01 10 0C 18" + tail),
          {ModbusAsciiLine("01 10 01 F4 00 04")}}},
         PROTOCOL_OK},
        {"32-bit register pair", WriteWord(1, 0x100, 0x12345678, "16D"),
         {{ModbusAsciiLine("01 10 00 64 00 02 04 56 78 12 34"),
         {ModbusAsciiLine("01 10 00 64 00 02")}}}, PROTOCOL_OK},
        {"single register with 06h", WriteWord(1, 0x100, 7, "6"), {{ModbusAsciiLine("01 06 00 64 00 07"),
         {ModbusAsciiLine("01 06 00 64 00 07")}}}, PROTOCOL_OK},
        {"a double with 06h goes with its eight bytes, no count", WriteWord(1, 0x100, 1.5, "6FD"),
         {{ModbusAsciiLine("01 06 00 64 3F F8 00 00 00 00 00 00"), {ModbusAsciiLine("01 06 00 64 3F F8")}}},
         PROTOCOL_OK},
        {"the whole address read as decimal: 10000h is register 10000", WriteWord(1, 0x10000, 7, "6"),
         {{ModbusAsciiLine("01 06 27 10 00 07"), {ModbusAsciiLine("01 06 27 10 00 07")}}}, PROTOCOL_OK},
        {"a register past 65535 refused unsent", WriteWord(1, 0x70000, 7, "6"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 70000, Need 0 ~ 65535"},
        // No finite number, no digits: NaN would go out as 0000, as minutes and seconds 00.
        {"NaN for a register is refused unsent", WriteWord(1, 0x100, std::nan(""), "6"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"TIME with infinity is refused unsent", WriteWord(1, 0x2412, HUGE_VAL, "TIME", 1608), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"bit with any text", WriteBit(1, 0x100, 1), {{ModbusAsciiLine("01 10 00 64 00 01 02 00 01"),
         {ModbusAsciiLine("01 10 00 64 00 01")}}}, PROTOCOL_OK},
        {"answer of another length", WriteWord(1, 0x100, 7, "6"), {{ModbusAsciiLine("01 06 00 64 00 07"),
         {ModbusAsciiLine("01 06 00 64")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Data Size Error. Recv Data Size = 13, Need Size > 14"},
        {"answer from another station", WriteWord(1, 0x100, 7, "6"), {{ModbusAsciiLine("01 06 00 64 00 07"),
         {ModbusAsciiLine("03 06 00 64 00 07")}}}, PROTOCOL_DRIVER_ERROR},
        {"a TIME field its byte cannot carry", WriteWord(1, 0x2412, 65535, "TIME", 1608), {}, PROTOCOL_DRIVER_ERROR},
        {"address digits with a letter", WriteWord(1, 0x10C, 7, "6"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 010C is not a decimal register number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv055, ClockRecords) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(vl::modbustest::PanelTime());
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(ModbusAsciiLine("01 10 00 07 00 04 08 18 05 11 0D 2D 1E 02 02")),
                         {Hex(ModbusAsciiLine("01 10 00 07 00 04"))});
    EXPECT_EQ(driver.WriteWord(1, 0x7, 0, "TIME12"), PROTOCOL_OK);
    const Bytes time2 = Hex(ModbusAsciiLine("01 10 01 F4 00 04 08 1E 2D 0D 06 11 05 18 00 0D 0A 00 30 31 30 30 35"));
    const Bytes time2Answer = Hex(ModbusAsciiLine("01 10 01 F4 00 04"));
    port.Device().Expect(time2, {time2Answer});
    EXPECT_EQ(driver.WriteWord(1, 0x7, 0, "TIME2"), PROTOCOL_OK);
    // TIME2 takes no address: one with a digit A-F, or past 65535, is no reason to refuse it.
    for (int32_t address : {0x1A, 0x70000}) {
        port.Device().Expect(time2, {time2Answer});
        EXPECT_EQ(driver.WriteWord(1, address, 0, "TIME2"), PROTOCOL_OK) << address;
    }
    EXPECT_EQ(driver.WriteWord(1, 0x1A, 0, "TIME1"), PROTOCOL_BAD_ADDRESS) << "TIME1 sends its address";
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

}  // namespace
