// The scan step: round robin with its skip, divider and period rules, the counting of each result,
// the fills on time-out, the line switch and the VIP rescan.
#include <gtest/gtest.h>

#include "scanner/engine/tests/scan_fixture.h"
#include "scanner/host/last_message.h"
#include "scanner/host/result_texts.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/write_queue.h"

namespace {

using enginetest::Fake;
using enginetest::LastMessage;

class ScanCycleTest : public enginetest::ScanFixture {};

TEST_F(ScanCycleTest, FirstStepOpensAndBindsThenTheRoundRobinPassesDisabledMethods) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n;READ, 1, B, 10, 2, 2\nREAD, 2, C, 20, 4, 2\n");
    EXPECT_EQ(Step(p), 1);
    EXPECT_EQ(p->deviceOpen, 1);
    EXPECT_EQ(p->startRepaint.load(), 1);
    EXPECT_EQ(Step(p, 3), 1);
    EXPECT_EQ(Fake(0).Indexes(), (std::vector<int>{0, 2, 0, 2}));
    EXPECT_EQ(Fake(0).bindLines, std::vector<int>{0});
}

TEST_F(ScanCycleTest, NoEnabledMethodNeverReadsAndKeepsTheIndex) {
    ScanPort* p = Load(0, ";READ, 1, A, 0, 0, 2\n;READ, 1, B, 10, 2, 2\n");
    p->localPort.currentMethod = 1;
    EXPECT_EQ(Step(p, 5), 0);
    EXPECT_EQ(Fake(0).reads.load(), 0);
    EXPECT_EQ(p->localPort.currentMethod, 1);
}

TEST_F(ScanCycleTest, AnIndexOutsideTheListFromTheProtocolNeitherHangsNorReadsOutside) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n;READ, 1, B, 10, 2, 2\n;READ, 1, C, 20, 4, 2\n");
    for (int bad : {57, -5, 3}) {
        Fake(0).onRead = [bad](LOCAL_PORT_STRUCT* lp) { lp->currentMethod = bad; };
        Step(p);
        EXPECT_GE(p->localPort.currentMethod, 0) << bad;
        EXPECT_LT(p->localPort.currentMethod, 3) << bad;
    }
    Fake(0).onRead = nullptr;
    Step(p, 2);
    EXPECT_EQ(Fake(0).reads.load(), 5);
}

// Each result code's counting: port and line statistics, run counters, status bits, messages.
TEST_F(ScanCycleTest, EachResultIsCountedAsItsKind) {
    struct Case {
        int result;
        int timeOuts, codeBads;
        int timeOutRun, lineTimeOutRun, lineCodeBadRun;
        bool healthBit0;
        std::string message;  // "" = the message of the good read before it stays
    } cases[] = {
        {PROTOCOL_OK, 0, 0, 0, 0, 0, true, ""},
        {PROTOCOL_TIMEOUT, 1, 0, 1, 1, 0, false, "Read Communication Time Over-port:0, station:7, type:AB, address:16"},
        {PROTOCOL_CODE_BAD, 0, 1, 0, 0, 1, true, "Read Communication Code Bad-port:0, station:7, type:AB, address:16"},
        {PROTOCOL_REPLY_REJECTED, 0, 1, 0, 0, 1, true, FormatCommError(0, 7, "AB", 16, 2007)},
        {PROTOCOL_REPLY_TIMEOUT, 1, 0, 0, 0, 0, true, FormatCommError(0, 7, "AB", 16, 2008)},
        {PROTOCOL_BAD_ADDRESS, 0, 0, 0, 0, 0, true, FormatCommError(0, 7, "AB", 16, 2002)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        ScanPort* p = Load(0, "READ, 7, AB, 10h, 0, 2\n");
        ClearLastMessage();
        Fake(0).readResults = {PROTOCOL_OK, c.result};
        Step(p, 2);
        for (StatSet* set : {&p->portStats, &p->lineStats[0]}) {
            EXPECT_EQ((*set)[kStatRead].tries.load(), 2);
            EXPECT_EQ((*set)[kStatTotal].tries.load(), 2);
            EXPECT_EQ((*set)[kStatRead].timeOuts.load(), c.timeOuts);
            EXPECT_EQ((*set)[kStatRead].codeBads.load(), c.codeBads);
        }
        EXPECT_EQ(Word(p, 16), 2);             // Read tries
        EXPECT_EQ(Word(p, 18), c.timeOuts);    // Read time-outs
        EXPECT_EQ(Word(p, 20), c.codeBads);    // Read code-bads
        EXPECT_EQ(p->timeOutRun, c.timeOutRun);
        EXPECT_EQ(p->lineTimeOutRun, c.lineTimeOutRun);
        EXPECT_EQ(p->lineCodeBadRun, c.lineCodeBadRun);
        EXPECT_EQ(Bit(p, 0), c.healthBit0);
        EXPECT_EQ(LastMessage(), c.message);
    }
}

// A driver's reason for a failed read ends the usual message, whatever the result; a read that
// succeeds after it shows nothing of it.
TEST_F(ScanCycleTest, AReadFailureMessageEndsWithTheDriversReason) {
    ScanPort* p = Load(0, "READ, 7, AB, 10h, 0, 2\n");
    struct Case {
        int result;
        std::string message;
    } cases[] = {
        {PROTOCOL_TIMEOUT, "Read Communication Time Over-port:0, station:7, type:AB, address:16 - no echo"},
        {PROTOCOL_CODE_BAD, "Read Communication Code Bad-port:0, station:7, type:AB, address:16 - no echo"},
        {PROTOCOL_DRIVER_ERROR, " Port=0, station=7, type=AB, address=10 - no echo"},
        {PROTOCOL_SIZE_TOO_BIG, "Communication Send Error- Size Too Big Port=0, station=7, type=AB, address=10 - no echo"},
    };
    Fake(0).errorText = "no echo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Fake(0).readResults = {c.result};
        Step(p);
        EXPECT_EQ(LastMessage(), c.message);
    }
    const int32_t before = LastMessageCounter();
    Step(p);
    EXPECT_EQ(LastMessageCounter(), before);
}

TEST_F(ScanCycleTest, ResultThreeLeavesTheNextReadUncounted) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Fake(0).readResults = {PROTOCOL_NOT_COUNTED};
    Step(p, 3);
    EXPECT_EQ(Fake(0).reads.load(), 3);
    EXPECT_EQ(p->portStats[kStatRead].tries.load(), 2);  // the second call was not counted
}

TEST_F(ScanCycleTest, APendingReadRepeatsWithoutGatesOrCountAndKeepsWritesOut) {
    ScanPort* p = Load(0, "ScanTime, 1000\nREAD, 1, A, 0, 0, 2\nREAD, 1, B, 10, 2, 2\n");
    clock().Advance(1000);
    Fake(0).readResults = {PROTOCOL_PENDING, PROTOCOL_PENDING, PROTOCOL_OK};
    Step(p);                   // first call, pending
    p->paused = 1;             // neither the pause nor the period stops a pending read
    AddWaitWriteAnalogOut(0, 1, 5, "W", 0, 3);
    Step(p);
    EXPECT_TRUE(Fake(0).Writes().empty());
    EXPECT_EQ(Step(p), 1);
    EXPECT_EQ(Fake(0).Indexes(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(p->portStats[kStatRead].tries.load(), 1);
    EXPECT_EQ(p->localPort.currentMethod, 1);
    EXPECT_EQ(p->localPort.readPending, 0);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 1);
}

TEST_F(ScanCycleTest, HealthBitsFallWithTheTimeOutRunAndAGoodReadRestoresThem) {
    SetSystemStatusBit(32, 0);
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Step(p);
    Fake(0).defaultRead = PROTOCOL_TIMEOUT;
    struct After {
        int timeOuts;
        uint16_t bits;
        bool systemBit32;
    } points[] = {{1, 0x1E, false}, {5, 0x1E, true}, {6, 0x1C, true}, {11, 0x18, true},
                  {21, 0x10, true}, {30, 0x10, true}, {31, 0x00, true}};
    int done = 0;
    for (const After& a : points) {
        Step(p, a.timeOuts - done);
        done = a.timeOuts;
        EXPECT_EQ(Word(p, 0) & 0x1F, a.bits) << a.timeOuts;
        EXPECT_EQ((GetSystemStatusWord(2) & 1) != 0, a.systemBit32) << a.timeOuts;
    }
    Step(p, 80);
    EXPECT_EQ(p->timeOutRun, 100);
    EXPECT_EQ(p->lineTimeOutRun, 100);
    EXPECT_EQ(p->localPort.readMethods[0].timeoutCount, 100);
    Fake(0).defaultRead = PROTOCOL_OK;
    EXPECT_EQ(Step(p), 1);
    EXPECT_EQ(Word(p, 0) & 0x1F, 0x1F);
    EXPECT_EQ(GetSystemStatusWord(2) & 1, 0);
    EXPECT_EQ(p->timeOutRun, 0);
}

TEST_F(ScanCycleTest, AMethodThatKeepsTimingOutIsTriedOnlyInTheThirdDistinctSecond) {
    ScanOptions.nSkipTimeOnTimeOut = 2;
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Fake(0).defaultRead = PROTOCOL_TIMEOUT;
    Step(p, 5);
    ASSERT_EQ(Fake(0).reads.load(), 5);
    for (int second = 1; second <= 3; ++second) {
        clock().Advance(1000);
        Step(p, 4);  // steps in the same second count once
        EXPECT_EQ(Fake(0).reads.load(), second < 3 ? 5 : 6) << second;
    }
}

TEST_F(ScanCycleTest, ADividerReadsOnceInDividerPlusOneTurnsAndANegativeOneNeverSkips) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    SetReadDivider(0, -1, "", -1, 3);
    Step(p, 8);
    EXPECT_EQ(Fake(0).reads.load(), 2);
    SetReadDivider(0, -1, "", -1, 200);  // -56 as a signed byte
    Step(p, 4);
    EXPECT_EQ(Fake(0).reads.load(), 6);
}

TEST_F(ScanCycleTest, ThePeriodGateSpacesGoodReadsAndMakesUpTimeLostInFailures) {
    ScanPort* p = Load(0, "ScanTime, 100\nREAD, 1, A, 0, 0, 2\n");
    Step(p);
    EXPECT_EQ(Fake(0).reads.load(), 0);
    clock().Advance(100);
    Step(p, 2);
    EXPECT_EQ(Fake(0).reads.load(), 1);
    clock().Advance(99);
    Step(p);
    EXPECT_EQ(Fake(0).reads.load(), 1);
    clock().Advance(1);
    Fake(0).defaultRead = PROTOCOL_TIMEOUT;
    Step(p);
    EXPECT_EQ(Fake(0).reads.load(), 2);
    clock().Advance(250);  // 2.5 periods lost: read at two steps in a row, then wait again
    Step(p, 4);
    EXPECT_EQ(Fake(0).reads.load(), 4);
}

TEST_F(ScanCycleTest, TimeOutsFillTheMethodsCellsAndThenThePortsCells) {
    ScanOptions.bBufClearOnTimeOut5 = 1;
    ScanOptions.fBufClearValueOnTimeOut5 = 7.0f;
    ScanOptions.nItemTimeoutCount = 2;
    ScanOptions.OnPortTimeOut_SetValue_TimeOut = 3;
    ScanOptions.OnPortTimeOut_SetValue_Value = -1;
    ScanPort* p = Load(0, "BUF_LENGTH, 10\nBUF_LENGTH_DWORD, 2\nBUF_LENGTH_FLOAT, 2\nREAD, 1, A, 0, 3, 4\n");
    LOCAL_PORT_STRUCT* lp = &p->localPort;
    Fake(0).defaultRead = PROTOCOL_TIMEOUT;
    Step(p);
    EXPECT_EQ(lp->wordMemory[3].written, 0);
    Step(p);
    for (int cell = 0; cell < 10; ++cell) {
        const bool filled = cell >= 3 && cell <= 6;
        EXPECT_EQ(PeekWORD(lp, cell), filled ? 7 : 0) << cell;
        EXPECT_EQ(lp->wordMemory[cell].written, filled ? 1 : 0) << cell;
    }
    Step(p);
    EXPECT_EQ(PeekWORD(lp, 9), 0xFFFF);
    EXPECT_EQ(PeekDWORD(lp, 1), 0xFFFFFFFFu);
    EXPECT_EQ(PeekFLOAT(lp, 1), -1.0);
}

TEST_F(ScanCycleTest, TheThirdTimeOutSwitchesToTheSecondaryLine) {
    ScanPort* p = Load(0, "DualActive, 1\nDualDevice, NONE\nDualCauseTimeOut, 3\nREAD, 1, A, 0, 0, 2\n");
    Fake(0).defaultRead = PROTOCOL_TIMEOUT;
    Step(p, 2);
    EXPECT_EQ(p->lineInUse, 0);
    Step(p);
    EXPECT_EQ(p->lineInUse, 1);
    EXPECT_TRUE(Bit(p, 32));
    EXPECT_EQ(Fake(0).bindLines, (std::vector<int>{0, 1}));
    EXPECT_EQ(Fake(0).unInits.load(), 1);
    EXPECT_EQ(LastMessage(), "Port:000 Changed to Secondary DEVICE.\nNONE");
    Step(p);
    EXPECT_EQ(p->lineStats[1][kStatRead].tries.load(), 1);  // counts now go to the line in use
}

TEST_F(ScanCycleTest, ASwitchToAnUnknownDeviceReportsItAndReopensTheLineItCameFrom) {
    ScanPort* p = Load(0, "DualActive, 1\nDualDevice, BOGUS\nDualCauseTimeOut, 0\nDualCauseCodeBad, 2\n"
                          "READ, 1, A, 0, 0, 2\n");
    Fake(0).defaultRead = PROTOCOL_REPLY_REJECTED;
    const int32_t before = LastMessageCounter();
    Step(p, 2);
    EXPECT_EQ(p->lineInUse, 0);
    EXPECT_EQ(p->deviceOpen, 1);
    EXPECT_EQ(Fake(0).bindLines, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(LastMessage(), "Port:000 Changed to Primary DEVICE.\nNONE");
    EXPECT_EQ(LastMessageCounter() - before, 4);  // two 2007 reports, the unknown device, the reopen
}

TEST_F(ScanCycleTest, AVipRescanRereadsTheWrittenMethodThenResumesWithoutTouchingOtherPorts) {
    WritePort(1, "READ, 1, A, 0, 0, 2\nREAD, 1, B, 0, 2, 2\n");
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\nREAD, 1, B, 0, 2, 2\nREAD, 1, C, 0, 4, 2\n");
    ScanPort* other = GetScanPort(1);
    ScanOptions.nVipScanTryCount = 2;
    Step(p);
    Step(other);
    WriteEntry entry{};
    entry.vipFlag = 1;
    entry.vipPort = 0;
    entry.vipDataType = DATA_TYPE_WORD;
    entry.vipBufferAddress = 5;
    ArmVipRescan(&entry);
    Step(p, 5);
    Step(other, 3);
    EXPECT_EQ(Fake(0).Indexes(), (std::vector<int>{0, 1, 2, 2, 2, 0}));
    EXPECT_EQ(Fake(1).Indexes(), (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(ScanCycleTest, AVipCellInADisabledMethodArmsNothing) {
    ScanPort* p = Load(0, ";READ, 1, A, 0, 0, 10\nREAD, 1, B, 0, 0, 10\n");
    WriteEntry entry{};
    entry.vipFlag = 1;
    entry.vipDataType = DATA_TYPE_WORD;
    entry.vipBufferAddress = 5;
    ArmVipRescan(&entry);
    EXPECT_EQ(p->vipRescanCount, 0);
}

TEST_F(ScanCycleTest, APortWithoutReadMethodsStillRunsItsWriteQueue) {
    ScanPort* p = Load(0, "");
    AddWaitWriteAnalogOut(0, 1, 5, "W", 0, 3);
    EXPECT_EQ(Step(p), 0);
    ASSERT_EQ(Fake(0).Writes().size(), 1u);
    EXPECT_EQ(Fake(0).reads.load(), 0);
}

}  // namespace
