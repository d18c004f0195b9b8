// HJ RCU room control units (pdrv102) through the real plug-in: requests carrying the kept room
// settings, answers of room records into four cells each, the station check, set writes with
// their refusals in order and their stores into the station's read methods, and the settings
// kept in the port's side file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/lighting/common/tests/board_frames.h"
#include "drivers/lighting/common/tests/file_text.h"

namespace {

using namespace vl::testkit;
using cards::test::ScanFolder;
using cards::test::Stores;
using cards::test::WriteScanFile;
using lighting::test::ExpectAllSent;
using lighting::test::ReadWholeFile;

const char* kPlugin = "pdrv102";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

std::string HexText(const std::string& text) {
    std::string hex;
    char b[4];
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02X ", c);
        hex += b;
    }
    return hex;
}
// STX, the text, ETX.
std::string Framed(const std::string& text) { return "02 " + HexText(text) + "03"; }
// A request of default settings (status 9, 27 degrees) for `rooms` rooms.
std::string DefaultRequest(int station, int rooms) {
    std::string t = std::to_string(station) + "R";
    for (int i = 0; i < rooms; ++i) t += "90027";
    return Framed(t + "99");
}

Stores Cells(int32_t first, std::initializer_list<double> values) {
    return cards::test::Numbers(first, values, cards::test::kWordDwordFloat);
}

std::filesystem::path SettingsFile(int port = 0) {
    char name[32];
    std::snprintf(name, sizeof name, "savedTemp%03d.ini", port);
    return ScanFolder::Path() / name;
}

void RunAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::filesystem::remove(SettingsFile());
        RunCase(kPlugin, c);
    }
    std::filesystem::remove(SettingsFile());
}

Method Read(int station, int rooms) { return Method().Station(station).Type("R").Size(rooms).Buffer(10); }

TEST(HjRcu, Reads) {
    const std::string two = Framed("2" "1A3F22" "5" "2" "0x0G07" "AB");  // 19 bytes: two records
    RunAll({
        {.name = "station 2, two rooms, answer in pieces",
         .call = Read(2, 2),
         .exchanges = {{"02 32 52 39 30 30 32 37 39 30 30 32 37 39 39 03", {two.substr(0, 24), two.substr(24)}}},
         .stores = Cells(10, {1, 0xA3, 0xF2, 25, 2, 0, 0, 7}),
         .results = {2, 2, 1},
         .noErrorText = true},
        {"station 12 asks station 1, size 0 one room", Read(12, 0), {{DefaultRequest(1, 1), {Framed("1" "0000000" "XY")}}},
         PROTOCOL_OK, Cells(10, {0, 0, 0, 0})},
        {"size 20 asks 16 rooms", Read(1, 20), {{DefaultRequest(1, 16), {Framed("1" "9000027" "XY")}}}, PROTOCOL_OK,
         Cells(10, {9, 0, 0, 27})},
        {"noise before STX dropped", Read(1, 1), {{DefaultRequest(1, 1), {"41 " + Framed("1" "1000001" "XY")}}},
         PROTOCOL_OK, Cells(10, {1, 0, 0, 1})},
        {"an ETX before twelve bytes does not end the answer", Read(1, 1),
         {{DefaultRequest(1, 1), {"02 31 03 " + HexText("100000") + HexText("1XY") + "03"}}}, PROTOCOL_OK,
         Cells(10, {0, 0x10, 0, 0})},
        {"another station", Read(1, 1), {{DefaultRequest(1, 1), {Framed("3" "1000001" "XY")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received RCU Station Error. Need Station = 1, Received station = 3"},
        {"silence", Read(1, 1), {{DefaultRequest(1, 1)}}, PROTOCOL_TIMEOUT},
        {"no ETX", Read(1, 1), {{DefaultRequest(1, 1), {"02 " + HexText("11000001XY")}}}, PROTOCOL_TIMEOUT},
    });
}

TEST(HjRcu, WriteRefusalsInOrder) {
    RunAll({
        {"command other than SET", WriteWord(2, 5, 23, "PUT", 1), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Command Input Error. Setting Command = SET"},
        {"station 10", WriteWord(10, 0x16, 100, "set", 10), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Station Input Range Error. Available Station = 0 ~ 9, Setting station = 10"},
        {"room 16", WriteWord(2, 0x16, 100, "SET", 10), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Room No Input Error. Available Room No = 0 ~ 15, Setting Room No = 16"},
        {"room 1Ah", WriteWord(2, 0x1A, 1, "SET", 1), {}, PROTOCOL_BAD_ADDRESS},
        {"the whole address is the room: 10005h is not room 5", WriteBit(2, 0x10005, 1, "SET", 1), {},
         PROTOCOL_REPLY_REJECTED, {}, "Setting Room No Input Error. Available Room No = 0 ~ 15, Setting Room No = 10005"},
        {"temperature 100", WriteWord(2, 5, 100, "SET", 10), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Temperature Input Range Error. Available Temp = 0 ~ 99, Setting Temp = 100"},
        {"temperature -1", WriteWord(2, 5, -1, "SET", 1), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Temperature Input Range Error. Available Temp = 0 ~ 99, Setting Temp = -1"},
        // The range holds for the temperature as written: its low 16 bits would pass these as 23.
        {"temperature 65559 is not 23", WriteWord(2, 5, 65559, "SET", 1), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Temperature Input Range Error. Available Temp = 0 ~ 99, Setting Temp = 65559"},
        {"temperature -65513 is not 23", WriteWord(2, 5, -65513, "SET", 1), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Temperature Input Range Error. Available Temp = 0 ~ 99, Setting Temp = -65513"},
        {"temperature 99, the top of its range, goes out", WriteWord(0, 0, 99, "Set", 3),
         {{Framed("0R30099" "99"), {Framed("0" "1000001XY")}}}, PROTOCOL_OK},
        {"a temperature of NaN, which would have gone as 00", WriteWord(2, 5, std::nan(""), "SET", 1), {},
         PROTOCOL_REPLY_REJECTED, {},
         "Setting Temperature Input Range Error. Available Temp = 0 ~ 99, Setting Temp = nan"},
        {"a temperature of minus infinity", WriteWord(2, 5, -HUGE_VAL, "SET", 1), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Temperature Input Range Error. Available Temp = 0 ~ 99, Setting Temp = -inf"},
        {"status 10", WriteWord(2, 5, 23, "SET", 10), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Room Status Input Error. Available Status = 0 ~ 9, Setting Status = 10"},
        {"silence", WriteBit(0, 0, 1, "Set", 3), {{Framed("0R30001" "99")}}, PROTOCOL_TIMEOUT},
        {"another station answers", WriteBit(0, 0, 1, "Set", 3), {{Framed("0R30001" "99"), {Framed("4" "1000001XY")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received RCU Station Error. Need Station = 0, Received station = 4"},
    });
}

TEST(HjRcu, WriteKeepsTheSettingAndStoresIntoTheStationsMethods) {
    std::filesystem::remove(SettingsFile(4));
    {
        KitPort port(4);
        port.AddMethod(Read(2, 6).Buffer(100));
        port.AddMethod(Read(3, 6).Buffer(200));  // another station: left alone
        port.AddMethod(Read(2, 1).Buffer(300));
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        std::string rooms;
        for (int i = 0; i < 5; ++i) rooms += "90027";
        // Rooms 0-5 sent; the answer is taken at its twelfth byte, so one record is stored.
        port.Device().Expect(Hex(Framed("2R" + rooms + "10023" "99")), {Hex("02 32 " + HexText("4000026XY") + "03")});
        EXPECT_EQ(driver.WriteWord(2, 0x5, 23.9, "set", 1), PROTOCOL_OK);
        ExpectAllSent(port.Device());
        EXPECT_EQ(port.Word(100), 4);
        EXPECT_EQ(port.Word(103), 26);
        EXPECT_EQ(port.Word(303), 26);
        EXPECT_EQ(port.Word(203), 0);
        port.Device().Expect(Hex(Framed("2R" + rooms + "10023" "99")), {Hex(Framed("2" "4000026XY"))});
        EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    }
    const std::string file = ReadWholeFile(SettingsFile(4));
    EXPECT_EQ(file.substr(0, 4 * 36), std::string(
        "9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,\r\n27,27,27,27,27,27,27,27,27,27,27,27,27,27,27,27,\r\n"
        "9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,\r\n27,27,27,27,27,27,27,27,27,27,27,27,27,27,27,27,\r\n").substr(0, 4 * 36));
    EXPECT_NE(file.find("9,9,9,9,9,1,9,9,9,9,9,9,9,9,9,9,\r\n27,27,27,27,27,23,27,"), std::string::npos);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 20);
    std::filesystem::remove(SettingsFile(4));
}

TEST(HjRcu, SettingsReadFromTheSideFile) {
    // Station 0: status 12 ignored (9 stays), temperature 100 ignored (27 stays); the file ends
    // after station 1's status line, so station 1 keeps its default temperatures.
    WriteScanFile("savedTemp005.ini", "3,12,\r\n40,100,\r\n5\r\n");
    KitPort port(5);
    port.AddMethod(Read(0, 2));
    port.AddMethod(Read(1, 1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Framed("0R" "30040" "90027" "99")), {Hex(Framed("0" "0000000XY"))});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    port.Device().Expect(Hex(Framed("1R" "50027" "99")), {Hex(Framed("1" "0000000XY"))});
    EXPECT_EQ(driver.Read(1).back(), PROTOCOL_OK);
    ExpectAllSent(port.Device());
}

TEST(HjRcu, TitleAndColumns) {
    KitPort port;
    const int m = port.AddMethod(Read(1, 3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "HJ RCU");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "Command,");
    EXPECT_EQ(title.Calls()[4].text, "read size(HJ RCU)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (15 + 15 + 12 + 14 + 50) * 9);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
    std::filesystem::remove(SettingsFile());
}

}  // namespace
