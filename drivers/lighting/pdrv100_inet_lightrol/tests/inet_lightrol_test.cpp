// INET Lightrol (pdrv100) through the real plug-in: the status read and its stores, the reply
// checks in their order, the RELAY and GROUP writes and the two downloads from their side files.
#include <gtest/gtest.h>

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

const char* kPlugin = "pdrv100";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

std::string Framed(uint8_t start, const std::string& body, uint8_t end) {
    unsigned x = start;
    for (uint8_t b : Hex(body)) x ^= b;
    char head[8], tail[16];
    std::snprintf(head, sizeof head, "%02X ", start);
    std::snprintf(tail, sizeof tail, " %02X %02X", x | 0x80, end);
    return head + body + tail;
}
std::string Request(const std::string& body) { return Framed(0x02, body, 0x03); }
std::string Reply(const std::string& body) { return Framed(0x01, body, 0x04); }

std::vector<StoreExpect> Cells(int32_t cell, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        auto one = WordDwordFloat(cell++, v);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// 48 nibble characters: the first word '?001' = 100Fh, the rest zero.
const std::string kWords = "'?001" + std::string(44, '0') + "'";
const std::vector<StoreExpect> kTwelve = Cells(10, {0x100F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
Method Status(int station = 1) { return Method().Station(station).Type("STS").Buffer(10); }

TEST(InetLightrol, Reads) {
    const std::string request = "02 82 31 B1 03";
    const std::string full = ToHex(Hex(Reply("82 31 " + kWords + " '12340000' '5A' '7'")));
    const Case cases[] = {
        {.name = "64 bytes: sixteen values",
         .call = Status(),
         .exchanges = {{request, {full.substr(0, 42), full.substr(42)}}},
         .stores = kTwelve + Cells(22, {0x4321, 0, 21, 7}),  // 'A' counts (41h - 30h) mod 16
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        // A character below 30h counts (character - 30h) modulo 16 in a word; the last value is
        // the character minus 30h as an unsigned 16-bit number.
        {"characters below 30h", Status(),
         {{request, {Reply("82 31 '!" + std::string(47, '0') + "' '00000000' '00' ' '")}}}, PROTOCOL_OK,
         Cells(10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 65520})},
        {"53 bytes: twelve words only", Status(), {{request, {Reply("82 31 " + kWords)}}}, PROTOCOL_OK, kTwelve},
        {"62 bytes: fourteen words", Status(), {{request, {Reply("82 31 " + kWords + " '12340000' '5'")}}},
         PROTOCOL_OK, kTwelve + Cells(22, {0x4321, 0})},
        {"a stray byte before SOH is dropped; a short status stores nothing", Status(),
         {{request, {"7F " + Reply("82 31 '12'")}}}, PROTOCOL_OK, {}},
        {"station 197 is LCU 5", Status(197), {{Request("82 35"), {Reply("82 35")}}}, PROTOCOL_OK, {}},
        {"op code", Status(), {{request, {Reply("9D 31")}}}, PROTOCOL_NOT_COUNTED, {},
         "Received Op Code Error. Need Op Code = 82h, Received Op Code = 9Dh"},
        {"LCU number", Status(12), {{Request("82 3C"), {Reply("82 31")}}}, PROTOCOL_NOT_COUNTED, {},
         "Received LCU No Code Error. Need LCU No = 0Ch(12), Received LCU No = 01h(01)"},
        {"check byte: not counted, the text stays", Status(), {{request, {"01 82 31 00 04"}}}, PROTOCOL_NOT_COUNTED,
         {}, "Received BCC Error. Need BCC = B2h, Received BCC = 00h"},
        {"silence", Status(), {{request}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Status(), {{request, {"01 " + Repeat(0x30, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(InetLightrol, SwitchWrites) {
    const std::string status = Reply("82 31 " + kWords);
    {
        // A good status answer goes to the buffer of every read method of the written station.
        KitPort port;
        port.AddMethod(Status());
        port.AddMethod(Status(2).Buffer(70));
        port.AddMethod(Status().Buffer(40));
        port.Device().Expect(Hex(Request("83 31 35 31")), {Hex(status)});
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteWord(1, 5, 1, "RELAY"), PROTOCOL_OK);
        EXPECT_TRUE(port.Device().AllRequestsSent());
        EXPECT_EQ(port.Word(10), 0x100F);
        EXPECT_EQ(port.Word(40), 0x100F);
        EXPECT_EQ(port.Word(70), 0);
        EXPECT_EQ(port.Stores().size(), 2u * 12 * 3);
    }
    const Case cases[] = {
        {"group in lower case, value 2 sends 0; address 200 is number 8", WriteWord(1, 200, 2, "group"),
         {{Request("84 31 38 30"), {Reply("82 31")}}}, PROTOCOL_OK, {}},
        {"bit write of 1", WriteBit(1, 0, 1, "RELAY"), {{Request("83 31 30 31"), {Reply("82 31")}}}, PROTOCOL_OK, {}},
        {"a bad answer is not counted", WriteWord(1, 5, 1, "RELAY"), {{Request("83 31 35 31"), {Reply("9D 31")}}},
         PROTOCOL_NOT_COUNTED, {}, "Received Op Code Error. Need Op Code = 82h, Received Op Code = 9Dh"},
        {"no answer", WriteWord(1, 5, 1, "RELAY"), {{Request("83 31 35 31")}}, PROTOCOL_TIMEOUT, {}},
        {"a RELAY write to station 193 goes to LCU 1 (193 mod 192)", WriteWord(193, 5, 1, "RELAY"),
         {{Request("83 31 35 31"), {Reply("82 31")}}}, PROTOCOL_OK, {}},
        {"unknown keyword", WriteWord(1, 5, 1, "ON"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Op Code Input Error. Op Code = RELAY, GROUP, SWITCH, G_DATA"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(InetLightrol, Downloads) {
    const std::string ack = Reply("9D 31");
    WriteScanFile("G_DATA_007.ini", "01,02,03,04,05,06,07,08,09,0A\r\nFF\r\n");
    RunCase(kPlugin, {"G_DATA: ten bytes then 38 spaces", WriteWord(1, 3, 0, "G_DATA", 7),
                      {{Request("90 31 33 01 02 03 04 05 06 07 08 09 0A " + Repeat(0x20, 38)), {ack}}},
                      PROTOCOL_OK, {}});
    RunCase(kPlugin, {"G_DATA: another op code answers 2007", WriteWord(1, 3, 0, "G_DATA", 7),
                      {{Request("90 31 33 01 02 03 04 05 06 07 08 09 0A " + Repeat(0x20, 38)),
                        {Reply("82 31")}}},
                      PROTOCOL_REPLY_REJECTED, {}, "Received Op Code Error. Need Op Code = 9Dh, Received Op Code = 82h"});
    RunCase(kPlugin, {"G_DATA: no file", WriteWord(1, 3, 0, "G_DATA", 8), {}, PROTOCOL_REPLY_REJECTED, {},
                      "Group Setting Data File not Exist.\nfilename = " + PanelScanFile("G_DATA_008.ini")});
    WriteScanFile("G_DATA_009.ini", "");
    RunCase(kPlugin, {"G_DATA: empty file", WriteWord(1, 3, 0, "g_data", 9), {}, PROTOCOL_REPLY_REJECTED, {},
                      "Group Setting Data File not Exist.\nfilename = " + PanelScanFile("G_DATA_009.ini")});

    WriteScanFile("SWITCH_001.ini", "31,41,42\r\n20,99\r\n3F,01,02,03,04,05,06,07\r\n");
    RunCase(kPlugin, {"SWITCH: entries of 7 bytes, a line below 30h skipped", WriteWord(1, 0, 0, "SWITCH", 1),
                      {{Request("92 31 31 41 42 20 20 20 20 3F 01 02 03 04 05 06"), {ack}}}, PROTOCOL_OK, {}});
    std::string many;
    for (int i = 0; i < 20; ++i) many += "30\r\n";
    WriteScanFile("SWITCH_002.ini", many);
    RunCase(kPlugin, {"SWITCH: at most 16 entries", WriteWord(1, 0, 0, "SWITCH", 2),
                      {{Request("92 31 " + Repeat(0x30, 1).append(" 20 20 20 20 20 20") + [] {
                            std::string s;
                            for (int i = 1; i < 16; ++i) s += " 30 20 20 20 20 20 20";
                            return s;
                        }()),
                        {ack}}},
                      PROTOCOL_OK, {}});
    WriteScanFile("SWITCH_003.ini", "20,31\r\n0F\r\n");
    RunCase(kPlugin, {"SWITCH: no valid line is a missing file", WriteWord(1, 0, 0, "SWITCH", 3), {},
                      PROTOCOL_REPLY_REJECTED, {},
                      "Switch Setting Data File not Exist.\nfilename = " + PanelScanFile("SWITCH_003.ini")});
}

TEST(InetLightrol, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Method().Station(1, "1").Type("STS").Start(0x10, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "INET Lightrol");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    std::vector<std::string> texts;
    for (const auto& c : title.Calls()) texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Station,", "Command,", "start address,", "buf address,",
                                               "read size(INET Lightrol)"}));
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((15 + 15 + 12 + 14) * 9, (15 + 15 + 12 + 14 + 50) * 9));
}

}  // namespace
