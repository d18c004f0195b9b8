// U-66xxP series CMS (pdrv068): signal reads and their stores, the reply checks in their order,
// and the setting writes from the port's hand-over file and the control command.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "drivers/other/common/tests/side_files.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const other::test::ScanFolder* const kProject =
    other::test::AddScanFolder("u66xxp-cms", {"Flash Disk", "Drovanique", "Project"});
const char* kPlugin = "pdrv068";

// '@' + body, the XOR of every byte before it as two hexadecimal digits, '*', CR; as hex pairs.
std::string Frame(const std::string& body) {
    std::string text = "@" + body;
    unsigned x = 0;
    for (char c : text) x ^= static_cast<unsigned char>(c);
    char fcs[3];
    std::snprintf(fcs, sizeof fcs, "%02X", x);
    text += std::string(fcs) + "*\r";
    std::string hex;
    for (char c : text) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(c));
        hex += pair;
    }
    return hex;
}

Method Read(const char* type, int station = 1) { return Method().Station(station).Type(type).Buffer(10); }

const std::string kSignal1Data = "0001000200030004" "05" "06" "0007" "08" "0009" "0A" "0B";

TEST(U66xxpCms, Reads) {
    const std::string all = Frame("0101" + kSignal1Data);
    const Case cases[] = {
        {.name = "signal 1 in pieces after stray bytes",
         .call = Read(""),
         .exchanges = {{Frame("0101"), {"0D 41", all.substr(0, 3 * 20), all.substr(3 * 20)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
         .lineEnds = "SR"},
        {"a '-' in the last byte stores -1 there", Read("1"),
         {{Frame("0101"), {Frame("0101" + kSignal1Data.substr(0, 30) + "0-" + "0B")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535, 11})},
        {"51 asks signal 51h for two words", Read("51"), {{Frame("0151"), {Frame("0151" "1234" "ABCD")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {0x1234, 0xABCD})},
        {"80 asks signal 80h for one word", Read("80"), {{Frame("0180"), {Frame("0180" "00FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {255})},
        {"5 asks signal 5, checked only", Read("5"), {{Frame("0105"), {Frame("0105" "77")}}}, PROTOCOL_OK},
        {"b is signal 11", Read("b"), {{Frame("010B"), {Frame("010B")}}}, PROTOCOL_OK},
        {"52 falls back to signal 1", Read("52"), {{Frame("0101")}}, PROTOCOL_TIMEOUT},
        {"Q falls back to signal 1", Read("Q"), {{Frame("0101")}}, PROTOCOL_TIMEOUT},
        {"station 105 in a read is 69", Read("80", 105), {{Frame("6980"), {Frame("6980" "0001")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1})},
        {"eight bytes ending in CR", Read("80"), {{Frame("0180"), {"'@018AB*' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Size is Too Short. Need Size >= 9, Received Size = 8"},
        {"another station", Read("80"), {{Frame("0180"), {Frame("0280" "0001")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station No. Error. Need Station = 01h, Received Station = 02h"},
        {"another signal", Read("80"), {{Frame("0180"), {Frame("0151" "0001")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Signal No. Error. Need = 80h, Received = 51h"},
        {"a bad FCS", Read("80"), {{Frame("0180"), {"'@01800001' '00*' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Frame Check Code(FCS) Error. Need = 48h, Received = 00h"},
        {"signal 1 too short for its values stores nothing", Read("1"), {{Frame("0101"), {Frame("0101" "0001")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Packet Size is Too Short. Need Size >= 43, Received Size = 13"},
        {"silence", Read("80"), {{Frame("0180")}}, PROTOCOL_TIMEOUT},
        {"no CR fills the area", Read("80"), {{Frame("0180"), {"40 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

struct WriteRow {
    const char* name;
    const char* items;  // the hand-over file's line; null: no file
    int32_t station;
    int32_t address;
    double value;
    uint16_t extra2;
    std::vector<Exchange> exchanges;
    int32_t result;
    std::string errorText;
};

TEST(U66xxpCms, Writes) {
    const std::filesystem::path file = kProject->Scan() / "comm007.ini";
    const std::string panel = "\\Flash Disk\\Drovanique\\Project\\SCAN\\comm007.ini";
    const std::string s15 = "0005" "0006" "07" "08" "9" "A";
    const WriteRow rows[] = {
        {"15h with six values to station 99", "5,6,7,8,9,10", 99, 0x15, 0, 0,
         {{Frame("6315" + s15), {Frame("6315" "00")}}}, PROTOCOL_OK, ""},
        // A write's station field holds the station modulo 100: station 105 would set unit 05,
        // whose answer the station check then refuses. Refused before the items are read.
        {"15h to station 105 is refused unsent", "5,6,7,8,9,10", 105, 0x15, 0, 0, {}, PROTOCOL_BAD_STATION,
         "Station Number Range Error. Station = 105, Need 0 ~ 99"},
        {"53h to station 361 (low 8 bits 105) is refused unsent", nullptr, 361, 0x53, 0, 3, {}, PROTOCOL_BAD_STATION,
         "Station Number Range Error. Station = 361, Need 0 ~ 99"},
        {"10h", "258,4660,2,3,511,5,6,7", 1, 0x10, 0, 0,
         {{Frame("0110" "02" "1234" "0002" "0003" "FF" "05" "06" "07"), {Frame("0110" "00")}}}, PROTOCOL_OK, ""},
        {"11h fills 75 bytes", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,65535", 1, 0x11, 0, 0,
         {{Frame("0111" "01" "00020003000400050006000700080009000A000B000C000D000E000F0010FFFF"), {Frame("0111" "00")}}},
         PROTOCOL_OK, ""},
        {"12h with its one-digit fields", "3,171,18,1,2,3,260,31", 1, 0x12, 0, 0,
         {{Frame("0112" "1" "AB" "2" "01" "02" "03" "04" "F"), {Frame("0112" "00")}}}, PROTOCOL_OK, ""},
        {"13h", "1,2,3,4,5,6,7", 1, 0x13, 0, 0, {{Frame("0113" "01020304050607"), {Frame("0113" "00")}}},
         PROTOCOL_OK, ""},
        {"14h", "1,2,3,4,5,22", 1, 0x14, 0, 0, {{Frame("0114" "0102030405" "6"), {Frame("0114" "00")}}}, PROTOCOL_OK,
         ""},
        {"result 1", "5,6,7,8,9,10", 1, 0x15, 0, 0, {{Frame("0115" + s15), {Frame("0115" "01")}}},
         PROTOCOL_DRIVER_ERROR, "Write FCS Code Error. Error Code = 01h"},
        {"result 2", "5,6,7,8,9,10", 1, 0x15, 0, 0, {{Frame("0115" + s15), {Frame("0115" "02")}}},
         PROTOCOL_DRIVER_ERROR, "Write Range Overflow. Error Code = 02h"},
        {"result 3", "5,6,7,8,9,10", 1, 0x15, 0, 0, {{Frame("0115" + s15), {Frame("0115" "03")}}},
         PROTOCOL_DRIVER_ERROR, "Write Step OVerflow. Error Code = 03h"},
        {"result 7Fh", "5,6,7,8,9,10", 1, 0x15, 0, 0, {{Frame("0115" + s15), {Frame("0115" "7F")}}},
         PROTOCOL_DRIVER_ERROR, "Unknown Write Code Error. Error Code = 7Fh"},
        {"silence", "5,6,7,8,9,10", 1, 0x15, 0, 0, {{Frame("0115" + s15)}}, PROTOCOL_TIMEOUT, ""},
        {"12h with five values is refused unsent", "1,2,3,4,5", 1, 0x12, 0, 0, {}, PROTOCOL_REPLY_REJECTED,
         "U-66xxP CMS Write Items are < 6. \nFilename = " + panel},
        {"an empty file", "", 1, 0x12, 0, 0, {}, PROTOCOL_REPLY_REJECTED,
         "U-66xxP CMS Write Items are < 6. \nFilename = " + panel},
        {"no file", nullptr, 1, 0x13, 0, 0, {}, PROTOCOL_REPLY_REJECTED,
         "U-66xxP CMS Write Item File Does Not Exist. \nFilename = " + panel},
        {"12h item 1 past two digits is refused unsent", "1,256,3,4,5,6,7,8", 1, 0x12, 0, 0, {},
         PROTOCOL_REPLY_REJECTED, "U-66xxP CMS Write Item 1 = 256 Does Not Fit Two Hexadecimal Digits."},
        {"53h extra2 3 value 0, no file needed", nullptr, 1, 0x53, 0, 3,
         {{Frame("0153" "03" "0"), {Frame("0153" "00\x06")}}}, PROTOCOL_OK, ""},
        {"53h value 9 sends 1, a NAK refused", nullptr, 1, 0x53, 9, 0x1FF,
         {{Frame("0153" "FF" "1"), {Frame("0153" "00\x15")}}}, PROTOCOL_DRIVER_ERROR,
         "Control Write Error. Error Code = 15h"},
        {"address 16h is refused unsent", "1,2,3,4,5,6", 1, 0x16, 0, 0, {}, PROTOCOL_REPLY_REJECTED,
         "U-66xxP CMS Write Address Error. Address = 10, 11, 12, 13, 14, 15, 53"},
        {"address 0Fh is refused unsent", nullptr, 1, 0x0F, 0, 0, {}, PROTOCOL_REPLY_REJECTED,
         "U-66xxP CMS Write Address Error. Address = 10, 11, 12, 13, 14, 15, 53"},
        // By its low 8 bits 153h would be the control command 53h.
        {"address 153h is refused unsent", nullptr, 1, 0x153, 1, 3, {}, PROTOCOL_REPLY_REJECTED,
         "U-66xxP CMS Write Address Error. Address = 10, 11, 12, 13, 14, 15, 53"},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.name);
        other::test::EmptyScanFolder(kProject->Scan());
        if (row.items) std::ofstream(file) << row.items << "\r\n";
        plat::ScopedFakeClock clock;
        KitPort port(7);
        ScriptExchanges(port, row.exchanges);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteWord(row.station, row.address, row.value, "", row.extra2), row.result);
        std::string sent;
        for (const Exchange& e : row.exchanges) sent += ToHex(Hex(e.request));
        EXPECT_EQ(ToHex(port.Device().Sent()), sent);
        if (!row.errorText.empty()) {
            EXPECT_EQ(driver.ErrorText(), row.errorText);
        }
        // A write refused before its items are read leaves the hand-over file for the next one.
        const bool refusedFirst = row.address == 0x16 || (row.station & 0xFF) > 99;
        if (!refusedFirst) {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
}

// Every write answer is followed by the pause of the option text (200 ms without one, 0 for an
// empty first field), also when the answer is refused.
TEST(U66xxpCms, PauseAfterTheWriteAnswer) {
    const struct {
        const char* option;
        const char* answer;
        int32_t result;
        uint32_t pauseMs;
    } rows[] = {{"", "00\x06", PROTOCOL_OK, 200},
                {"500", "00\x06", PROTOCOL_OK, 500},
                {",7", "00\x06", PROTOCOL_OK, 0},
                {"", "00\x15", PROTOCOL_DRIVER_ERROR, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        plat::ScopedFakeClock clock;
        KitPort port(7);
        ScriptExchanges(port, {{Frame("0153" "03" "0"), {Frame(std::string("0153") + row.answer)}}});
        DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = row.option});
        ASSERT_TRUE(driver.Bound());
        const uint32_t start = clock->Tick();
        EXPECT_EQ(driver.WriteWord(1, 0x53, 0, "", 3), row.result);
        const uint32_t elapsed = clock->Tick() - start;
        EXPECT_GE(elapsed, row.pauseMs);
        EXPECT_LT(elapsed, row.pauseMs + 50);
    }
}

TEST(U66xxpCms, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Read("1").Start(0x1A, true), "U-66xxP Series CMS", 7);
    ASSERT_EQ(look.title.size(), 5u);
    EXPECT_EQ(look.title[0].text, "station,");
    EXPECT_EQ(look.title[4].text, "read size(U-66xxP Series CMS)");
    EXPECT_EQ(look.title[4].rect.left, 9 * 56);
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.row[2].text, " 1Ah");
    EXPECT_EQ(look.row[2].rect.left, 9 * 30);
    EXPECT_EQ(look.row[4].rect.left, 9 * 60);
}

}  // namespace
