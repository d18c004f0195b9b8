// Delta Tau PMAC over Ethernet through the real plug-in and the kit's scripted controller.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv113";

// The command packet: 40 BF, four zero bytes, the text's length high byte first, the text (its
// CR-separated lines given one by one).
std::string Packet(std::initializer_list<std::string> lines) {
    std::string hex;
    size_t length = 0;
    for (const std::string& line : lines) {
        hex += (hex.empty() ? "'" : " 0D '") + line + "'";
        length += line.size() + (length ? 1 : 0);
    }
    char head[40];
    std::snprintf(head, sizeof head, "40 BF 00 00 00 00 %02zX %02zX ", length >> 8, length & 0xFF);
    return head + hex;
}

// WORD, DWORD, FLOAT, DOUBLE and INT64 of consecutive cells from `first`.
std::vector<StoreExpect> AllNumbers(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        const auto whole = static_cast<int64_t>(v);
        out.push_back({DATA_TYPE_WORD, first, static_cast<double>(static_cast<uint16_t>(whole)), {}});
        out.push_back({DATA_TYPE_DWORD, first, static_cast<double>(static_cast<uint32_t>(whole)), {}});
        out.push_back({DATA_TYPE_FLOAT, first, v, {}});
        out.push_back({DATA_TYPE_DOUBLE, first, v, {}});
        out.push_back({DATA_TYPE_INT64, first++, static_cast<double>(whole), {}});
    }
    return out;
}

Method Read(const char* type, int32_t start, int size) {
    return Method().Station(1).Type(type).Start(start).Buffer(10).Size(size);
}

const char* kNoLetter = "Please Input Write Command(Extra2). Command = P, Q, M, I";

TEST(PmacEthernet, ReadsByTable) {
    const Case cases[] = {
        {"ten P variables", Read("P", 100, 10), {{"40 BF 00 00 00 00 00 07 'P100,10'", {"'1.5' 0D '2' 0D '3' 0D 06"}}},
         PROTOCOL_OK, AllNumbers(10, {1.5, 2, 3})},
        {.name = "answer in pieces",
         .call = Read("P", 100, 2),
         .exchanges = {{Packet({"P100,2"}), {"'-7.25' 0D", "'4' 0D 06"}}},
         .stores = AllNumbers(10, {-7.25, 4}),
         .results = {2, 1},  // the first piece is taken in the call that sends
         .lineEnds = "SR"},
        {"size 0 reads one", Read("M", 5, 0), {{Packet({"M5,1"}), {"'8' 0D 06"}}}, PROTOCOL_OK, AllNumbers(10, {8})},
        {"size 150 reads 100", Read("I", 0, 150), {{Packet({"I0,100"}), {"'1' 0D 06"}}}, PROTOCOL_OK,
         AllNumbers(10, {1})},
        {"lower-case q reads Q", Read("q", 7, 1), {{Packet({"Q7,1"}), {"'1' 0D 06"}}}, PROTOCOL_OK,
         AllNumbers(10, {1})},
        {"another letter reads P", Read("X", 7, 1), {{Packet({"P7,1"}), {"'1' 0D 06"}}}, PROTOCOL_OK,
         AllNumbers(10, {1})},
        {"the start's low 16 bits", Read("P", 0x10064, 1), {{Packet({"P100,1"}), {"'1' 0D 06"}}}, PROTOCOL_OK,
         AllNumbers(10, {1})},
        {"lines use at most 18 characters, blanks skipped", Read("P", 1, 1),
         {{Packet({"P1,1"}), {"'  1234567890123456789' 0D 06"}}}, PROTOCOL_OK, AllNumbers(10, {123456789012345678.0})},
        {"lines past the size asked are not stored", Read("P", 1, 2),
         {{Packet({"P1,2"}), {"'1' 0D '2' 0D '3' 0D 06"}}}, PROTOCOL_OK, AllNumbers(10, {1, 2})},
        {"CR and ACK only store nothing", Read("P", 1, 1), {{Packet({"P1,1"}), {"0D 06"}}}, PROTOCOL_OK, {}},
        {"ACK alone is too short", Read("P", 1, 1), {{Packet({"P1,1"}), {"06"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 1, Need Size >= 2"},
        {"start + size past 8191 is refused unsent", Read("P", 8100, 100), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Error. Address + size = 0 ~ 8191"},
        {"the last variable", Read("P", 8190, 1), {{Packet({"P8190,1"}), {"'1' 0D 06"}}}, PROTOCOL_OK,
         AllNumbers(10, {1})},
        {"silence", Read("P", 1, 1), {{Packet({"P1,1"})}}, PROTOCOL_TIMEOUT, {}},
        {"1500 bytes without ACK", Read("P", 1, 1), {{Packet({"P1,1"}), {Repeat('1', 1500)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PmacEthernet, WritesByTable) {
    const Case cases[] = {
        {"12.5 to P100", WriteWord(1, 0x0100, 12.5, "P"), {{Packet({"P100=12.5"}), {"06"}}}, PROTOCOL_OK, {}},
        {"0", WriteWord(1, 0x0100, 0, "p"), {{Packet({"P100=0"}), {"06"}}}, PROTOCOL_OK, {}},
        {"-1", WriteWord(1, 0x0100, -1, "Q"), {{Packet({"Q100=-1"}), {"06"}}}, PROTOCOL_OK, {}},
        {"0.5", WriteWord(1, 0x0100, 0.5, "M"), {{Packet({"M100=0.5"}), {"06"}}}, PROTOCOL_OK, {}},
        {"7654321.125", WriteWord(1, 0x0100, 7654321.125, "I"), {{Packet({"I100=7654321.125"}), {"06"}}},
         PROTOCOL_OK, {}},
        {"twelve characters at most", WriteWord(1, 1, 1.0 / 3, "P"), {{Packet({"P1=0.3333333333"}), {"06"}}},
         PROTOCOL_OK, {}},
        {"a cut that ends at the point drops it", WriteWord(1, 1, 12345678901.5, "P"),
         {{Packet({"P1=12345678901"}), {"06"}}}, PROTOCOL_OK, {}},
        {"a whole part past 12 characters is refused unsent", WriteWord(1, 1, 1e13, "P"), {}, PROTOCOL_REPLY_REJECTED,
         {}},
        {"no variable letter", WriteWord(1, 0x0100, 1, "X"), {}, PROTOCOL_REPLY_REJECTED, {}, kNoLetter},
        {"variable 8192 is refused", WriteWord(1, 0x8192, 1, "P"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Error. Address = 0 ~ 8191"},
        {"address 10005h is variable 10005, past 8191", WriteWord(1, 0x10005, 1, "P"), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Write Address Input Error. Address = 0 ~ 8191"},
        {"an address with a letter is refused", WriteWord(1, 0x010A, 1, "P"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"bit 3 set on the integer part", WriteBit(1, 0x1003, 1, "P"),
         {{Packet({"P100,1"}), {"'17.9' 0D 06"}}, {Packet({"P100=25"}), {"06"}}}, PROTOCOL_OK, {}},
        {"bit clear keeps the upper half", WriteBit(1, 0x1003, 0, "P"),
         {{Packet({"P100,1"}), {"'65544' 0D 06"}}, {Packet({"P100=65536"}), {"06"}}}, PROTOCOL_OK, {}},
        {"bit read-back of ACK alone", WriteBit(1, 0x1003, 1, "P"), {{Packet({"P100,1"}), {"06"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Recv Size = 1, Need Size >= 2"},
        {"bit read-back of two bytes", WriteBit(1, 0x1003, 1, "P"), {{Packet({"P100,1"}), {"0D 06"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size too Short. Need Size >= 3. Recv Size <= 2"},
        {"bit read-back without a line", WriteBit(1, 0x1003, 1, "P"), {{Packet({"P100,1"}), {"0D 0D 06"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Format Error."},
        {"bit read-back silence", WriteBit(1, 0x1003, 1, "P"), {{Packet({"P100,1"})}}, PROTOCOL_TIMEOUT, {}},
        {"write silence", WriteWord(1, 1, 1, "P"), {{Packet({"P1=1"})}}, PROTOCOL_TIMEOUT, {}},
        {"answer without ACK fills the area", WriteWord(1, 1, 1, "P"), {{Packet({"P1=1"}), {Repeat('0', 1500)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

Bytes Ushorts(int n) {
    Bytes b;
    for (int i = 1; i <= n; ++i) {
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(0);
    }
    return b;
}

TEST(PmacEthernet, BlockWritesByTable) {
    float f[2] = {1.5f, -2};
    double d[1] = {0.25};
    Bytes floats(sizeof f), doubles(sizeof d);
    std::memcpy(floats.data(), f, sizeof f);
    std::memcpy(doubles.data(), d, sizeof d);
    const Case cases[] = {
        {"twelve ushorts write the first ten", WriteBlock(1, 100, Ushorts(12), BLOCK_WRITE_USHORT, "P"),
         {{Packet({"P100=1", "P101=2", "P102=3", "P103=4", "P104=5", "P105=6", "P106=7", "P107=8", "P108=9",
                   "P109=10"}),
           {"06"}}},
         PROTOCOL_OK, {}},
        {"uint", WriteBlock(1, 5, {0xFF, 0xFF, 0xFF, 0xFF}, BLOCK_WRITE_UINT, "m"), {{Packet({"M5=4294967295"}),
         {"06"}}}, PROTOCOL_OK, {}},
        {"float", WriteBlock(1, 5, floats, BLOCK_WRITE_FLOAT, "Q"), {{Packet({"Q5=1.5", "Q6=-2"}), {"06"}}},
         PROTOCOL_OK, {}},
        {"double", WriteBlock(1, 8191, doubles, BLOCK_WRITE_DOUBLE, "I"), {{Packet({"I8191=0.25"}), {"06"}}},
         PROTOCOL_OK, {}},
        {"byte blocks are refused", WriteBlock(1, 5, {1, 2}, BLOCK_WRITE_BYTE, "P"), {}, PROTOCOL_REPLY_REJECTED, {},
         "BLOCK Write Array Type Error. Need Array Type = ushort, uint, float, double."},
        {"no whole element", WriteBlock(1, 5, {1}, BLOCK_WRITE_USHORT, "P"), {}, PROTOCOL_REPLY_REJECTED, {},
         "BLOCK Write Array Size < 1. Input Write Data(size >= 1)."},
        {"a block past variable 8191", WriteBlock(1, 8191, Ushorts(2), BLOCK_WRITE_USHORT, "P"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Address Input Error. Address = 0 ~ 8191 - Write Data Size."},
        {"no variable letter", WriteBlock(1, 5, Ushorts(2), BLOCK_WRITE_USHORT, ""), {}, PROTOCOL_REPLY_REJECTED, {},
         kNoLetter},
        {"silence", WriteBlock(1, 5, Ushorts(1), BLOCK_WRITE_USHORT, "P"), {{Packet({"P5=1"})}}, PROTOCOL_TIMEOUT,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PmacEthernet, ClampedSizeStaysInTheMethod) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Read("P", 1, 150));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Delta TAU PMAC Ethernet");
    EXPECT_EQ(driver.MinorVersion(), 8);
    port.Device().Expect(Hex(Packet({"P1,100"})));
    driver.Read(m);
    EXPECT_EQ(port.Record().readMethods[m].readSize, 100);
}

}  // namespace
