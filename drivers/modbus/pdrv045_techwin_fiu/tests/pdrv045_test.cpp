// TECHWIN FIU (pdrv045): two-byte station, CRC high byte first, event fetches within a read,
// command writes and downloads from the project folder.
#include <gtest/gtest.h>

#include <cmath>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "drivers/modbus/tests/support/method_rows.h"
#include "drivers/modbus/tests/support/panel_time.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace vl::modbustest;

const char* kPlugin = "pdrv045";
namespace fs = std::filesystem;

// The panel's project folder lies under a base folder of this test process.
class ProjectBase : public ::testing::Environment {
public:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vl-techwin-XXXXXX").string();
        base = mkdtemp(templ.data());
        setenv("VANTORELISK_BASE", base.c_str(), 1);
        fs::create_directories(Scan());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static fs::path Scan() { return fs::path(base) / "Flash Disk" / "Drovanique" / "Project" / "SCAN"; }
    static std::string base;
};
std::string ProjectBase::base;
const auto* const kProjectBase = ::testing::AddGlobalTestEnvironment(new ProjectBase);

void WriteFile(const fs::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(Pdrv045, LoadsAsTheFirstGeneration) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "TECHWIN FIU");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

// One caption line; a row of station "%3d", type text, start address, buffer address and read
// size at 0, 10, 20, 30 and 40 units.
TEST(Pdrv045, CaptionAndMethodRow) {
    const std::vector<std::string> caption = {
        "station,       read type,    address,   buf address,  read size (TECHWIN FIU Controller)"};
    EXPECT_EQ(DrawnCaptions(kPlugin), caption);
    const int u = kHalfHeightUnit;
    EXPECT_EQ(DrawnRow(kPlugin, Method().Station(1, "0001").Type("DI").Start(0x1F, true).Buffer(10).Size(4)),
              (std::vector<RowCell>{{"  1", 0}, {"DI", 10 * u}, {" 1Fh", 20 * u}, {" 10", 30 * u}, {"  4", 40 * u}}));
}

TEST(Pdrv045, ReadTable) {
    const Case cases[] = {
        {"digital inputs, one byte per eight", Method().Station(1).Type("DI").Start(10).Size(16).Buffer(100),
         {{WithCrcHighFirst("00 01 02 00 0A 00 10"), {WithCrcHighFirst("00 01 02 02 AA 55")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 100, {0xAA, 0x55})},
        {"analog inputs", Method().Station(1).Type("ai").Start(0).Size(2), {{WithCrcHighFirst("00 01 04 00 00 00 02"),
         {WithCrcHighFirst("00 01 04 04 01 2C FF FF")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {300, 65535})},
        {"another text reads analog inputs", Method().Station(1).Type("XYZ").Start(0).Size(1),
         {{WithCrcHighFirst("00 01 04 00 00 00 01"), {WithCrcHighFirst("00 01 04 02 00 07")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"COMM float, least significant byte first", Method().Station(1).Type("COMM").Data(DATA_TYPE_FLOAT),
         {{WithCrcHighFirst("00 01 33"), {WithCrcHighFirst("00 01 33 04 00 00 C0 3F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"UPLOAD every byte", Method().Station(1).Type("UPLOAD"), {{WithCrcHighFirst("00 01 36"),
         {WithCrcHighFirst("00 01 36 03 01 02 03")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2, 3})},
        {"a reply to another command is dropped", Method().Station(1).Type("AI").Size(1),
         {{WithCrcHighFirst("00 01 04 00 00 00 01"),
         {WithCrcHighFirst("00 01 05 02 00 09"), WithCrcHighFirst("00 01 04 02 00 07")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"a reply to another command at 2.5 s starts the wait again: the reply at 4.5 s is stored",
         Method().Station(1).Type("AI").Size(1),
         {{WithCrcHighFirst("00 01 04 00 00 00 01"),
           {After(2500, WithCrcHighFirst("00 01 05 02 00 09")), After(4500, WithCrcHighFirst("00 01 04 02 00 07"))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {.name = "replies to another command every 1.5 s: time-out after four time-outs",
         .call = Method().Station(1).Type("AI").Size(1),
         .exchanges = {{WithCrcHighFirst("00 01 04 00 00 00 01"), FramesEvery(1500, 15000, WithCrcHighFirst("00 01 05 02 00 09"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(WithCrcHighFirst("00 01 05 02 00 09"), 3)},
        {.name = "exception, its received line left open",
         .call = Method().Station(1).Type("AI").Size(1),
         .exchanges = {{WithCrcHighFirst("00 01 04 00 00 00 01"), {"00 01 84 02 00 00"}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Modbus return Error Code(02h) - Illegal data address",
         .lineEnds = "S"},
        {"a start address its two bytes cannot carry is refused unsent", Method().Station(1).Type("AI").Start(70000),
         {}, PROTOCOL_BAD_ADDRESS, {}, "Read Address Error. Address = 70000, Need 0 ~ 65535"},
        {"station", Method().Station(1).Type("AI").Size(1), {{WithCrcHighFirst("00 01 04 00 00 00 01"),
         {WithCrcHighFirst("00 02 04 02 00 07")}}}, PROTOCOL_DRIVER_ERROR, {}, "Recviced Station Error."},
        {"CRC", Method().Station(1).Type("AI").Size(1), {{WithCrcHighFirst("00 01 04 00 00 00 01"),
         {"00 01 04 02 00 07 12 34"}}}, PROTOCOL_DRIVER_ERROR, {}},
        {"too few data bytes store nothing", Method().Station(1).Type("AI").Size(3),
         {{WithCrcHighFirst("00 01 04 00 00 00 03"), {WithCrcHighFirst("00 01 04 02 00 07")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received Data Size Error. Recv Data Size = 2, Need Data Size = 6"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

std::string Record(int station, int point, int state, int index) {
    char b[80];
    std::snprintf(b, sizeof b, "%02X %02X %02X %02X 07 E8 05 11 0D 2D 1E 00 %02X", station, point >> 8, point & 0xFF,
                  state, index);
    return b;
}

TEST(Pdrv045, EventsAnnouncedInAReplyAreFetchedAndApplied) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int di = port.AddMethod(Method().Station(1).Type("DI").Start(10).Size(16).Buffer(100));
    BindOptions options;
    options.optionText = "1,600";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrcHighFirst("00 01 02 00 0A 00 10")), {Hex(WithCrcHighFirst("80 01 02 02 00 00"))});
    port.Device().Expect(Hex(WithCrcHighFirst("00 01 30")),
                         {Hex(WithCrcHighFirst("00 01 30 28 00 " + Record(1, 19, 1, 1) + " " + Record(2, 19, 1, 2) +
                                               " " + Record(1, 12, 1, 3)))});
    std::vector<int32_t> results = driver.Read(di);
    EXPECT_EQ(results.back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
    EXPECT_EQ(port.Word(101), 1 << 1) << "point 19 is bit 1 of the second cell";
    EXPECT_EQ(port.Word(100), 1 << 2) << "point 12 is bit 2 of the first cell";
    EXPECT_EQ(port.Word(620), 1) << "the third record's station";
    EXPECT_EQ(port.Word(621), 12);
    EXPECT_EQ(port.Word(623), 2024);
    EXPECT_EQ(port.Word(629), 3);
    EXPECT_EQ(port.Word(610), 2);
}

TEST(Pdrv045, WriteTable) {
    const std::string select = WithCrcHighFirst("00 01 05 01 00 00 0C FF 00");
    const std::string execute = WithCrcHighFirst("00 01 05 01 01 00 0C FF 00");
    const Case cases[] = {
        {"DIRECT output", WriteBit(1, 0x12, 1, "DIRECT"), {{WithCrcHighFirst("00 01 05 00 00 00 0C FF 00"),
         {WithCrcHighFirst("00 01 05 00 00 00 0C FF 00")}}}, PROTOCOL_OK},
        {"analog output", WriteWord(1, 0x12, 300, "AO"), {{WithCrcHighFirst("00 01 06 00 0C 01 2C"),
         {WithCrcHighFirst("00 01 06 00 0C 01 2C")}}}, PROTOCOL_OK},
        {"reset", WriteWord(1, 0, 0, "RESET"), {{WithCrcHighFirst("00 01 35"), {WithCrcHighFirst("00 01 35 00")}}},
         PROTOCOL_OK},
        {"reset refused by its acknowledge", WriteWord(1, 0, 0, "RESET"), {{WithCrcHighFirst("00 01 35"),
         {WithCrcHighFirst("00 01 35 05")}}}, PROTOCOL_DRIVER_ERROR, {}, "Write Ack Error. Recv Code = 05"},
        {"AI as a write stores from Extra2", WriteWord(1, 0x20, 2, "AI", 300),
         {{WithCrcHighFirst("00 01 04 00 14 00 02"),
         {WithCrcHighFirst("00 01 04 04 00 05 00 06")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 300, {5, 6})},
        // The count goes out in two bytes: 65538 would ask for 2 inputs, -65534 for 2 as well.
        {"AI as a write with a count its two bytes cannot carry is refused unsent",
         WriteWord(1, 0x20, 65538, "AI", 300), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Count = 65538, Limit = 65535"},
        {"DI as a write with a negative count is refused unsent", WriteWord(1, 0x20, -65534, "DI", 300), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Count = -65534, Limit = 65535"},
        {"AI as a write with count 65535 goes out whole", WriteWord(1, 0x20, 65535, "AI", 300),
         {{WithCrcHighFirst("00 01 04 00 14 FF FF"), {WithCrcHighFirst("00 01 04 02 00 07")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received Data Size Error. Recv Data Size = 2, Need Data Size = 131070"},
        // No finite number, no count: NaN would ask for 0 inputs.
        {"AI as a write with a NaN count is refused unsent", WriteWord(1, 0x20, std::nan(""), "AI", 300), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"AO with infinity is refused unsent", WriteWord(1, 0x12, HUGE_VAL, "AO"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"unknown command", WriteWord(1, 0, 0, "OPEN"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error.  Write Command = DO, CONFIG, LOGIC, TIME."},
        {"no answer", WriteWord(1, 0, 0, "RESET"), {{WithCrcHighFirst("00 01 35")}}, PROTOCOL_TIMEOUT},
        {"address digits with a letter", WriteWord(1, 0x1B, 0, "AO"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001B is not a decimal register number."},
        {"RESET sends no address: one with a digit A-F is not refused", WriteWord(1, 0x1B, 0, "RESET"),
         {{WithCrcHighFirst("00 01 35"), {WithCrcHighFirst("00 01 35 00")}}}, PROTOCOL_OK},
        {"the whole address read as decimal: AO point 10000 (2710h)", WriteWord(1, 0x10000, 300, "AO"),
         {{WithCrcHighFirst("00 01 06 27 10 01 2C"), {WithCrcHighFirst("00 01 06 27 10 01 2C")}}}, PROTOCOL_OK},
        {"a station its two bytes cannot carry is refused unsent, not cut to station 4464", WriteWord(70000, 0, 0,
         "RESET"), {}, PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 70000, Need 0 ~ 65535"},
        {"an AO point past 65535 refused unsent", WriteWord(1, 0x70000, 1, "AO"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 70000, Need 0 ~ 65535"},
        {.name = "DO selects, then executes once the select is echoed",
         .call = WriteBit(1, 0x12, 1, "do"),
         .exchanges = {{select, {select}}, {execute, {execute}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv045, TimeWriteSendsThePanelClock) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(vl::modbustest::PanelTime());
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrcHighFirst("00 01 34 07 E8 05 11 0D 2D 1E 01 2C")),
                         {Hex(WithCrcHighFirst("00 01 34 00"))});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "TIME"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

TEST(Pdrv045, Downloads) {
    WriteFile(ProjectBase::Scan() / "CFG_DOWNLOAD.TXT", "1, 2,,3\r\n4,5\n\n6\n");
    WriteFile(ProjectBase::Scan() / "LOGIC0001.txt", std::string("\x10\x20\x30", 3));
    WriteFile(ProjectBase::Scan() / "LOGIC0002.txt", std::string(300, 'x'));
    WriteFile(ProjectBase::Scan() / "LOGIC0003.txt", std::string(5000, 'y'));
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(WithCrcHighFirst("00 01 31 04 01 02 04 05")), {Hex(WithCrcHighFirst("00 01 31 00"))});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "CONFIG"), PROTOCOL_OK);
    port.Device().Expect(Hex(WithCrcHighFirst("00 01 32 03 10 20 30")), {Hex(WithCrcHighFirst("00 01 32 00"))});
    EXPECT_EQ(driver.WriteWord(1, 0x1, 0, "LOGIC"), PROTOCOL_OK);
    // The length byte is the count's low byte (300 = 12Ch); the device takes such downloads.
    const Bytes accepted = Hex(WithCrcHighFirst("00 01 32 00"));
    port.Device().Expect(Hex(WithCrcHighFirst("00 01 32 2C " + Repeat('x', 300))), {accepted});
    EXPECT_EQ(driver.WriteWord(1, 0x2, 0, "LOGIC"), PROTOCOL_OK);
    // A frame holds 4998 bytes before its CRC: 4994 of a longer file go (4994 = 1382h).
    port.Device().Expect(Hex(WithCrcHighFirst("00 01 32 82 " + Repeat('y', 4994))), {accepted});
    EXPECT_EQ(driver.WriteWord(1, 0x3, 0, "LOGIC"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0x9, 0, "LOGIC"), PROTOCOL_DRIVER_ERROR);
    EXPECT_NE(driver.ErrorText().find("Config Data File is not Exist.  Filename = "), std::string::npos);
    EXPECT_NE(driver.ErrorText().find("LOGIC0009.txt"), std::string::npos);
    EXPECT_EQ(port.Device().Writes().size(), 4u);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

}  // namespace
