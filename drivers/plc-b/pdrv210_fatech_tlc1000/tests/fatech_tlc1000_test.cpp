// Fatech FaT TLC1000 (pdrv210) through the real plug-in: word reads, the reply checks in their
// order, DLE doubling both ways, resynchronisation on DLE STX, word and bit writes.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-b/common/tests/dle_stx_test_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv210";

// Requests end with an FFh trailer.
std::string Request(const std::vector<int>& p) { return plcb::testing::DleStxFrame(p) + " FF"; }
std::string Reply(const std::vector<int>& p, int sumDelta = 0) { return plcb::testing::DleStxFrame(p, sumDelta); }

Method Read(int station, int address, int size) {
    return Method().Station(station).Type("W").Start(address).Buffer(10).Size(size);
}

TEST(FatechTlc1000, Reads) {
    const std::string read3 = Request({1, 2, 3, 4, 0xC8});
    const Case cases[] = {
        {.name = "three words at 100 in pieces",
         .call = Read(1, 100, 3),
         .exchanges = {{"10 02 01 02 03 04 C8 10 03 2E FF",
                        {"10 02 01 02 03", Reply({1, 2, 3, 4, 0xC8, 0, 1, 0x12, 0x34, 0xFF, 0xFF}).substr(15)}}},
         .stores = Values(0, 10, {1, 0x1234, 0xFFFF}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"address 200: memtype 05, start 90", Read(1, 200, 1), {{Request({1, 2, 1, 5, 0x90}), {Reply({1, 2, 1, 5, 0x90, 0, 7})}}},
         PROTOCOL_OK, Values(0, 10, {7})},
        {"station 16 and a data DLE, doubled both ways", Read(16, 8, 1),
         {{Request({0x10, 2, 1, 4, 0x10}), {Reply({0x10, 2, 1, 4, 0x10, 0x10, 0x10})}}}, PROTOCOL_OK,
         Values(0, 10, {0x1010})},
        {"noise and DLE DLE STX before the reply", Read(1, 100, 1),
         {{Request({1, 2, 1, 4, 0xC8}), {"55 10 10 " + Reply({1, 2, 1, 4, 0xC8, 0, 9}).substr(3)}}}, PROTOCOL_OK,
         Values(0, 10, {9})},
        {"silence", Read(1, 100, 1), {{Request({1, 2, 1, 4, 0xC8})}}, PROTOCOL_TIMEOUT},
        {"a read size past the count byte is refused unsent", Read(1, 100, 256), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 256, Limit = 255"},
        {"an address past the memory type byte is refused unsent", Read(1, 32256, 1), {}, PROTOCOL_SIZE_TOO_BIG},
        {"a station past its byte is refused unsent", Read(256, 1, 1), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FatechTlc1000, ReplyChecksInOrder) {
    const std::string req = Request({1, 2, 1, 4, 0xC8});
    struct Row {
        const char* name;
        std::string reply;
        const char* text;
    } rows[] = {
        {"station", Reply({2, 2, 1, 4, 0xC8, 0, 1}), "Received ID ( Station ) No Error. Read ID = 02, Need ID = 01"},
        {"command", Reply({1, 3, 1, 4, 0xC8, 0, 1}), "Received Command Error. Read Command = 03, Need Command = 02"},
        {"count", Reply({1, 2, 2, 4, 0xC8, 0, 1}), "Received Size Error. Read Size = 02, Need Size = 01"},
        {"memory type", Reply({1, 2, 1, 5, 0xC8, 0, 1}),
         "Received Memory Type Error. Read Memory Type = 05, Need Memory Type = 04"},
        {"start", Reply({1, 2, 1, 4, 0xC9, 0, 1}),
         "Received Start Address Error. Read Start Address = 201, Need Start Address = 200"},
        {"end DLE", "10 02 01 02 01 04 C8 00 01 11 03 00", "Received End is not DLE. Read code = 11h, Need Code = 10h"},
        {"end ETX", "10 02 01 02 01 04 C8 00 01 10 04 00", "Received End is not ETX. Read code = 04h, Need Code = 03h"},
        {"sum", Reply({1, 2, 1, 4, 0xC8, 0, 1}, 1), "Received Check Sum Error. Read Sum = 30, Need Sum = 2F"},
    };
    for (const Row& row : rows) {
        RunCase(kPlugin, {row.name, Read(1, 100, 1), {{req, {row.reply}}}, PROTOCOL_DRIVER_ERROR, {}, row.text});
    }
    // The data 10h 10h (four DLEs on the wire) are both counted in the sum.
    RunCase(kPlugin, {"two data DLEs in a row", Read(1, 100, 1), {{req, {Reply({1, 2, 1, 4, 0xC8, 0x10, 0x10})}}},
                      PROTOCOL_OK, Values(0, 10, {0x1010})});
}

TEST(FatechTlc1000, ReadSizeZeroReadsOneAndIsShownAsOne) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read(1, 100, 0));
    ScriptExchanges(port, {{Request({1, 2, 1, 4, 0xC8}), {Reply({1, 2, 1, 4, 0xC8, 0, 5})}}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Record().readMethods[m].readSize, 1);
    EXPECT_EQ(driver.Title(), "Fatech FaT(TLC1000)");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

TEST(FatechTlc1000, Writes) {
    const Case cases[] = {
        {"word 4660 to 100", WriteWord(1, 0x100, 4660, "", 0), {{Request({1, 5, 1, 4, 0xC8, 0x12, 0x34}),
          {Reply({1, 5, 1, 4, 0xC8})}}}, PROTOCOL_OK},
        {"bit 3 of word 100 set", WriteBit(1, 0x1003, 1),
         {{Request({1, 2, 1, 4, 0xC8}), {Reply({1, 2, 1, 4, 0xC8, 0x80, 0x01})}},
          {Request({1, 5, 1, 4, 0xC8, 0x80, 0x09}), {Reply({1, 5, 1, 4, 0xC8})}}}, PROTOCOL_OK},
        {"bit 0 of word 100 cleared", WriteBit(1, 0x1000, 0),
         {{Request({1, 2, 1, 4, 0xC8}), {Reply({1, 2, 1, 4, 0xC8, 0x80, 0x01})}},
          {Request({1, 5, 1, 4, 0xC8, 0x80, 0x00}), {Reply({1, 5, 1, 4, 0xC8})}}}, PROTOCOL_OK},
        {"a bit write whose read is refused writes nothing", WriteBit(1, 0x1003, 1),
         {{Request({1, 2, 1, 4, 0xC8}), {Reply({2, 2, 1, 4, 0xC8, 0, 0})}}}, PROTOCOL_DRIVER_ERROR},
        {"a bit write whose read is silent writes nothing", WriteBit(1, 0x1003, 1), {{Request({1, 2, 1, 4, 0xC8})}},
         PROTOCOL_TIMEOUT},
        {"NaN has no 16 bits: refused unsent", WriteWord(1, 0x100, std::nan("")), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"a refused write", WriteWord(1, 0x100, 1), {{Request({1, 5, 1, 4, 0xC8, 0, 1}), {Reply({1, 2, 1, 4, 0xC8})}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Command Error. Read Command = 02, Need Command = 05"},
        {"silence", WriteWord(1, 0x100, 1), {{Request({1, 5, 1, 4, 0xC8, 0, 1})}}, PROTOCOL_TIMEOUT},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x10A, 1), {}, PROTOCOL_BAD_ADDRESS},
        {"word 1 to address 10005h: twice 10005 is 4E2Ah", WriteWord(1, 0x10005, 1),
         {{Request({1, 5, 1, 0x52, 0x2A, 0, 1}), {Reply({1, 5, 1, 0x52, 0x2A})}}}, PROTOCOL_OK},
        {"address 100000h past the memory type byte is refused unsent", WriteWord(1, 0x100000, 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Address = 100000, Limit = 32255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

}  // namespace
