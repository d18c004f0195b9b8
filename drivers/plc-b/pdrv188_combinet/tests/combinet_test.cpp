// Combinet network wireless PLC (pdrv188) through the real plug-in: reads of every device kind with
// the transaction number, the reply checks in their order, writes of every device kind and the
// requests refused unsent.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv188";

// CRC-8/MAXIM, bit by bit.
uint8_t Crc8(const std::string& bytes) {
    uint8_t crc = 0;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1;
    }
    return crc;
}

// lead, text, EOT and the CRC as hex text for the kit.
std::string Frame(char lead, const std::string& text, int crcDelta = 0) {
    const std::string raw = std::string(1, lead) + text + "\x04";
    char crc[3];
    std::snprintf(crc, sizeof crc, "%02X", (Crc8(raw) + crcDelta) & 0xFF);
    char l[4];
    std::snprintf(l, sizeof l, "%02X", lead);
    return std::string(l) + " '" + text + "' 04 '" + crc + "'";
}
std::string Request(const std::string& text) { return Frame(0x05, text); }
std::string Reply(const std::string& text, int crcDelta = 0) { return Frame(0x06, text, crcDelta); }

Method Read(const char* type, int station, int address, int size) {
    return Method().Station(station).Type(type).Start(address).Buffer(10).Size(size);
}

TEST(Combinet, Reads) {
    const Case cases[] = {
        {.name = "three words of W at 12, in pieces",
         .call = Read("W", 1, 12, 3),
         .exchanges = {{Request("0100RSB03W01201"), {"06 '0100RSB'", "'" + Reply("0100RSB00012345678ABCD01").substr(11)}}},
         .stores = [] {
             auto s = WordDwordFloat(10, 0x1234);
             for (auto& v : WordDwordFloat(11, 0x5678)) s.push_back(v);
             for (auto& v : WordDwordFloat(12, 0xABCD)) s.push_back(v);
             return s;
         }(),
         .results = {2, 2, 1}},
        {"station 0102h: IDs 02 and 01; bytes of B", Read("b", 0x0102, 7, 2),
         {{Request("0201RSB02B00701"), {Reply("0201RSB0000A1F01")}}}, PROTOCOL_OK,
         [] {
             auto s = WordDwordFloat(10, 10);
             for (auto& v : WordDwordFloat(11, 31)) s.push_back(v);
             return s;
         }()},
        {"M at 5, two words: 32 bits from 080", Read("M", 1, 5, 2),
         {{Request("0100RSB32M08001"), {Reply("0100RSB000" "0100000000000000" "0000000000000001" "01")}}}, PROTOCOL_OK,
         [] {
             auto s = WordDwordFloat(10, 0x0002);
             for (auto& v : WordDwordFloat(11, 0x8000)) s.push_back(v);
             return s;
         }()},
        {"M at 70 sends 1120", Read("M", 1, 70, 1), {{Request("0100RSB16M112001"), {Reply("0100RSB000" "0000000000000000" "01")}}},
         PROTOCOL_OK, WordDwordFloat(10, 0)},
        {"D 1.5", Read("D", 1, 0, 1), {{Request("0100RSB01D00001"), {Reply("0100RSB0003FC0000001")}}}, PROTOCOL_OK,
         WordDwordFloat(10, 1.5)},
        {"L 70000", Read("L", 1, 0, 1), {{Request("0100RSB01L00001"), {Reply("0100RSB0000001117001")}}}, PROTOCOL_OK,
         WordDwordFloat(10, 70000)},
        {"a longer reply stores no more than asked", Read("W", 1, 0, 1),
         {{Request("0100RSB01W00001"), {Reply("0100RSB000000100020003" "01")}}}, PROTOCOL_OK, WordDwordFloat(10, 1)},
        {"bytes before ACK are dropped", Read("W", 1, 0, 1), {{Request("0100RSB01W00001"), {"15 15 " + Reply("0100RSB000000701")}}},
         PROTOCOL_OK, WordDwordFloat(10, 7)},
        {"silence", Read("W", 1, 0, 1), {{Request("0100RSB01W00001")}}, PROTOCOL_TIMEOUT},
        {"a count past two digits is refused unsent", Read("X", 1, 0, 7), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 7, Limit = 6"},
        {"an address past four digits is refused unsent", Read("K", 1, 625, 1), {}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Combinet, ReplyChecksInOrder) {
    const std::string req = Request("0100RSB01W00001");
    struct Row {
        const char* name;
        std::string reply;
        int32_t result;
        const char* text;
    } rows[] = {
        {"destination", Reply("0200RSB000000701"), PROTOCOL_REPLY_REJECTED,
         "Received Destination ID Error. Need ID = 01h, Received ID = 02h"},
        {"source", Reply("0103RSB000000701"), PROTOCOL_REPLY_REJECTED,
         "Received Source ID Error. Need ID = 00h, Received ID = 03h"},
        {"command", Reply("0100WSB000000701"), PROTOCOL_REPLY_REJECTED,
         "Received Command Error. Need Command = RSB, Received Command = WSB"},
        {"crc", Reply("0100RSB000000701", 1), PROTOCOL_REPLY_REJECTED, nullptr},
        {"tns", Reply("0100RSB000000702"), PROTOCOL_REPLY_REJECTED,
         "Received Tns Code Error. Need Tns = 01h, Received Tns = 02h"},
    };
    for (const Row& row : rows) {
        RunCase(kPlugin, {row.name, Read("W", 1, 0, 1), {{req, {row.reply}}}, row.result, {}, row.text ? row.text : ""});
    }
    RunCase(kPlugin, {"lower-case command", Read("W", 1, 0, 1), {{req, {Reply("0100rsb000000701")}}}, PROTOCOL_OK,
                      WordDwordFloat(10, 7)});
}

TEST(Combinet, TnsRunsOnAcrossReads) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("W", 1, 0, 1));
    ScriptExchanges(port, {{Request("0100RSB01W00001"), {Reply("0100RSB000000101")}},
                           {Request("0100RSB01W00002"), {Reply("0100RSB000000201")}},
                           {Request("0100RSB01W00003"), {Reply("0100RSB000000303")}}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 3);
    EXPECT_EQ(driver.Title(), "Combinet-Network Wireless PLC");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

TEST(Combinet, Writes) {
    const Case cases[] = {
        {"bit M 1005h on", WriteBit(1, 0x1005, 1, "M"), {{Request("0100WSB01M160511"), {Reply("0100WSB000")}}},
         PROTOCOL_OK},
        {"bit m 1005h off", WriteBit(1, 0x1005, 0, "m"), {{Request("0100WSB01M160510"), {Reply("0100WSB000")}}},
         PROTOCOL_OK},
        {"L 70000", WriteWord(1, 0x12, 70000, "L"), {{Request("0100WSB01L012800011170"), {Reply("0100WSB000")}}},
         PROTOCOL_OK},
        {"L NaN is refused unsent", WriteWord(1, 0x12, std::nan(""), "L"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"W infinity is refused unsent", WriteWord(1, 5, HUGE_VAL, "W"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"L -1", WriteWord(1, 0x12, -1, "L"), {{Request("0100WSB01L0128FFFFFFFF"), {Reply("0100WSB000")}}}, PROTOCOL_OK},
        {"D 1.5", WriteWord(1, 0x1234, 1.5, "D"), {{Request("0100WSB01D123483FC00000"), {Reply("0100WSB000")}}},
         PROTOCOL_OK},
        {"B 0x1FF keeps its low byte", WriteWord(1, 5, 0x1FF, "B"), {{Request("0100WSB01B0052FF"), {Reply("0100WSB000")}}},
         PROTOCOL_OK},
        {"another text is W", WriteWord(0x0102, 5, 70000, "Q"), {{Request("0201WSB01W00541170"), {Reply("0201WSB000")}}},
         PROTOCOL_OK},
        {"a write reply is not tested for a Tns", WriteWord(1, 5, 1, "W"), {{Request("0100WSB01W00540001"), {Reply("0100WSB0FF")}}},
         PROTOCOL_OK},
        {"a write reply of another station", WriteWord(1, 5, 1, "W"), {{Request("0100WSB01W00540001"), {Reply("0200WSB000")}}},
         PROTOCOL_REPLY_REJECTED},
        {"silence", WriteWord(1, 5, 1, "W"), {{Request("0100WSB01W00540001")}}, PROTOCOL_TIMEOUT},
        {"a bit address past four digits", WriteBit(1, 0x6250, 1, "M"), {}, PROTOCOL_SIZE_TOO_BIG},
        {"W at address 10005h is 10005, past four digits", WriteWord(1, 0x10005, 1, "W"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Address = 10005, Limit = 9999"},
        {"an address with a digit A-F", WriteWord(1, 0xA, 1, "W"), {}, PROTOCOL_BAD_ADDRESS},
        {"a station past 16 bits", WriteWord(0x10000, 5, 1, "W"), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

}  // namespace
