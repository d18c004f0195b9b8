// HANPRO-100 reads and writes through the real plug-in, bound by the real loader to a kit port.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv086";

TEST(Hanpro100, ReadsByTable) {
    const Case cases[] = {
        {"one number", Method().Station(5).Type("3").Buffer(10), {{"E0 01 00 05 00 00 00 03 07 E1",
         {"F0 01 02 2A F1"}}}, PROTOCOL_OK, WordDwordFloat(10, 42)},
        {"no number", Method().Station(5).Type("").Buffer(0), {{"E0 11 00 00 11 E1", {"F0 01 02 FF F1"}}},
         PROTOCOL_OK, WordDwordFloat(0, 255)},
        {"first number 0", Method().Station(9).Type("0").Buffer(1), {{"E0 11 00 00 11 E1",
         {"F0 01 02 07 F1"}}}, PROTOCOL_OK, WordDwordFloat(1, 7)},
        {"two numbers take byte 8", Method().Station(2).Type("5-12").Buffer(20),
         {{"E0 01 00 02 00 05 00 0C 0A E1", {"F0 01 00 02 00 05 00 0C 63 F1"}}}, PROTOCOL_OK,
         WordDwordFloat(20, 99)},
        {"second number 0 is one number", Method().Station(2).Type("5-0").Buffer(3),
         {{"E0 01 00 02 00 00 00 05 06 E1", {"F0 00 00 00 00 00 00 00 11 F1"}}}, PROTOCOL_OK,
         WordDwordFloat(3, 0x11)},
        {"station cut to 8 bits", Method().Station(0x105).Type("1").Buffer(4),
         {{"E0 01 00 05 00 00 00 01 05 E1", {"F0 01 02 01 F1"}}}, PROTOCOL_OK, WordDwordFloat(4, 1)},
        {"master-slave link failed", Method().Station(1).Type("1").Buffer(4),
         {{"E0 01 00 01 00 00 00 01 01 E1", {"F0 15 15 00 F1"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Master <-> Slave Communication Fail"},
        {"silence", Method().Station(1).Type("1"), {{"E0 01 00 01 00 00 00 01 01 E1"}}, PROTOCOL_TIMEOUT,
         {}},
        {"bytes before F0 are not skipped", Method().Station(1).Type("1"),
         {{"E0 01 00 01 00 00 00 01 01 E1", {"00 F0 01 02 2A F1"}}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Station(1).Type("1"), {{"E0 01 00 01 00 00 00 01 01 E1",
         {"F0 " + Repeat(0, 2047)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"reply too short for its value", Method().Station(1).Type("1"), {{"E0 01 00 01 00 00 00 01 01 E1",
         {"F0 F1"}}}, PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Small. Recv Data Size = 2"},
        {"options are ignored", Method().Station(5).Type("3").Buffer(10), {{"E0 01 00 05 00 00 00 03 07 E1",
         {"F0 01 02 2A F1"}}}, PROTOCOL_OK, WordDwordFloat(10, 42), "", "9,1"},
        // The driver ends the code view's lines; the bytes themselves are shown by the device layer.
        {.name = "reply in pieces takes one step each",
         .call = Method().Station(5).Type("3").Buffer(10),
         .exchanges = {{"E0 01 00 05 00 00 00 03 07 E1", {"F0 01", "02", "2A F1"}}},
         .stores = WordDwordFloat(10, 42),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {.name = "the check covers every byte after E0",
         .call = Method().Station(0xA5).Type("1234-4321").Buffer(7),
         .exchanges = {{WithXor("E0 01 00 A5 04 D2 10 E1", 1) + " E1", {"F0 01 00 A5 04 D2 10 E1 FE F1"}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(7, 254)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Hanpro100, TimeOutFollowsTheReadTimeOut) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.SetTimeouts(5, 3);
    int m = port.AddMethod(Method().Station(1).Type("1"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex("E0 01 00 01 00 00 00 01 01 E1"));
    uint32_t start = plat::TickCount();
    std::vector<int32_t> results = driver.Read(m, 100);
    EXPECT_EQ(results.back(), PROTOCOL_TIMEOUT);
    uint32_t waited = plat::TickCount() - start;
    // A seconds timer of n expires between n - 1 and n seconds.
    EXPECT_GE(waited, 4000u);
    EXPECT_LE(waited, 5100u);
}

TEST(Hanpro100, WritesByTable) {
    const Case cases[] = {
        {"word to a slave returns once sent", WriteWord(3, 0x10, 258, "7"), {{"E0 12 00 03 01 02 12 E1"}},
         PROTOCOL_OK, {}},
        {"bit to a slave", WriteBit(4, 0, 1), {{"E0 12 00 04 00 01 17 E1"}}, PROTOCOL_OK, {}},
        {"word value truncated to 16 bits", WriteWord(3, 0, 65536 + 258.9), {{"E0 12 00 03 01 02 12 E1"}},
         PROTOCOL_OK, {}},
        {"pair write to a slave", WriteWord(3, 0, 7, "5-12"), {{"E0 02 00 03 00 05 00 0C 07 0F E1"}}, PROTOCOL_OK,
         {}},
        {"station 0 echo confirms into the cell", WriteWord(0, 0x10, 258, "7"), {{"E0 12 00 00 01 02 11 E1",
         {"F0 12 00 00 01 02 F1"}}}, PROTOCOL_OK, WordDwordFloat(10, 1)},
        {"station 0 echo in pieces", WriteWord(0, 0x0123, 258), {{"E0 12 00 00 01 02 11 E1",
         {"F0 12", "00 00 01", "02 F1"}}}, PROTOCOL_OK, WordDwordFloat(123, 1)},
        {"station 0 echo with another value", WriteWord(0, 0x10, 258, "7"), {{"E0 12 00 00 01 02 11 E1",
         {"F0 12 00 00 01 03 F1"}}}, PROTOCOL_REPLY_REJECTED, {}, "ID Change Fail"},
        {"station 0 echo too short", WriteWord(0, 0x10, 258, "7"), {{"E0 12 00 00 01 02 11 E1", {"F0 12 F1"}}},
         PROTOCOL_REPLY_REJECTED, {}, "ID Change Fail"},
        {"station 0 link failed", WriteWord(0, 0x10, 258, "7"), {{"E0 12 00 00 01 02 11 E1",
         {"F0 15 15 00 00 00 F1"}}}, PROTOCOL_REPLY_REJECTED, {}, "Master <-> Slave Communication Fail"},
        {"station 0 pair write ends at the first byte", WriteWord(0, 0x10, 7, "5-12"),
         {{"E0 02 00 00 00 05 00 0C 07 0C E1", {"06"}}}, PROTOCOL_OK, {}},
        {.name = "station 0 echo after a pause",
         .call = WriteWord(0, 0x10, 258, "7"),
         .exchanges = {{"E0 12 00 00 01 02 11 E1", {After(1500, "F0 12 00 00 01 02 F1")}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 1),
         .lineEnds = "SR"},
        {"station 0 silence", WriteWord(0, 0x10, 258, "7"), {{"E0 12 00 00 01 02 11 E1"}}, PROTOCOL_TIMEOUT, {}},
        {"station 0 address with a letter is refused unsent", WriteWord(0, 0x1A, 258, "7"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write address 001Ah is not a decimal cell number"},
        {"station 0 address past 16 bits is refused unsent", WriteWord(0, 0x70000, 258, "7"), {},
         PROTOCOL_BAD_ADDRESS, {}},
        {"slave write ignores the address", WriteWord(3, 0x1A, 258, "7"), {{"E0 12 00 03 01 02 12 E1"}},
         PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Hanpro100, StationZeroWaitSleepsBetweenPolls) {
    // The write waits inside the call; with nothing arriving it must let time pass between polls
    // (each poll sleeps on the process clock) and end at the write time-out.
    plat::ScopedFakeClock clock;
    KitPort port;
    port.SetTimeouts(3, 2);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex("E0 12 00 00 01 02 11 E1"));
    uint32_t start = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(0, 0x10, 258, "7"), PROTOCOL_TIMEOUT);
    uint32_t waited = plat::TickCount() - start;
    EXPECT_GE(waited, 1000u);
    EXPECT_LE(waited, 2100u);
}

TEST(Hanpro100, BlockWriteIsRefusedWithItsText) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    float block[12] = {};
    EXPECT_EQ(driver.WriteBlock(1, 0, block, 12, BLOCK_WRITE_FLOAT), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "This protocol is not supported BLOCK Write. (block_size=12, block_type=9(float))");
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(Hanpro100, IsAVersion9DriverTitledHanpro100) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "HANPRO-100");
    EXPECT_EQ(driver.MinorVersion(), 9);
    EXPECT_NE(driver.Table().writeBlock, nullptr);
    EXPECT_EQ(driver.ErrorText(), "");  // no failure yet
}

TEST(Hanpro100, DrawsItsCaptionAndRows) {
    KitPort port;
    int m = port.AddMethod(Method().Station(5).Type("3").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());

    RecordingDraw title;  // unit (16 + 2) / 2 = 9
    driver.DrawTitle(title, 10, 20);
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "Command,", "Start address,", "Buf address,", "Read Size(HANPRO-100)"};
    const int lefts[] = {10, 118, 253, 361, 469};
    const int rights[] = {118, 253, 361, 469, 919};
    for (int i = 0; i < 5; ++i) {
        const auto& c = title.Calls()[i];
        EXPECT_EQ(c.text, captions[i]);
        EXPECT_EQ(c.rect.left, lefts[i]);
        EXPECT_EQ(c.rect.right, rights[i]);
        EXPECT_EQ(c.rect.top, 20);
        EXPECT_EQ(c.rect.bottom, 36);
        EXPECT_EQ(c.format, i < 4 ? VL_DT_CENTER : VL_DT_LEFT);
    }

    RecordingDraw row;
    driver.DrawMethod(row, m, 10, 20);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"5", "3", " 1Fh", " 10", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, texts[i]);
    EXPECT_EQ(row.Calls()[4].rect.left, 469 + 4 * 9);  // the read size starts 4 units further
    EXPECT_EQ(row.Calls()[4].rect.right, 469 + 54 * 9);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

TEST(Hanpro100, PortsKeepTheirOwnReceiveAreas) {
    // One loaded library serves several ports; each port's reply in progress stays its own.
    plat::ScopedFakeClock clock;
    KitPort a, b;
    int ma = a.AddMethod(Method().Station(5).Type("3").Buffer(1));
    int mb = b.AddMethod(Method().Station(6).Type("3").Buffer(2));
    DriverUnderTest da(kPlugin, a);
    DriverUnderTest db(kPlugin, b);
    ASSERT_TRUE(da.Bound() && db.Bound());
    a.Device().Expect(Hex("E0 01 00 05 00 00 00 03 07 E1"), {Hex("F0 01"), Hex("02 0A F1")});
    b.Device().Expect(Hex("E0 01 00 06 00 00 00 03 04 E1"), {Hex("F0 03"), Hex("04 0B F1")});
    EXPECT_EQ(da.ReadStep(ma), 2);
    EXPECT_EQ(db.ReadStep(mb), 2);
    EXPECT_EQ(da.ReadStep(ma), 2);
    EXPECT_EQ(db.ReadStep(mb), 2);
    EXPECT_EQ(da.ReadStep(ma), 1);
    EXPECT_EQ(db.ReadStep(mb), 1);
    EXPECT_EQ(a.Word(1), 10);
    EXPECT_EQ(b.Word(2), 11);
}

TEST(Hanpro100, PortThreadsShareOneLibrary) {
    // Each port binds the library on its own thread (the setters run concurrently) and reads
    // from it while the others do.
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            KitPort port;
            int m = port.AddMethod(Method().Station(t + 1).Type("3").Buffer(t));
            DriverUnderTest driver(kPlugin, port);
            ASSERT_TRUE(driver.Bound());
            uint8_t station = static_cast<uint8_t>(t + 1);
            uint8_t x = static_cast<uint8_t>(0x01 ^ station ^ 0x03);
            for (int i = 0; i < 40; ++i) {
                port.Device().Expect({0xE0, 0x01, 0x00, station, 0x00, 0x00, 0x00, 0x03, x, 0xE1},
                                     {Bytes{0xF0, 0x01}, Bytes{0x02, static_cast<uint8_t>(i), 0xF1}});
                std::vector<int32_t> results = driver.Read(m, 0);
                ASSERT_EQ(results.back(), PROTOCOL_OK);
                ASSERT_EQ(port.Word(t), i);
            }
            EXPECT_TRUE(port.Device().Faults().empty());
        });
    }
    for (auto& th : threads) th.join();
}

}  // namespace
