// OPC client link (pdrv053): read requests and their packets (acknowledged, other transaction
// numbers dropped, the checks with their texts, the item kinds), and writes by names or by the
// command file with their refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "drivers/other/common/tests/side_files.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const other::test::ScanFolder* const kProject =
    other::test::AddScanFolder("opc-client", {"Flash Disk", "Drovanique", "Project"});
const char* kPlugin = "pdrv053";

using Bytes8 = std::vector<int>;

void Append(Bytes8& b, const std::string& text) {
    for (unsigned char c : text) b.push_back(c);
}

// "OPC_CLIENT", the total length, the body and the 16-bit byte sum high byte first.
std::string Frame(const Bytes8& body) {
    Bytes8 b;
    Append(b, "OPC_CLIENT");
    const int total = 12 + static_cast<int>(body.size()) + 2;
    b.push_back(total >> 8);
    b.push_back(total & 0xFF);
    b.insert(b.end(), body.begin(), body.end());
    unsigned sum = 0;
    for (int x : b) sum += static_cast<unsigned>(x & 0xFF);
    b.push_back((sum >> 8) & 0xFF);
    b.push_back(sum & 0xFF);
    std::string hex;
    for (int x : b) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", x & 0xFF);
        hex += pair;
    }
    return hex;
}

// A read reply packet: command 100, tns, error, item count, items, item offset, last flag.
std::string Packet(int tns, const Bytes8& items, int count, int offset = 0, int last = 1, int error = 0,
                   int command = 100) {
    Bytes8 b = {command, tns >> 8, tns & 0xFF, error, count >> 8, count & 0xFF};
    b.insert(b.end(), items.begin(), items.end());
    b.push_back(offset >> 8);
    b.push_back(offset & 0xFF);
    b.push_back(last);
    return Frame(b);
}

Method Group() { return Method().Station(0, "S1").Type("G").Start(0).Size(10).Buffer(10); }
const std::string kRequest = Frame({100, 0, 1, 2, 'S', '1', 1, 'G', 0, 0, 0, 10});

std::vector<StoreExpect> Number(int cell, double word, double v, const char* text) {
    return {{DATA_TYPE_WORD, cell, word}, {DATA_TYPE_FLOAT, cell, v}, {DATA_TYPE_DWORD, cell, word},
            {DATA_TYPE_STRING, cell, 0, text}};
}

std::vector<StoreExpect> Join(std::initializer_list<std::vector<StoreExpect>> parts) {
    std::vector<StoreExpect> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(OpcClient, Reads) {
    const Bytes8 items = {1, 0x3F, 0xC0, 0, 0,                                  // float32 1.5
                          2, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A,    // float64 0.1
                          3, 2, 'A', 'B', 7, 1, 0x42, 0x28, 0, 0};              // text, kind 7, float32 42
    Bytes8 longText = {4, 100};
    for (int i = 0; i < 100; ++i) longText.push_back('a' + i % 26);
    longText.insert(longText.end(), {1, 0x40, 0, 0, 0});
    std::string text79;
    for (int i = 0; i < 79; ++i) text79 += static_cast<char>('a' + i % 26);
    const Case cases[] = {
        {"one last packet with every item kind", Group(), {{kRequest, {Packet(1, items, 5)}}}, PROTOCOL_OK,
         Join({Number(10, 1, 1.5, "1.500000"), Number(11, 0, 0.1f, "0.100000"), {{DATA_TYPE_STRING, 12, 0, "AB"}},
               Number(14, 42, 42, "42.000000")})},
        {.name = "two packets, the first acknowledged, at their item offsets, each its own received line",
         .call = Group(),
         .exchanges = {{kRequest, {Packet(1, {1, 0x3F, 0x80, 0, 0}, 1, 0, 0)}},
                       {"06", {Packet(1, {1, 0x40, 0, 0, 0}, 1, 3)}}},
         .result = PROTOCOL_OK,
         .stores = Join({Number(10, 1, 1, "1.000000"), Number(13, 2, 2, "2.000000")}),
         .lineEnds = "SRSR"},
        {"a text of 100 characters keeps 79, the next item after it", Group(), {{kRequest, {Packet(1, longText, 2)}}},
         PROTOCOL_OK, Join({{{DATA_TYPE_STRING, 10, 0, text79}}, Number(11, 2, 2, "2.000000")})},
        {"noise before the marker and another tns dropped", Group(),
         {{kRequest, {"4F 50 43 00 " + Packet(7, {1, 0x3F, 0x80, 0, 0}, 1), Packet(1, {1, 0x3F, 0x80, 0, 0}, 1)}}},
         PROTOCOL_OK, Number(10, 1, 1, "1.000000")},
        {"a last packet of 25 bytes stores nothing", Group(), {{kRequest, {Packet(1, {1, 0x3F}, 1)}}}, PROTOCOL_OK},
        {"an error packet not marked last is ignored", Group(), {{kRequest, {Packet(1, {0, 0}, 0, 0, 0, 3)}}},
         PROTOCOL_TIMEOUT},
        {"an error code in the last packet", Group(), {{kRequest, {Packet(1, {0, 0}, 0, 0, 1, 6)}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received Item Name is does not Exist. Error No = 06h"},
        {"a new error code", Group(), {{kRequest, {Packet(1, {0, 0}, 0, 0, 1, 0x20)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received New Error Code from DB Read/Write Engine. Error No = 20h"},
        {"another command echo", Group(), {{kRequest, {Packet(1, {0, 0}, 0, 0, 1, 0, 200)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Command Type Error. Recv Command = C8, Need Command = 64"},
        {"a bad checksum", Group(),
         {{kRequest, {"'OPC_CLIENT' 00 19 64 00 01 00 00 00 00 00 00 00 01 00 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received CRC Error. Recv CRC = 0000, Need CRC = 037F"},
        {"a length below the fixed fields", Group(), {{kRequest, {"'OPC_CLIENT' 00 0E 64 00"}}}, PROTOCOL_TIMEOUT},
        {"silence", Group(), {{kRequest}}, PROTOCOL_TIMEOUT},
        // The start number field holds 16 bits: 70000 would ask for the items from 4464.
        {"a start number past 65535 is refused unsent", Group().Start(70000), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Start Address = 70000, Limit = 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A packet of another transaction restarts the read's response timer (3 s here); strays every
// half time-out still end the read after four time-outs, leaving a reply at 12.5 s unread.
TEST(OpcClient, ReadWaitRestartsOnAnotherTransaction) {
    const std::string mine = Packet(1, {1, 0x3F, 0x80, 0, 0}, 1);
    const std::string other = Packet(7, {1, 0x40, 0, 0, 0}, 1);
    const std::vector<ReplyChunk> strays = other::test::StraysThenReply(other, mine);
    const Case cases[] = {
        {"the right packet 2 s after another transaction's", Group(),
         {{kRequest, {After(2500, other), After(4500, mine)}}}, PROTOCOL_OK, Number(10, 1, 1, "1.000000")},
        {.name = "other transactions every 1.5 s end the read at 12 s",
         .call = Group(),
         .exchanges = {{kRequest, strays}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(mine).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// An item of no known kind clears the written mark of its cell in the method's memory (FLOAT
// here), leaving its value and the cell of another memory alone; the next item follows at once.
TEST(OpcClient, ItemWithoutValueClearsTheWrittenMark) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Group().Data(DATA_TYPE_FLOAT));
    port.StoreFloat(10, 7.5f);
    port.StoreWord(10, 7);
    ScriptExchanges(port, {{kRequest, {Packet(1, {7, 1, 0x40, 0, 0, 0}, 2)}}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_FALSE(port.Written(DATA_TYPE_FLOAT, 10));
    EXPECT_EQ(port.Float(10), 7.5f);
    EXPECT_TRUE(port.Written(DATA_TYPE_WORD, 10));
    EXPECT_TRUE(port.Written(DATA_TYPE_FLOAT, 11));
    EXPECT_EQ(port.Float(11), 2.0f);
}

std::string WriteAck(int error = 0, int tns = 1) { return Frame({200, tns >> 8, tns & 0xFF, error}); }

// A write's answer is found by its marker even right after a completed read: noise before it is
// dropped as before a read's packet, instead of being taken as the answer's first bytes (which
// read a length from the noise and let the write run into its time-out).
TEST(OpcClient, WriteAfterReadFindsItsMarker) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Group());
    ScriptExchanges(port, {{kRequest, {Packet(1, {1, 0x3F, 0x80, 0, 0}, 1)}},
                           {Frame({200, 0, 2, 1, 'S', 1, 'G', 1, 'I', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                            {"4F 50 43 00 " + WriteAck(0, 2)}}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "S.G.I"), PROTOCOL_OK);
}

TEST(OpcClient, Writes) {
    other::test::EmptyScanFolder(kProject->Scan());
    std::ofstream(kProject->Scan() / "itemWriteCommand00007.ini") << "SV\r\nGR\r\nIT\r\n50%\r\n";
    std::ofstream(kProject->Scan() / "itemWriteCommand00008.ini") << "SV\r\nGR\r\n";
    const std::string panel = "\\Flash Disk\\Drovanique\\Project\\SCAN\\itemWriteCommand00009.ini";
    const std::string longName(79, 'n');
    const Case cases[] = {
        {"names from the text, the fourth part ignored", WriteWord(0, 0x12, 1.5, "SRV.GRP.ITEM.X"),
         {{Frame({200, 0, 1, 3, 'S', 'R', 'V', 3, 'G', 'R', 'P', 4, 'I', 'T', 'E', 'M', 2, 0, 0, 0, 0, 0, 0, 0xF8,
                  0x3F, 0, 12}),
           {WriteAck()}}},
         PROTOCOL_OK},
        {"an empty group is sent", WriteBit(0, 0x20, 1, "S..I"),
         {{Frame({200, 0, 1, 1, 'S', 0, 1, 'I', 2, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 20}), {WriteAck()}}}, PROTOCOL_OK},
        {"a text value from the command file, '%' unchanged", WriteWord(0, 0, 0, "7", 2),
         {{Frame({200, 0, 1, 2, 'S', 'V', 2, 'G', 'R', 2, 'I', 'T', 3, 3, '5', '0', '%', 0, 0}), {WriteAck()}}},
         PROTOCOL_OK},
        {"a number with the command file's names", WriteWord(0, 0, 0, "7", 1),
         {{Frame({200, 0, 1, 2, 'S', 'V', 2, 'G', 'R', 2, 'I', 'T', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), {WriteAck()}}},
         PROTOCOL_OK},
        {"an engine error", WriteWord(0, 0, 0, "S.G.I"),
         {{Frame({200, 0, 1, 1, 'S', 1, 'G', 1, 'I', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), {WriteAck(8)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Write Item Error ( Item is Read Only or Data Type Error ). Error No = 08h"},
        {"silence", WriteWord(0, 0, 0, "S.G.I"), {{Frame({200, 0, 1, 1, 'S', 1, 'G', 1, 'I', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}},
         PROTOCOL_TIMEOUT},
        // The write's own timer runs on past an answer of another transaction.
        {.name = "an answer of another transaction keeps the write's one deadline",
         .call = WriteWord(0, 0, 0, "S.G.I"),
         .exchanges = {{Frame({200, 0, 1, 1, 'S', 1, 'G', 1, 'I', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                        {After(2500, Frame({200, 0, 7, 0})), After(4500, WriteAck())}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(WriteAck()).size()},
        // The answer of another transaction is a received line and ends a send line too.
        {.name = "an answer of another transaction passed over, then the write's own: code-view lines",
         .call = WriteWord(0, 0, 0, "S.G.I"),
         .exchanges = {{Frame({200, 0, 1, 1, 'S', 1, 'G', 1, 'I', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                        {Frame({200, 0, 7, 0}), WriteAck()}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SRSR"},
        // The address's digits read as decimal, the whole of them, then cut to the field's 16 bits.
        {"address 10005h is 10005", WriteWord(0, 0x10005, 0, "S.G.I"),
         {{Frame({200, 0, 1, 1, 'S', 1, 'G', 1, 'I', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0x15}), {WriteAck()}}},
         PROTOCOL_OK},
        // 70000 cut to 16 bits would be address 4464.
        {"address 70000h does not fit the 16-bit field: refused unsent", WriteBit(0, 0x70000, 0, "S.G.I"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Write Address = 70000, Limit = 65535"},
        {"address 65535 is the last the field carries", WriteBit(0, 0x65535, 0, "S.G.I"),
         {{Frame({200, 0, 1, 1, 'S', 1, 'G', 1, 'I', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}), {WriteAck()}}},
         PROTOCOL_OK},
        {"an address with a digit A-F is refused unsent", WriteWord(0, 0x1A, 0, "S.G.I"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"no command file", WriteWord(0, 0, 0, "9", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write OpcItem Command File does not Exist.\nFile Name = " + panel},
        {"a command file without its item line", WriteWord(0, 0, 0, "8", 3), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write OpcItem Command Item Name Input Error."},
        {"an empty server", WriteWord(0, 0, 0, ".G.I"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write OpcItem Command Server Name is Blank."},
        {"an empty item", WriteWord(0, 0, 0, "S.G"), {}, PROTOCOL_DRIVER_ERROR, {}, "Write OpcItem Command Item Name is Blank."},
        {"names too long for the transmit area are refused unsent",
         WriteWord(0, 0, 0, longName + "." + longName + "." + longName + "." + longName), {}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Columns of 15, 15, 12, 14 and 50 units (9 on the kit's context); a DWORD method's row starts
// 6 units right, its read size 4 units after the fourth column.
TEST(OpcClient, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Group().Start(0x1A, true).Data(DATA_TYPE_DWORD),
                                          "OPC Client Data Read/Write", 7);
    ASSERT_EQ(look.title.size(), 5u);
    EXPECT_EQ(look.title[0].rect.left, 0);
    EXPECT_EQ(look.title[4].text, "read size(OPC Client Program Data Read/Write)");
    EXPECT_EQ(look.title[4].rect.left, 9 * 56);
    ASSERT_EQ(look.row.size(), 5u);
    const std::pair<std::string, int> cells[] = {{"S1", 54}, {"G", 54 + 135}, {" 1Ah", 54 + 270}, {" 10", 54 + 378},
                                                 {" 10", 54 + 540}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(look.row[i].text, cells[i].first) << i;
        EXPECT_EQ(look.row[i].rect.left, cells[i].second) << i;
    }
    EXPECT_EQ(look.row[4].rect.right, 54 + 540 + 450);
}

}  // namespace
