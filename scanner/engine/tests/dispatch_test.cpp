// The protocol dispatch: address forms, driver failure texts, block writes, Network Client Virtual
// forwarding, unbinding and the draws' busy bracket.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "scanner/engine/tests/scan_fixture.h"
#include "common/hex_text.h"
#include "scanner/host/write_queue.h"

namespace {

using enginetest::Fake;

class DispatchTest : public enginetest::ScanFixture {};

TEST(AddressText, HexDigitsReadAsDecimalOrRefused) {
    struct Case {
        uint32_t value;
        bool ok;
        uint32_t out;
    } cases[] = {
        {0x0123, true, 123},      {0x0000, true, 0},         {0x9999, true, 9999},
        {0x123, true, 123},       // bit write 1235h: word part 123h, 123 * 16 + 5 = 1973
        {0x00A0, false, 0},       {0x1F, false, 0},          {0xFFFFFFFFu, false, 0},
        {0x99999999u, true, 99999999}, {0xA0000000u, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t out = 0;
        EXPECT_EQ(HexDigitsAsDecimal(c.value, out), c.ok) << std::hex << c.value;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << std::hex << c.value;
        }
    }
}

TEST_F(DispatchTest, ABuiltinRefusesAnAddressWithoutADecimalReadingBeforeAnyTraffic) {
    ScanPort* p = Load(0, "");
    p->protocolType = PROTOCOL_TYPE_PTL;
    EXPECT_EQ(DispatchWriteWord(p, 0, 1, 0x00A0, "", 0, 5.0), PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(DispatchWriteWord(p, 0, 1, 0x99999, "", 0, 5.0), PROTOCOL_BAD_ADDRESS);  // past 16 bits
    EXPECT_EQ(DispatchWriteBit(p, 0, 1, 0x1A35, "", 0, 1), PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(DispatchWriteBit(p, 0, 1, -1, "", 0, 1), PROTOCOL_BAD_ADDRESS);
}

TEST_F(DispatchTest, ADriverGetsTheAddressUnchangedWithItsHexText) {
    ScanPort* p = Load(0, "");
    Step(p);
    EXPECT_EQ(DispatchWriteWord(p, 0, 2, 0x0123, "D", 4, 1.5), PROTOCOL_OK);
    EXPECT_EQ(DispatchWriteBit(p, 0, 2, -1, "M", 0, 1), PROTOCOL_OK);
    auto writes = Fake(0).Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, 0x0123);
    EXPECT_EQ(writes[0].addressHex, "0123");
    EXPECT_EQ(writes[0].typeText, "D");
    EXPECT_EQ(writes[0].subValue, 4);
    EXPECT_EQ(writes[1].addressHex, "FFFFFFFF");
}

// Every result that is not a success is asked for the driver's reason; the text fetched is kept
// for the message of that call only, and a call into any protocol starts without one.
TEST_F(DispatchTest, TheDriverTextIsFetchedForEveryFailureAndKeptForItsMessage) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Step(p);
    Fake(0).errorText = "Write Address Error";
    struct Case {
        int result;
        bool fetched;
    } cases[] = {{2007, true},  {2006, true},  {2008, true},  {1000, true}, {1001, true},
                 {2002, true},  {2003, true},  {10002, true}, {1, false},   {2, false},
                 {3, false},    {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Fake(0).errorTextFetches = 0;
        Fake(0).writeResults = {c.result};
        EXPECT_EQ(DispatchWriteWord(p, 0, 1, 1, "", 0, 1.0), c.result);
        EXPECT_STREQ(p->failureText, c.fetched ? "Write Address Error" : "");
        Fake(0).readResults = {c.result};
        EXPECT_EQ(DispatchRead(p, 0), c.result);
        EXPECT_EQ(Fake(0).errorTextFetches.load(), c.fetched ? 2 : 0);
    }
    // A failure for which the driver set no text leaves none.
    Fake(0).errorText.clear();
    Fake(0).writeResults = {2002};
    EXPECT_EQ(DispatchWriteBit(p, 0, 1, 1, "", 0, 1), 2002);
    EXPECT_STREQ(p->failureText, "");

    Fake(0).errorText = "stale";
    Fake(0).writeResults = {2002};
    EXPECT_EQ(DispatchWriteWord(p, 0, 1, 1, "", 0, 1.0), 2002);
    p->protocolType = PROTOCOL_TYPE_PTL;  // a built-in has no text of its own
    EXPECT_EQ(DispatchWriteWord(p, 0, 1, 0x00A0, "", 0, 1.0), PROTOCOL_BAD_ADDRESS);
    EXPECT_STREQ(p->failureText, "");
    p->protocolType = PROTOCOL_TYPE_DRIVER;

    p->driver.getErrMsg2 = nullptr;  // a driver without either text export gives none
    Fake(0).writeResults = {2007};
    EXPECT_EQ(DispatchWriteWord(p, 0, 1, 1, "", 0, 1.0), 2007);
    EXPECT_STREQ(p->failureText, "");
}

TEST_F(DispatchTest, BlockWritesNeedADriverExportAndStayInsideTheEntrysBytes) {
    ScanPort* p = Load(0, "");
    Step(p);
    uint8_t block[kWriteBlockBytes] = {};
    EXPECT_EQ(DispatchWriteBlock(p, 0, 1, 0, "", 0, block, 256, BLOCK_WRITE_USHORT), PROTOCOL_OK);
    EXPECT_EQ(DispatchWriteBlock(p, 0, 1, 0, "", 0, block, 257, BLOCK_WRITE_USHORT), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(DispatchWriteBlock(p, 0, 1, 0, "", 0, block, 65, BLOCK_WRITE_DOUBLE), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(DispatchWriteBlock(p, 0, 1, 0, "", 0, block, -1, BLOCK_WRITE_BYTE), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(Fake(0).Writes().size(), 1u);

    p->driver.writeBlock = nullptr;  // a driver of the 47-export generation
    EXPECT_EQ(DispatchWriteBlock(p, 0, 1, 0, "", 0, block, 1, BLOCK_WRITE_FLOAT), PROTOCOL_DRIVER_ERROR);
    p->protocolType = PROTOCOL_TYPE_PCD;
    EXPECT_EQ(DispatchWriteBlock(p, 0, 1, 0, "", 0, block, 1, BLOCK_WRITE_FLOAT), PROTOCOL_DRIVER_ERROR);
    p->protocolType = PROTOCOL_TYPE_DRIVER;
}

TEST_F(DispatchTest, AVirtualPortForwardsItsWritesToTheClientPortUnderItsOwnNumber) {
    WritePort(0, "");
    ScanPort* client = Load(1, "");
    ScanPort* virt = GetScanPort(0);
    client = GetScanPort(1);
    virt->started = 1;
    virt->protocolType = PROTOCOL_TYPE_NET_CLIENT_VIRTUAL;
    std::strcpy(virt->protocolOptionText, "1");
    EXPECT_EQ(DispatchRead(virt, 0), PROTOCOL_UNDEFINED_PROTOCOL);
    EXPECT_EQ(DispatchWriteWord(virt, 0, 3, 0x00A0, "T", 2, 6.5), PROTOCOL_OK);
    EXPECT_EQ(DispatchWriteBit(virt, 0, 3, 0x11, "T", 2, 1), PROTOCOL_OK);
    ASSERT_EQ(WriteQueueLength(client->writeQueue), 2);
    WriteEntry head{};
    uint32_t token = 0;
    ASSERT_TRUE(TakeWriteQueueHead(client, head, token));
    EXPECT_EQ(head.kind, kWriteWord);
    EXPECT_EQ(head.port, 0);
    EXPECT_EQ(head.station, 3);
    EXPECT_EQ(head.address, 0x00A0);  // unconverted
    EXPECT_EQ(head.value, 6.5);
    EXPECT_EQ(head.extra2, 2);
    EXPECT_TRUE(TypeTextIs(head.typeText, "T"));

    std::strcpy(virt->protocolOptionText, "0");  // its own number: done, nothing queued
    EXPECT_EQ(DispatchWriteWord(virt, 0, 3, 1, "T", 2, 1.0), PROTOCOL_OK);
    EXPECT_EQ(WriteQueueLength(virt->writeQueue), 0);
    EXPECT_EQ(WriteQueueLength(client->writeQueue), 2);
}

TEST_F(DispatchTest, UnbindingUnInitsOnceAndLeavesNothingToCallInto) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Step(p);
    UnbindPortProtocol(p);
    UnbindPortProtocol(p);
    EXPECT_EQ(Fake(0).unInits.load(), 1);
    EXPECT_EQ(p->protocolType, PROTOCOL_TYPE_NONE);
    EXPECT_EQ(p->driver.read, nullptr);
    EXPECT_EQ(DispatchRead(p, 0), PROTOCOL_UNDEFINED_PROTOCOL);
    SCAN_METHOD_STRUCT method{};
    DispatchDrawMethod(nullptr, 0, 0, p, &method);
    EXPECT_EQ(Fake(0).draws.load(), 0);
}

TEST_F(DispatchTest, RowsFarOutOfViewAreNotDrawnAndABusyDriverIsNotDrawnAfterItsWait) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Step(p);
    SCAN_METHOD_STRUCT method{};
    DispatchDrawMethod(nullptr, 0, -30001, p, &method);
    EXPECT_EQ(Fake(0).draws.load(), 0);
    DispatchDrawMethod(nullptr, 0, -30000, p, &method);
    EXPECT_EQ(Fake(0).draws.load(), 1);
    DispatchDrawMethodTitle(p, nullptr, 0, 0);
    EXPECT_EQ(Fake(0).draws.load(), 2);

    // The busy byte held (a line switch in progress): on the fake clock the 30 s wait passes at
    // once, and the draw is left out rather than made inside a library being replaced.
    ASSERT_TRUE(WaitDriverIdle(p, true));
    const uint32_t before = plat::TickCount();
    DispatchDrawMethod(nullptr, 0, 0, p, &method);
    EXPECT_GE(plat::TickCount() - before, 30000u);
    EXPECT_EQ(Fake(0).draws.load(), 2);
    ReleaseDriverBusy(p);
}

class DispatchRealClockTest : public enginetest::RealClockScanFixture {};

TEST_F(DispatchRealClockTest, ADrawWaitsForALineSwitchToEnd) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Step(p);
    ASSERT_TRUE(WaitDriverIdle(p, true));
    SCAN_METHOD_STRUCT method{};
    std::atomic<bool> drawn{false};
    std::thread view([&] {
        DispatchDrawMethod(nullptr, 0, 0, p, &method);
        drawn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(drawn.load());
    EXPECT_EQ(Fake(0).draws.load(), 0);
    ReleaseDriverBusy(p);
    view.join();
    EXPECT_EQ(Fake(0).draws.load(), 1);
}

// The port's thread unbinds at its end while the view may be drawing the port's rows: the
// library is released only after the draw has left it.
TEST_F(DispatchRealClockTest, UnbindingWaitsForADrawStillInsideTheDriver) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Step(p);
    std::atomic<bool> drawing{false}, drawn{false};
    Fake(0).onDraw = [&] {
        drawing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drawn = true;
    };
    SCAN_METHOD_STRUCT method{};
    std::thread view([&] { DispatchDrawMethod(nullptr, 0, 0, p, &method); });
    ASSERT_TRUE(WaitFor([&] { return drawing.load(); }));
    UnbindPortProtocol(p);
    EXPECT_TRUE(drawn.load());
    EXPECT_EQ(Fake(0).unInits.load(), 1);
    view.join();
}

}  // namespace
