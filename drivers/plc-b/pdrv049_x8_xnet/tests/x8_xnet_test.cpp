// X8 Xnet (pdrv049) through the real plug-in: reads of every file kind, the station FEh mode and
// own station, the reply checks in their order, word, bit, string and block writes.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-b/common/tests/wait_cases.h"

namespace {

using namespace vl::testkit;
using plcb::test::FrameBytes;
using plcb::test::StrayEvery;

const char* kPlugin = "pdrv049";

// CRC-16/ARC (reflected A001h, start 0) appended low byte first, computed bit by bit here.
std::string WithArc(const std::string& hex) {
    uint16_t crc = 0;
    for (uint8_t b : Hex(hex)) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, " %02X %02X", crc & 0xFF, crc >> 8);
    return hex + tail;
}

std::string Byte(unsigned b) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", b & 0xFF);
    return t;
}

// Two stations, 00, the length of what follows, then that, and the CRC.
std::string Frame(const std::string& stations, const std::string& body) {
    return WithArc(stations + " 00 " + Byte(static_cast<unsigned>(Hex(body).size())) + " " + body);
}
// A request of transaction 1 (the first of a port) and its reply.
std::string Request(const std::string& rest, const std::string& stations = "FE FE") {
    return Frame(stations, "02 00 01 00 " + rest);
}
std::string Reply(const std::string& data = "", const std::string& stations = "FE FE", const char* tns = "01 00") {
    return Frame(stations, std::string("42 00 ") + tns + (data.empty() ? "" : " " + data));
}

std::string Repeated(int count, const std::string& bytes) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? " " : "") + bytes;
    return s;
}

TEST(X8Xnet, Reads) {
    const std::string text = "'HELLO' " + Repeat(0, 79);
    const Case cases[] = {
        {.name = "N7: four words, to and from FEh whatever the station",
         .call = Method().Station(3).Type("N7").Size(4).Buffer(2),
         .exchanges = {{"FE FE 00 0A 02 00 01 00 94 08 07 89 00 00 C5 14",
                        {"FE FE 00", Reply("01 00 02 00 03 00 FF FF").substr(9)}}},
         .stores = Values(DATA_TYPE_WORD, 2, {1, 2, 3, 65535}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {.name = "options 0,5: from station 5 to the method's station",
         .call = Method().Station(9).Type("N7").Size(1),
         .exchanges = {{Request("94 02 07 89 00 00", "09 05"), {"05 05 09", Reply("07 00", "05 09").substr(6)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {7}),
         .option = "0,5"},
        {.name = "option 1 with a station keeps FEh",
         .call = Method().Station(9).Type("N7").Size(1),
         .exchanges = {{Request("94 02 07 89 00 00"), {Reply("07 00")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {7}),
         .option = "1,5"},
        {"120 words ask for 222 bytes and store 111", Method().Station(1).Type("N7").Size(120),
         {{Request("94 DE 07 89 00 00"), {Reply(Repeated(111, "05 00"))}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 0, 111, 5)},
        {"a read size of 300 counts as 44", Method().Station(1).Type("N7").Size(300),
         {{Request("94 58 07 89 00 00"), {Reply(Repeated(44, "05 00"))}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 0, 44, 5)},
        {"F8: floats", Method().Station(1).Type("F8").Size(3).Data(DATA_TYPE_FLOAT),
         {{Request("94 0C 08 8A 00 00"), {Reply("00 00 C0 3F 00 00 80 BF 00 00 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5, -1, 0})},
        {"L9: unsigned 32-bit", Method().Station(1).Type("L9").Size(1).Data(DATA_TYPE_DWORD),
         {{Request("94 04 09 91 00 00"), {Reply("70 11 01 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {70000})},
        {"T4 is an integer file 4", Method().Station(1).Type("T4").Size(1),
         {{Request("94 02 04 89 00 00"), {Reply("09 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"N and N2 are file 3", Method().Station(1).Type("n2").Size(1),
         {{Request("94 02 03 89 00 00"), {Reply("09 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"X, Y and SR have their files", Method().Station(1).Type("SR").Size(1),
         {{Request("94 02 02 84 00 00"), {Reply("09 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"TM4: five words an element", Method().Station(1).Type("TM4").Size(1).Buffer(10),
         {{Request("94 0A 04 86 00 00"), {Reply("01 00 02 00 03 00 04 00 05 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2, 3, 4, 5})},
        {"ST9: a text and its 42 words", Method().Station(1).Type("ST9").Size(1),
         {{Request("94 54 09 8D 00 00"), {Reply(text)}}}, PROTOCOL_OK,
         [] {
             std::vector<StoreExpect> s = {{DATA_TYPE_STRING, 0, 0, "HELLO"}};
             auto words = Values(DATA_TYPE_WORD, 0, {0x4548, 0x4C4C, 0x4F});
             s.insert(s.end(), words.begin(), words.end());
             auto zeros = SameValues(DATA_TYPE_WORD, 3, 39, 0);
             s.insert(s.end(), zeros.begin(), zeros.end());
             return s;
         }()},
        {"element 300 and sub-element 2", [] {
             Method m = Method().Station(1).Type("N7").Start(300).Size(1);
             m.m.extraParam[0] = 2;
             return m;
         }(),
         {{Request("94 02 07 89 FF 2C 01 02"), {Reply("09 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"a 16-bit length", Method().Station(1).Type("N7").Size(1),
         {{Request("94 02 07 89 00 00"), {WithArc("FE FE 01 06 00 42 00 01 00 09 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9})},
        {"another transaction's reply restarts the response timer", Method().Station(1).Type("N7").Size(1),
         {{Request("94 02 07 89 00 00"), {After(2500, Reply("08 00", "FE FE", "00 00")), After(4500, Reply("09 00"))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {.name = "other transactions' replies every half time-out: the read ends at four time-outs",
         .call = Method().Station(1).Type("N7").Size(1),
         .exchanges = {{Request("94 02 07 89 00 00"), StrayEvery(1000, 1500, 10, Reply("08 00", "FE FE", "00 00"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 2 * FrameBytes(Reply("08 00", "FE FE", "00 00"))},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(X8Xnet, ReplyChecksInTheirOrder) {
    const Method n7 = Method().Station(1).Type("N7").Size(2);
    const std::string req = Request("94 04 07 89 00 00");
    const std::string good = Reply("01 00 02 00");
    std::string badCrc = good;
    badCrc.replace(badCrc.size() - 2, 2, "00");
    const Case cases[] = {
        {"too short for its transaction number", n7, {{req, {Frame("FE FE", "42")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Packet Size Error. Needed Size = 14, Received Size = 7."},
        {"command", n7, {{req, {WithArc("FE FE 00 08 43 00 01 00 01 00 02 00")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command Data Error. Needed command = 42h, Received command = 43h."},
        {"STS F0 with its extended status", n7, {{req, {WithArc("FE FE 00 05 42 F0 01 00 10")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Command Status Error. Needed STS = 00h, Received STS = F0, Error = 10."},
        {"another STS", n7, {{req, {WithArc("FE FE 00 04 42 03 01 00")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command Status Error. Needed STS = 00h, Received STS = 03."},
        {"CRC", n7, {{req, {badCrc}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received CRC Data Error. Needed CRC = " + [&] {
             std::string h = good.substr(good.size() - 5);
             return h.substr(0, 2) + h.substr(3, 2);
         }() + ", Received CRC = " + good.substr(good.size() - 5, 2) + "00."},
        {"a word short", n7, {{req, {Reply("01 00")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Packet Size Error. Needed Size = 14, Received Size = 12."},
        {"noise and foreign stations before the reply are dropped", n7, {{req, {"33 12 FE 44 " + good}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2})},
        {"silence", n7, {{req}}, PROTOCOL_TIMEOUT},
        {"no end within the receive area", n7, {{req, {"FE FE 01 FF 0F " + Repeat(0, 1019)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(X8Xnet, Writes) {
    const std::string ok = Reply();
    const Case cases[] = {
        {"1000 to N7 element 10", WriteWord(1, 0x10, 1000, "N7"),
         {{Request("97 02 07 89 0A 00 FF FF E8 03"), {ok}}}, PROTOCOL_OK},
        {"bit 5 of B3 element 100 set", WriteBit(1, 0x1005, 1, "B3"),
         {{Request("97 02 03 85 64 00 20 00 FF FF"), {ok}}}, PROTOCOL_OK},
        {"bit 5 of B3 element 100 cleared", WriteBit(1, 0x1005, 0, "B3"),
         {{Request("97 02 03 85 64 00 20 00 00 00"), {ok}}}, PROTOCOL_OK},
        {"one word of timer 4, sub-element 1", WriteWord(1, 0x2, 30, "TM4", 1),
         {{Request("97 02 04 86 02 01 FF FF 1E 00"), {ok}}}, PROTOCOL_OK},
        {"F8: a single", WriteWord(1, 0, 1.5, "F8"), {{Request("97 04 08 8A 00 00 FF FF 00 00 C0 3F"), {ok}}},
         PROTOCOL_OK},
        {"L9: 32 bits", WriteWord(1, 0, 70000, "L9"), {{Request("97 04 09 91 00 00 FF FF 70 11 01 00"), {ok}}},
         PROTOCOL_OK},
        {"ST9.HELLO: 84 bytes", WriteWord(1, 0, 0, "ST9. HELLO.X"),
         {{Request("97 54 09 8D 00 00 FF FF 'HELLO' " + Repeat(0, 79)), {ok}}}, PROTOCOL_OK},
        {"ST9 without its text", WriteWord(1, 0, 0, "ST9"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write string input error. Input type = STxx.yyy, xx = table no, yyy = write string data."},
        // No finite number, no integer for a word or a long (a single carries its bits).
        {"NaN to N7 is refused unsent", WriteWord(1, 0x10, std::nan(""), "N7"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"an infinite float element to L9 keeps the block back", WriteBlock(1, 0, Hex("00 00 C0 3F 00 00 80 7F"), 9, "L9"),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"T4 is no write file", WriteWord(1, 0, 1, "T4"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write command input error. Write command = X, Y, SR, B, N, F, L, A, ST, TM, CT, CR."},
        {"an address with a letter", WriteWord(1, 0x1A, 1, "N7"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"address 10005h is element 10005", WriteWord(1, 0x10005, 1, "N7"),
         {{Request("97 02 07 89 FF 15 27 00 FF FF 01 00"), {ok}}}, PROTOCOL_OK},
        {"bit 5 of address 100005h is element 10000", WriteBit(1, 0x100005, 1, "B3"),
         {{Request("97 02 03 85 FF 10 27 00 20 00 FF FF"), {ok}}}, PROTOCOL_OK},
        {"address 100000h is past the 16-bit element", WriteWord(1, 0x100000, 1, "N7"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 100000, Need 0 ~ 65535"},
        {"another transaction's reply is passed over", WriteWord(1, 0x10, 1000, "N7"),
         {{Request("97 02 07 89 0A 00 FF FF E8 03"), {Reply("", "FE FE", "09 00"), ok}}}, PROTOCOL_OK},
        {"a refused write", WriteWord(1, 0x10, 1000, "N7"),
         {{Request("97 02 07 89 0A 00 FF FF E8 03"), {WithArc("FE FE 00 04 42 10 01 00")}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Command Status Error. Needed STS = 00h, Received STS = 10."},
        {"silence", WriteWord(1, 0x10, 1000, "N7"), {{Request("97 02 07 89 0A 00 FF FF E8 03")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(X8Xnet, BlockWrites) {
    const std::string ok = Reply();
    Bytes ushorts;
    for (int i = 0; i < 200; ++i) {
        ushorts.push_back(static_cast<uint8_t>(i));
        ushorts.push_back(0x01);
    }
    std::string words;
    for (int i = 0; i < 111; ++i) words += " " + Byte(static_cast<unsigned>(i)) + " 01";
    const Case cases[] = {
        {"200 ushorts to N7 send 111", WriteBlock(1, 0x20, ushorts, 4, "N7"),
         {{Request("97 DE 07 89 20 00 FF FF" + words), {ok}}}, PROTOCOL_OK},
        {"floats to L9 go as integers", WriteBlock(1, 0, Hex("00 00 C0 3F 00 00 20 C1"), 9, "L9"),
         {{Request("97 08 09 91 00 00 FF FF 01 00 00 00 F6 FF FF FF"), {ok}}}, PROTOCOL_OK},
        {"bytes, doubles and uints", WriteBlock(1, 0, Hex("00 00 00 00 00 00 F0 3F"), 10, "N7"),
         {{Request("97 02 07 89 00 00 FF FF 01 00"), {ok}}}, PROTOCOL_OK},
        {"a wide text to ST9", WriteBlock(1, 0, Hex("48 00 49 00 00 00 41 00"), 11, "ST9"),
         {{Request("97 54 09 8D 00 00 FF FF 'HI' " + Repeat(0, 82)), {ok}}}, PROTOCOL_OK},
        {"a string block to a number file writes zeros", WriteBlock(1, 0, Hex("48 00 49 00"), 11, "N7"),
         {{Request("97 04 07 89 00 00 FF FF 00 00 00 00"), {ok}}}, PROTOCOL_OK},
        {"unknown file", WriteBlock(1, 0, Hex("01 00"), 4, "Q7"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block write command error. Write command = X, Y, SR, B, N, F, L, A, ST, TM, CT, CR."},
        {"no data", WriteBlock(1, 0, Bytes{}, 4, "N7"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input writing data for Block Write."},
        {"ST needs a string block", WriteBlock(1, 0, Hex("01 00"), 4, "ST9"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please use 'string' write data for ST... Block Write."},
        {"block type 2", WriteBlock(1, 0, Hex("01 00 02 00"), 2, "N7"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=4, block_type=2(unknown type))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(X8Xnet, IsTheNewestGenerationAndDrawsItsColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(3, "3").Type("N7").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "X8 PLC Xnet Protocol");
    EXPECT_EQ(driver.MinorVersion(), 9);
    EXPECT_NE(driver.Table().writeBlock, nullptr);

    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "Command,", "Address,", "Buf address,",
                              "Read Size(X8 PLC Xnet Protocol, RS-Automation)"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(title.Calls()[i].text, captions[i]);
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"3", "N7", " 1Fh", " 10", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, texts[i]);
    // Every cell of the row, the read size too, lies in its caption's cell.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(row.Calls()[4].rect.right, title.Calls()[4].rect.right);
}

}  // namespace
