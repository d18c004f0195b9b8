// SNCU-2A light controller (pdrv034) through the real plug-in: status, LSTS and PSTS reads, the
// reply checks in their order, every write command with its refusals, and the download file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/store_lists.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;
using cards::test::PanelScanFile;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv034";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// STX, the body, the XOR of STX and the body with bit 7 set, ETX.
std::string F(const std::string& body) {
    unsigned x = 0x02;
    for (uint8_t b : Hex(body)) x ^= b;
    char tail[16];
    std::snprintf(tail, sizeof tail, " %02X 03", x | 0x80);
    return "02 " + body + tail;
}

// 10-bit words at consecutive cells, each in WORD, DWORD and FLOAT memory.
std::vector<StoreExpect> Words(int32_t cell, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        auto one = WordDwordFloat(cell++, v);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Relay digits: '5' sets relays 0 and 2, '<' (12) in the last place relays 190 and 191.
const std::string kRelays = "'5" + std::string(46, '0') + "<'";
const std::vector<StoreExpect> kRelayWords =
    Words(10, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3});
// Group digits: '1' group 0; '?' (15) in the last place groups 28 to 31.
const std::vector<StoreExpect> kGroupWords = Words(31, {1, 0, 0x300, 3});

Method Status(int station = 1) { return Method().Station(station).Type("STS").Buffer(10); }

TEST(Sncu2a, Reads) {
    const std::string request = F("82 31");
    const std::string full = ToHex(Hex(F("82 31 " + kRelays + " '1000000?' '1A'")));
    const Case cases[] = {
        {.name = "status: relay words, a free cell, group words, a free cell, the further digits",
         .call = Status(),
         .exchanges = {{request, {full.substr(0, 60), full.substr(60)}}},
         .stores = kRelayWords + kGroupWords + Words(36, {1}),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"60 bytes: relay words only", Status(), {{request, {F("82 31 " + kRelays + " '1000000'")}}}, PROTOCOL_OK,
         kRelayWords},
        {"62 bytes: relay and group words", Status(), {{request, {F("82 31 " + kRelays + " '1000000?' '1'")}}},
         PROTOCOL_OK, kRelayWords + kGroupWords},
        {"a short status stores nothing", Status(), {{request, {F("82 31 '123'")}}}, PROTOCOL_OK, {}},
        {"bytes before STX are dropped", Status(), {{request, {"41 42 " + F("82 31 '123'")}}}, PROTOCOL_OK, {}},
        {"LSTS, any letter case: any address byte, data from byte 2", Method().Station(1).Type("lsts").Buffer(10),
         {{F("8A 31"), {F("8A 'x' 05 07")}}}, PROTOCOL_OK, Words(10, {'x', 5, 7})},
        {"PSTS: data from byte 3", Method().Station(1).Type("PSTS").Buffer(10), {{F("9B 31"), {F("9B 31 05 07")}}},
         PROTOCOL_OK, Words(10, {5, 7})},
        {"station 70 is sent as LCU 6 and its reply fails the address check", Status(70),
         {{F("82 36"), {F("82 36")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received LCU Address Error. Need Address = 70, Received Address = 06"},
        {"station 262 would be sent as LCU 6 and pass the address check: refused unsent", Status(262), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 262, Need 0 ~ 255"},
        {"a blank address answers no status read", Status(), {{request, {F("82 20")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received LCU Address Error. Need Address = 01, Received Address = 240"},
        {"check byte", Status(), {{request, {"02 82 31 00 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received BCC Data Error. Need BCC = B1, Received BCC = 00"},
        {"NAK", Status(), {{request, {F("15 31")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. LCU Returned NAK Code.(Code = 15h)"},
        {"another command", Status(), {{request, {F("8A 31")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Need Command = 82h, Received Command = 8Ah"},
        {"silence", Status(), {{request}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Status(), {{request, {"02 " + Repeat(0x30, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Sncu2a, Writes) {
    const std::string status = F("82 31");
    const std::string ack = F("06 31");
    const Case cases[] = {
        {.name = "RELAY 12 on, answered by a status",
         .call = WriteWord(1, 0x12, 1, "RELAY"),
         .exchanges = {{F("83 31 3C 31"), {status}}},
         .result = PROTOCOL_OK,
         .noErrorText = true,
         .lineEnds = "SR"},
        {"GROUP2 is GROUP; a bit write of 0", WriteBit(1, 0x29, 0, "group2"), {{F("84 31 4D 30"), {status}}},
         PROTOCOL_OK, {}},
        {"A_GROUP is not answered", WriteWord(1, 2, 7, "A_GROUP"), {{F("86 31 32 3F")}}, PROTOCOL_OK, {}},
        {"SCAN without LCU byte at station 70; a blank address in its ACK", WriteWord(70, 0, 0, "SCAN"),
         {{F("80"), {F("06 20")}}}, PROTOCOL_OK, {}},
        {"STOP", WriteWord(1, 0, 0, "STOP"), {{F("81"), {ack}}}, PROTOCOL_OK, {}},
        {"GSCH.5 at 18:30 on", WriteWord(1, 3, 1, "GSCH.5", 1830), {{F("94 31 33 42 4E 31 35"), {ack}}}, PROTOCOL_OK,
         {}},
        {"GSCH: hour and minute taken modulo 24 and 60, index modulo 18", WriteWord(1, 3, 0, "GSCH.20", 2575),
         {{F("94 31 33 31 3F 30 32"), {ack}}}, PROTOCOL_OK, {}},
        {"TIME: second, minute, hour, day, month, year, weekday", WriteWord(1, 0, 0, "TIME"),
         {{F("95 31 30 30 30 31 31 48 31"), {ack}}}, PROTOCOL_OK, {}},
        {"CLEAR 4", WriteWord(1, 0, 4, "CLEAR"), {{F("96 31 94"), {ack}}}, PROTOCOL_OK, {}},
        {"CLEAR NaN has no number: refused unsent", WriteWord(1, 0, std::nan(""), "CLEAR"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"T_SET", WriteWord(1, 0, 0, "T_SET"), {{F("99 31"), {ack}}}, PROTOCOL_OK, {}},
        {"NAK to RELAY", WriteWord(1, 1, 1, "RELAY"), {{F("83 31 31 31"), {F("15 31")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. LCU Returned NAK Code.(Code = 15h)"},
        {"NAK to TIME", WriteWord(1, 0, 0, "TIME"), {{F("95 31 30 30 30 31 31 48 31"), {F("15 31")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Write Command Error. LCU Returned NAK or Error Code.(Code = 15h)"},
        {"ACK from another LCU", WriteWord(1, 0, 0, "STOP"), {{F("81"), {F("06 32")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received LCU Address Error. Need Address = 01, Received Address = 02"},
        {"no answer", WriteWord(1, 1, 1, "RELAY"), {{F("83 31 31 31")}}, PROTOCOL_TIMEOUT, {}},
        {"RELAY 192", WriteWord(1, 0x192, 1, "RELAY"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SNCU-2A Protocol LCU Relay or Group No Input Error. Relay or Group No = 0 ~ 191."},
        {"GROUP 30", WriteWord(1, 0x30, 1, "GROUP"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SNCU-2A Protocol LCU Relay or Group No Input Error. Relay or Group No = 0 ~ 29."},
        {"PSW 16", WriteWord(1, 0x16, 1, "PSW"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SNCU-2A Protocol LCU Relay or Group No Input Error. Relay or Group No = 0 ~ 15."},
        {"LCU 64", WriteWord(64, 1, 1, "RELAY"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SNCU-2A Protocol LCU Address Input Error. LCU Address = 0 ~ 63."},
        {"LCU 64 for TIME", WriteWord(64, 0, 0, "TIME"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SNCU-2A Protocol LCU Address Input Error. LCU Address = 0 ~ 63."},
        {"LCU 65537 is not cut to LCU 1", WriteWord(0x10001, 1, 1, "RELAY"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SNCU-2A Protocol LCU Address Input Error. LCU Address = 0 ~ 63."},
        {"nor LCU -65535", WriteWord(-65535, 0, 0, "T_SET"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SNCU-2A Protocol LCU Address Input Error. LCU Address = 0 ~ 63."},
        {"an address with a digit A-F is not a relay number", WriteWord(1, 0x1A, 1, "RELAY"), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Write Address Error. Address = 001A is not a decimal device number."},
        {"an address past 16 bits is not cut", WriteWord(1, 0x10012, 1, "RELAY"), {}, PROTOCOL_DRIVER_ERROR, {},
         "SNCU-2A Protocol LCU Relay or Group No Input Error. Relay or Group No = 0 ~ 191."},
        {"unknown command", WriteWord(1, 1, 1, "ON"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. \nCommand = SCAN, STOP, RELAY, GROUP, A_GROUP, GDN, PSW, GPSW, GSCH, TIME, CLEAR"},
        {"block writes", WriteBlock(1, 0, Hex("01 02"), 1, "RELAY"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The download file is read and deleted by the write that takes it; RunCase's port is port 0.
TEST(Sncu2a, DownloadFile) {
    const std::string ack = F("06 31");
    WriteScanFile("comm000.ini", "1,0,0,1,1\r\n9,9\r\n");
    RunCase(kPlugin, {"GDN: digit j from values 4j to 4j+3", WriteWord(1, 5, 0, "GDN"),
                      {{F("90 31 35 39 31 " + Repeat(0x30, 46)), {ack}}},
                      PROTOCOL_OK, {}});
    EXPECT_FALSE(std::filesystem::exists(ScanFolder::Path() / "comm000.ini"));
    RunCase(kPlugin, {"a second GDN finds no file", WriteWord(1, 5, 0, "GDN"), {}, PROTOCOL_DRIVER_ERROR, {},
                      "SNCU-2A Download Data File Does Not Exist. \nFilename = " + PanelScanFile("comm000.ini")});

    WriteScanFile("comm000.ini", "5,200,0,30,31");
    RunCase(kPlugin, {"PSW: above 192 a blank", WriteWord(1, 0x15, 0, "PSW"),
                      {{F("92 31 3F 35 20 30 4E 4F 30 30 30"), {ack}}}, PROTOCOL_OK, {}});
    WriteScanFile("comm000.ini", "5,200,0,30,31");
    RunCase(kPlugin, {"GPSW: above 30 a blank", WriteWord(1, 0, 0, "GPSW"),
                      {{F("93 31 30 35 20 30 4E 20 30 30 30"), {ack}}}, PROTOCOL_OK, {}});
    WriteScanFile("comm000.ini", "\r\n1,2\r\n");
    RunCase(kPlugin, {"an empty first line sends nothing", WriteWord(1, 0, 0, "PSW"), {}, PROTOCOL_REPLY_REJECTED, {},
                      "SNCU-2A Download Data is Empty. \nFilename = " + PanelScanFile("comm000.ini")});
    EXPECT_FALSE(std::filesystem::exists(ScanFolder::Path() / "comm000.ini"));
}

TEST(Sncu2a, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Method().Station(1, "1").Type("LSTS").Start(0x10, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SNCU-2A Light Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    std::vector<std::string> texts;
    for (const auto& c : title.Calls()) texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"LCU Address,", "Command,", "start address,", "buf address,",
                                               "read size(SNCU-2A Light Controller)"}));
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "LSTS");
    EXPECT_EQ(row.Calls()[2].text, " 10h");
}

}  // namespace
