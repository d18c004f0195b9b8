// PowerSync compressor controllers (pdrv236): the status request with its CRC as hexadecimal text,
// error and data replies told apart by their length, the byte values by the method's data type and
// the counters into DWORD cells, and the command lines of writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"
#include "drivers/framework/testkit/recording_draw.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv236";

std::string Line(const std::string& text) { return "'" + text + "' 0D 0A"; }

// 171 hexadecimal characters: 18 of header (error code 0A at 12), then byte i = i.
std::string DataText() {
    std::string s = "000000000000" "0A" "0000";
    for (int i = 0; i < 77; ++i) {
        char t[3];
        std::snprintf(t, sizeof t, "%02X", i);
        s += t;
    }
    return s.substr(0, 171);
}

uint32_t Counter(int firstByte) {
    return static_cast<uint32_t>(firstByte) << 24 | (firstByte + 1) << 16 | (firstByte + 2) << 8 | (firstByte + 3);
}

Stores DataStores(int dataType) {
    Stores s;
    for (int i = 0; i < 74; ++i) s.push_back({dataType, 10 + i, static_cast<double>(i), {}});
    for (int i = 0; i < 5; ++i) s.push_back({DATA_TYPE_DWORD, 10 + i, static_cast<double>(Counter(14 + 4 * i)), {}});
    s.push_back({DATA_TYPE_DWORD, 15, static_cast<double>(Counter(61)), {}});
    s.push_back({DATA_TYPE_DWORD, 16, static_cast<double>(0x4243), {}});
    return s;
}

TEST(PowerSync, Reads) {
    const std::string request0 = Line("FF010006FE03006A48FD");
    const Method m = Method().Station(0).Buffer(10);
    const std::string data = DataText();
    const Case cases[] = {
        {"a data line of 173 characters", m, {{request0, {Line(data)}}}, PROTOCOL_OK, DataStores(DATA_TYPE_WORD)},
        {"byte values as DWORD: the counters replace the first seven", Method().Station(0).Buffer(10).Data(DATA_TYPE_DWORD),
         {{request0, {Line(data)}}}, PROTOCOL_OK, DataStores(DATA_TYPE_DWORD)},
        {"an error line of 172 characters; code 0A is 10", m, {{request0, {Line(data.substr(0, 170))}}},
         PROTOCOL_DRIVER_ERROR, {}, "Compressor is Error Return. Error Code = 10."},
        {"a short error line in pieces", m, {{request0, {"'00000000'", Line("00000C00000000")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Compressor is Error Return. Error Code = 12."},
        {"lower-case digits pass and count 0", m, {{request0, {Line("000000000000" "0c" "000000")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Compressor is Error Return. Error Code = 00."},
        {"a character that is not a digit", m, {{request0, {Line("0000000000000000G0000")}}}, PROTOCOL_CODE_BAD},
        {"station 1", Method().Station(1).Buffer(10), {{Line("FF020006FE0300A4A8FD")}}, PROTOCOL_TIMEOUT},
        {"receive area full", m, {{request0, {Repeat('0', 1024)}}}, PROTOCOL_SIZE_TOO_BIG},
        {"a station whose low byte is 255 is refused unsent", Method().Station(255).Buffer(10), {},
         PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PowerSync, Writes) {
    const Case cases[] = {
        {"START to station 0", WriteWord(0, 0, 0, "START"), {{"'STARTA' 0A", {"'OK....' 0A"}}}, PROTOCOL_OK},
        {"STOP to station 25 by a bit", WriteBit(25, 0, 1, "STOP"), {{"'STOPZ' 0A", {"'x' 0A", "'12345' 0A"}}},
         PROTOCOL_OK},
        // One letter names the station: 27 would go as B and stop station 1's compressor.
        {"STOP to station 27 is refused unsent", WriteBit(27, 0, 1, "STOP"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 27, Need 0 ~ 25"},
        {"LOADX is LOAD", WriteWord(2, 0, 0, "LOADX"), {{"'LOADC' 0A", {"'ABCDEF' 0A"}}}, PROTOCOL_OK},
        {"UNLOAD, STATUS, RESET", WriteWord(3, 0, 0, "UNLOAD"), {{"'UNLOADD' 0A", {"'ABCDEF' 0A"}}}, PROTOCOL_OK},
        {"STATUS", WriteWord(3, 0, 0, "STATUS"), {{"'STATUSD' 0A", {"'ABCDEF' 0A"}}}, PROTOCOL_OK},
        {"RESET", WriteWord(3, 0, 0, "RESET"), {{"'RESETD' 0A", {"'ABCDEF' 0A"}}}, PROTOCOL_OK},
        {"silence", WriteWord(0, 0, 0, "START"), {{"'STARTA' 0A"}}, PROTOCOL_TIMEOUT},
        {"an unknown command is refused unsent", WriteWord(0, 0, 0, "start"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown Write Command. Write Command = START, STOP, STATUS, LOAD, UNLOAD, RESET."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write empties the device before its command is judged: a refused command has cleared it too.
TEST(PowerSync, WritesClearTheDeviceFirst) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "X"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(port.Device().clears, 1);
    EXPECT_TRUE(port.Device().Writes().empty());
    port.Device().Expect(Hex("'STARTA' 0A"), std::vector<Bytes>{Hex("'OK....' 0A")});
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "START"), PROTOCOL_OK);
    EXPECT_EQ(port.Device().clears, 2);
    EXPECT_TRUE(port.Device().Done());
}

TEST(PowerSync, PresentsItselfAndItsList) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(4).Type("ANY").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "PowerSync");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (Power$ync Compressor)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].text, "  4");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[2].x, 18 * 9);
    EXPECT_EQ(row.Calls()[4].x, 42 * 9);
}

}  // namespace
