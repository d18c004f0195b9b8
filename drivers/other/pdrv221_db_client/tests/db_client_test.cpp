// Database engine client (pdrv221): the request by start address, the one reply with its checks
// and texts, the values stored by the method's data type only when the reply's length matches
// their count, and writes that do nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv221";

// "DB_DATA_RW", the total length, the body and the 16-bit byte sum high byte first.
std::string Frame(const std::vector<int>& body, int extra = 0) {
    std::vector<int> b;
    for (char c : std::string("DB_DATA_RW")) b.push_back(c);
    const int total = 12 + static_cast<int>(body.size()) + extra + 2;
    b.push_back(total >> 8);
    b.push_back(total & 0xFF);
    b.insert(b.end(), body.begin(), body.end());
    for (int i = 0; i < extra; ++i) b.push_back(0);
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

std::vector<int> Request(int letter, int start, int size, const std::string& table = "T1",
                         const std::string& column = "C") {
    std::vector<int> b = {letter, 0, 1, static_cast<int>(table.size())};
    for (char c : table) b.push_back(c);
    b.push_back(static_cast<int>(column.size()));
    for (char c : column) b.push_back(c);
    b.insert(b.end(), {start >> 8, start & 0xFF, size >> 8, size & 0xFF});
    return b;
}

// A reply: letter, tns 1, error, count, then flag and float32 per value.
std::string Reply(int letter, int count, const std::vector<std::vector<int>>& values, int error = 0, int extra = 0,
                  int tns = 1) {
    std::vector<int> b = {letter, tns >> 8, tns & 0xFF, error, count >> 8, count & 0xFF};
    for (const auto& v : values) b.insert(b.end(), v.begin(), v.end());
    return Frame(b, extra);
}

const std::vector<int> kOne = {1, 0x3F, 0x80, 0, 0}, kTwo = {1, 0x40, 0, 0, 0}, kAbsent = {0, 0x40, 0x40, 0, 0};

Method Column(int start, int dataType = DATA_TYPE_FLOAT) {
    return Method().Station(0, "T1").Type("C").Start(start).Size(3).Buffer(10).Data(dataType);
}

Method NoTable() {
    Method m = Method().Type("C").Buffer(10);
    m.m.stationText[0] = '\0';
    return m;
}

TEST(DbClient, Reads) {
    const Case cases[] = {
        {"start 2 asks h, three values stored by the data type", Column(2),
         {{Frame(Request('h', 2, 3)), {Reply('h', 3, {kOne, kTwo, kOne})}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 10, {1, 2, 1})},
        {"start 1 asks e, 3 asks i, 4 asks d", Column(4, DATA_TYPE_WORD),
         {{Frame(Request('d', 4, 3)), {Reply('d', 1, {kTwo}, 0, 0)}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {2})},
        {"start 1 asks e", Column(1), {{Frame(Request('e', 1, 3)), {Reply('e', 0, {})}}}, PROTOCOL_OK},
        {"start 3 asks i", Column(3), {{Frame(Request('i', 3, 3)), {Reply('i', 0, {})}}}, PROTOCOL_OK},
        {"a count of 4 in a reply of three values stores nothing", Column(0),
         {{Frame(Request('d', 0, 3)), {Reply('d', 4, {kOne, kTwo, kOne})}}}, PROTOCOL_OK},
        {"37 bytes with a count of 3 store three values", Column(0),
         {{Frame(Request('d', 0, 3)), {Reply('d', 3, {kOne, kTwo, kOne}, 0, 2)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 10, {1, 2, 1})},
        {"a value flagged absent stores nothing in its cell", Column(0),
         {{Frame(Request('d', 0, 3)), {Reply('d', 3, {kOne, kAbsent, kTwo})}}}, PROTOCOL_OK,
         {{DATA_TYPE_FLOAT, 10, 1}, {DATA_TYPE_FLOAT, 12, 2}}},
        {"an empty column sends a length 0", Method().Station(0, "T1").Start(0).Size(1).Buffer(10),
         {{Frame(Request('d', 0, 1, "T1", "")), {Reply('d', 0, {})}}}, PROTOCOL_OK},
        {"noise before the marker and another tns dropped", Column(0),
         {{Frame(Request('d', 0, 3)), {"44 42 5F 00 " + Reply('d', 1, {kOne}, 0, 0, 9), Reply('d', 1, {kTwo})}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 10, {2})},
        // The start address field holds 16 bits: 70000 would ask from 4464.
        {"a start address past 65535 is refused unsent", Column(70000), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Start Address = 70000, Limit = 65535"},
        {"start address 65535 is the last the field carries", Column(65535),
         {{Frame(Request('d', 65535, 3)), {Reply('d', 0, {})}}}, PROTOCOL_OK},
        {"an empty table is refused unsent", NoTable(), {}, PROTOCOL_DRIVER_ERROR, {},
         "Table Name ( Station Field ), Column Name ( Data Type Field ) Input Error"},
        {"an error code", Column(0), {{Frame(Request('d', 0, 3)), {Reply('d', 0, {}, 4)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received 'DSN does not Exist' Code from DB Read/Write Engine. Error No = 04"},
        {"another letter", Column(0), {{Frame(Request('d', 0, 3)), {Reply('e', 0, {})}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Command Type Error. Recv Command = 65, Need Command = 64"},
        {"a frame shorter than its fixed fields", Column(0), {{Frame(Request('d', 0, 3)), {"'DB_DATA_RW' 00 0E 64 00"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Packet Size is Too Short. Need Size >= 18, Received Size = 14"},
        {"silence", Column(0), {{Frame(Request('d', 0, 3))}}, PROTOCOL_TIMEOUT},
        {"writes do nothing", WriteWord(0, 5, 1, "X"), {}, PROTOCOL_OK},
        {"bit writes do nothing", WriteBit(0, 5, 1, "X"), {}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of another transaction restarts the response timer (3 s here); such replies every half
// time-out still end the read after four time-outs, leaving a reply at 12.5 s unread.
TEST(DbClient, ReadWaitRestartsOnAnotherTransaction) {
    const std::string mine = Reply('d', 1, {kOne});
    const std::string other = Reply('d', 1, {kTwo}, 0, 0, 9);
    const std::vector<ReplyChunk> strays = other::test::StraysThenReply(other, mine);
    const Case cases[] = {
        {"the right reply 2 s after another transaction's", Column(0),
         {{Frame(Request('d', 0, 3)), {After(2500, other), After(4500, mine)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 10, {1})},
        {.name = "other transactions every 1.5 s end the read at 12 s",
         .call = Column(0),
         .exchanges = {{Frame(Request('d', 0, 3)), strays}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(mine).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A value flagged absent clears the written mark of its cell in the method's memory (DWORD here),
// leaving its old value, the same cell of another memory and the neighbouring cells alone.
TEST(DbClient, AbsentValueClearsTheWrittenMark) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Column(0, DATA_TYPE_DWORD));
    for (int32_t cell : {10, 11, 12}) port.StoreDword(cell, 7);
    port.StoreWord(11, 7);
    ScriptExchanges(port, {{Frame(Request('d', 0, 3)), {Reply('d', 3, {kOne, kAbsent, kTwo})}}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_FALSE(port.Written(DATA_TYPE_DWORD, 11));
    EXPECT_EQ(port.Dword(11), 7u);
    EXPECT_TRUE(port.Written(DATA_TYPE_WORD, 11));
    EXPECT_TRUE(port.Written(DATA_TYPE_DWORD, 10));
    EXPECT_TRUE(port.Written(DATA_TYPE_DWORD, 12));
    EXPECT_EQ(port.Dword(12), 2u);
}

TEST(DbClient, BadChecksum) {
    std::string reply = Reply('d', 0, {});
    reply.replace(reply.size() - 3, 2, "00");
    RunCase(kPlugin, {"a bad checksum", Column(0), {{Frame(Request('d', 0, 3)), {reply}}}, PROTOCOL_DRIVER_ERROR});
}

TEST(DbClient, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Column(0x1F).Start(0x1F, true), "DB DATA READ/WRITE", 7);
    ASSERT_EQ(look.title.size(), 6u);
    EXPECT_EQ(look.title[4].text, "read size(DB DATA READ/WRITE)");
    EXPECT_EQ(look.title[4].rect.left, 66 * 9);
    EXPECT_EQ(look.title[5].rect.left, 96 * 9);
    // The start address written in hexadecimal so; the read size 4 units after the fourth column.
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.row[2].text, " 1Fh");
    EXPECT_EQ(look.row[4].rect.left, 70 * 9);
    EXPECT_EQ(look.row[4].rect.right, 100 * 9);
    // A DWORD method's row starts 6 units further right.
    const auto dword = other::test::LookOf(kPlugin, Column(0, DATA_TYPE_DWORD), "DB DATA READ/WRITE", 7);
    ASSERT_EQ(dword.row.size(), 5u);
    EXPECT_EQ(dword.row[0].rect.left, 6 * 9);
}

}  // namespace
