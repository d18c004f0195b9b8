// The write queue: capacity, merge rules, retries and counting, "#DO#" and "#MEM#", dividers, and
// adds from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "scanner/engine/tests/scan_fixture.h"
#include "scanner/host/last_message.h"
#include "scanner/host/result_texts.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/write_queue.h"
#include "scanner/host/write_queue_services.h"

namespace {

using enginetest::Fake;
using enginetest::FakeWrite;
using enginetest::LastMessage;

class WriteQueueTest : public enginetest::ScanFixture {
protected:
    // Lists the values in the order the fake driver received them, so a comparison checks the
    // order of the writes as well as their number.
    static std::vector<double> Values(int port) {
        std::vector<double> out;
        for (const FakeWrite& w : Fake(port).Writes()) out.push_back(w.value);
        return out;
    }
    // Builds a raw entry for EnqueueWrite, which lets a test use kinds and block data that the
    // AddWaitWrite calls used here do not offer. Port and station are narrowed to 16 bits without
    // a check.
    static WriteEntry Entry(int8_t kind, int port, int station, int address, const char* text, uint16_t extra2,
                            double value) {
        WriteEntry e;
        // Fields not set below, such as the block type and block data, start as zero; block tests
        // fill them in afterwards.
        std::memset(&e, 0, sizeof e);
        e.kind = kind;
        e.port = static_cast<int16_t>(port);
        e.station = static_cast<int16_t>(station);
        e.address = address;
        WidenTypeText(text, e.typeText);
        e.extra2 = extra2;
        e.value = value;
        return e;
    }
};

TEST_F(WriteQueueTest, AtMost999WaitAndAFullQueueRefusesWithAMessage) {
    ScanPort* p = Load(0, "");
    // The address differs in each request, because word writes to the same target would merge and
    // the queue would never fill.
    for (int i = 0; i < 999; ++i) AddWaitWriteAnalogOut(0, 1, i, "W", 0, i);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 999);
    EXPECT_EQ(Word(p, 9), 999);
    // Address 5000 matches nothing that waits, so this request needs a place of its own and gets
    // the refusal code 1.
    EXPECT_EQ(AddWaitWriteAnalogOut(0, 1, 5000, "W", 0, 1), 1);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 999);
    EXPECT_EQ(LastMessage(), "Write items are too many >= 1000. (Port No = 0)");
    // One step carries out one device write, which frees one place: system word 9 drops to 998 and
    // the next request fits again.
    Step(p);
    EXPECT_EQ(Word(p, 9), 998);
    AddWaitWriteAnalogOut(0, 1, 5000, "W", 0, 1);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 999);
}

TEST_F(WriteQueueTest, WritesToPortsNotInUseOrWithoutAQueueAreDropped) {
    // The stray requests must not land in the queue of port 2, the one port loaded here. With
    // acceptWrites at 0 even a request that names port 2 is dropped.
    ScanPort* p = Load(2, "");
    for (int port : {-1, 3, 300, 1}) AddWaitWriteAnalogOut(port, 1, 1, "W", 0, 1);  // 1: no scan file
    p->acceptWrites = 0;
    AddWaitWriteAnalogOut(2, 1, 1, "W", 0, 1);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 0);
}

// The entry carries the station in 16 bits: a request whose station is past them is refused
// unsent and named, from every caller (a network client's Station=65537 reached station 1);
// those at the edges of either reading of the 16 bits are queued as before.
TEST_F(WriteQueueTest, AStationPastItsSixteenBitsIsRefusedUnsent) {
    ScanPort* p = Load(0, "");
    AddWaitWriteAnalogOut(0, 65537, 10, "W", 0, 5);
    EXPECT_EQ(LastMessage(),
              "Word write refused unsent: Station=65537 is not a station number (-32768 ~ 65535). "
              "(Port No = 0, Address = 10, Extra1 = W)");
    AddWaitWriteDigitalOut(0, -32769, 11, "B", 0, 1);
    EXPECT_EQ(LastMessage(),
              "Bit write refused unsent: Station=-32769 is not a station number (-32768 ~ 65535). "
              "(Port No = 0, Address = 11, Extra1 = B)");
    // A write handed over by the duplex peer goes through the same station check, and its caller
    // learns of the refusal from the false return.
    EXPECT_FALSE(QueuePeerWrite(0, 1, 70000, 12, "W", 0, 5, 1));
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 0);

    AddWaitWriteAnalogOut(0, 65535, 20, "W", 0, 5);
    AddWaitWriteDigitalOut(0, -32768, 21, "B", 0, 1);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 2);
    Step(p);
    Step(p);
    ASSERT_EQ(Fake(0).Writes().size(), 2u);
    // 65535 travels through the signed 16-bit field as -1, so it has to be cast back to unsigned
    // before it is compared. -32768 fits the signed reading and needs no cast.
    EXPECT_EQ(static_cast<uint16_t>(Fake(0).Writes()[0].station), 65535);
    EXPECT_EQ(Fake(0).Writes()[1].station, -32768);
}

// A request of a kind that does nothing is not queued: junk from another program cannot fill the
// queue ahead of real writes. Each is counted; the first is named in the last message.
TEST_F(WriteQueueTest, RequestsOfAKindThatDoesNothingAreDroppedAndCounted) {
    ScanPort* p = Load(0, "");
    for (int8_t kind : {3, 7, 99, 101, -1}) {
        const WriteEntry e = Entry(kind, 0, 1, 5, "W", 0, 1);
        EnqueueWrite(0, &e);
    }
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 0);
    EXPECT_EQ(DroppedWriteCount(0), 5u);
    // The message still names kind 3 after four more unknown kinds, so a stream of such requests
    // does not keep replacing the last message; the count shows how many there were.
    EXPECT_EQ(LastMessage(), "Write requests of an unknown kind are dropped. (Port No = 0, Kind = 3)");
    // A known kind sent after the junk is queued as usual, so the drops leave the port accepting
    // writes.
    const WriteEntry word = Entry(kWriteWord, 0, 1, 5, "W", 0, 2);
    EnqueueWrite(0, &word);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 1);
}

TEST_F(WriteQueueTest, WordWritesToOneTargetMergeIntoTheOldestWaiting) {
    ScanPort* p = Load(0, "");
    // 1.0, 2.0 and 3.0 end as one entry that holds 3.0. It keeps the place of the first request,
    // which is why 3.0 is written ahead of 4.0 and 5.0 below.
    for (double v : {1.0, 2.0, 3.0}) AddWaitWriteAnalogOut(0, 1, 100, "W", 0, v);
    AddWaitWriteAnalogOut(0, 1, 100, "W", 1, 4.0);  // another extra2: another target
    AddWaitWriteAnalogOut(0, 1, 100, "w", 0, 5.0);  // the type text compares with case
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 3);
    Step(p, 3);
    EXPECT_EQ(Values(0), (std::vector<double>{3.0, 4.0, 5.0}));

    // With the option off nothing merges: the same target waits twice, and the device would get
    // both values in turn.
    ScanOptions.bUseNewValueOnAnalogOut = 0;
    for (double v : {1.0, 2.0}) AddWaitWriteAnalogOut(0, 1, 100, "W", 0, v);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 2);
}

// The write being carried out is no merge target: a newer value that arrives meanwhile is queued
// behind it and reaches the device.
TEST_F(WriteQueueTest, AValueAddedWhileItsTargetIsBeingWrittenIsNotLost) {
    ScanPort* p = Load(0, "");
    AddWaitWriteAnalogOut(0, 1, 100, "W", 0, 5.0);
    bool once = true;
    // The callback runs inside the driver's write, while the entry with 5.0 is taken but still at
    // the head of the queue. Merging 9.0 into that entry would lose it, since the entry is
    // consumed as soon as the write returns.
    Fake(0).onWrite = [&](const FakeWrite&) {
        // The write of 9.0 calls this callback too; without the flag it would queue another 9.0 at
        // each step.
        if (once) {
            once = false;
            AddWaitWriteAnalogOut(0, 1, 100, "W", 0, 9.0);
        }
    };
    Step(p);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 1);
    Step(p);
    EXPECT_EQ(Values(0), (std::vector<double>{5.0, 9.0}));
}

// Bit writes: the newest waiting write to the target decides, so the device ends at the last value
// requested.
TEST_F(WriteQueueTest, BitWritesAreDroppedOnlyWhenTheNewestWaitingOneAsksTheSame) {
    // The third case tells the newest waiting write from the oldest. With 1 and 0 waiting, a
    // further 1 equals the oldest, but dropping it would leave the device at 0; compared with the
    // newest, 0, it differs and is queued.
    struct Case {
        const char* name;
        bool option;
        std::vector<uint16_t> adds;
        std::vector<double> written;
    } cases[] = {
        {"same value waits", true, {1, 1}, {1}},
        {"other value", true, {1, 0}, {1, 0}},
        {"1, 0 waiting, then 1", true, {1, 0, 1}, {1, 0, 1}},
        {"1, 0 waiting, then 0", true, {1, 0, 0}, {1, 0}},
        {"option off", false, {1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanOptions.bUseNewValueOnDigitalOut = c.option;
        ScanPort* p = Load(0, "");
        // The fake driver keeps its record of writes across cases, so it is cleared here;
        // otherwise the values of earlier cases would show up in this one.
        enginetest::ResetFakeProtocol();
        for (uint16_t v : c.adds) AddWaitWriteDigitalOut(0, 1, 0x20, "M", 0, v);
        // Four steps are more than the three entries a case can queue, so the queue runs empty and
        // a write too many would be seen.
        Step(p, 4);
        EXPECT_EQ(Values(0), c.written);
    }
}

TEST_F(WriteQueueTest, ATimedOutWriteIsRetriedCountedAndReportedThenConsumed) {
    // Two retries mean three attempts in all: the time-outs with the retry count at 0 and 1 keep
    // the entry at the head, and the third, with the count at 2, consumes it.
    ScanOptions.nRetryCountOnWriteTimeOut = 2;
    ScanPort* p = Load(0, "");
    Fake(0).writeResults = {PROTOCOL_TIMEOUT, PROTOCOL_TIMEOUT, PROTOCOL_TIMEOUT};
    AddWaitWriteDigitalOut(0, 3, 0x1A, "M", 0, 1);
    // This word write waits behind the bit write for all three attempts, which shows that a retry
    // keeps its place and later writes do not overtake it.
    AddWaitWriteAnalogOut(0, 3, 0x10, "D", 0, 7);
    const int32_t before = LastMessageCounter();
    Step(p, 3);
    EXPECT_EQ(Fake(0).Writes().size(), 3u);
    EXPECT_EQ(p->portStats[kStatWriteBit].tries.load(), 3);
    EXPECT_EQ(p->portStats[kStatWriteBit].timeOuts.load(), 3);
    // Each attempt shows its own message and counts its own try and time-out, not just the last
    // one.
    EXPECT_EQ(LastMessageCounter() - before, 3);
    EXPECT_EQ(LastMessage(), "Write Bit Communication Time Over-port:0, station:3, addr:001A, extra1:M");
    // Bit 48 outlives the entry that timed out. The next write that succeeds clears it, here the
    // word write, although a bit write had set it.
    EXPECT_TRUE(Bit(p, 48));
    Step(p);
    ASSERT_EQ(Fake(0).Writes().size(), 4u);
    EXPECT_EQ(Fake(0).Writes()[3].kind, 'w');
    EXPECT_FALSE(Bit(p, 48));
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 0);
}

TEST_F(WriteQueueTest, EachWriteResultIsCountedAsItsKind) {
    struct Case {
        int result;
        int tries, timeOuts, codeBads;
        bool bit48, bit49;
        // Two entries are queued and one step takes one, so 1 is the usual remainder. A consumed
        // write does not end the step: the second entry runs as well, and its try is the single
        // one counted because the try of the first is taken back.
        int queuedAfter;  // entries left after one step (a consumed write lets the next run)
    } cases[] = {
        {PROTOCOL_OK, 1, 0, 0, false, false, 1},
        {PROTOCOL_WRITE_CONSUMED, 1, 0, 0, false, false, 0},  // the second write's try only
        {PROTOCOL_CODE_BAD, 1, 0, 1, false, true, 1},
        {PROTOCOL_TIMEOUT, 1, 1, 0, true, false, 1},
        {PROTOCOL_REPLY_REJECTED, 1, 0, 1, false, false, 1},
        {PROTOCOL_REPLY_TIMEOUT, 1, 1, 0, false, false, 1},
        {PROTOCOL_BAD_STATION, 1, 0, 0, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        ScanPort* p = Load(0, "");
        enginetest::ResetFakeProtocol();
        // Just the first write gets the result under test; a second write in the same step gets
        // the fake driver's default.
        Fake(0).writeResults = {c.result};
        AddWaitWriteAnalogOut(0, 2, 0x30, "D", 0, 1);
        AddWaitWriteAnalogOut(0, 2, 0x31, "D", 0, 1);
        Step(p);
        EXPECT_EQ(p->portStats[kStatWriteWord].tries.load(), c.tries);
        EXPECT_EQ(p->portStats[kStatWriteWord].timeOuts.load(), c.timeOuts);
        EXPECT_EQ(p->portStats[kStatWriteWord].codeBads.load(), c.codeBads);
        EXPECT_EQ(Bit(p, 48), c.bit48);
        EXPECT_EQ(Bit(p, 49), c.bit49);
        EXPECT_EQ(WriteQueueLength(p->writeQueue), c.queuedAfter);
    }
}

TEST_F(WriteQueueTest, PauseCommandStopsDeviceWritesAndReadsUntilUndone) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\n");
    Step(p);
    // The lower-case text is deliberate input: command texts are recognised in either case, unlike
    // the type texts compared when word writes merge.
    AddWaitWriteDigitalOut(0, 0, 0x28, "#do#", 0, 1);
    AddWaitWriteAnalogOut(0, 1, 5, "D", 0, 3);
    Step(p, 3);
    EXPECT_EQ(p->paused.load(), 1);
    EXPECT_TRUE(Bit(p, 40));
    EXPECT_TRUE(Fake(0).Writes().empty());  // answered 1 without being sent
    // Still the one read made before the pause, although three more steps have run.
    EXPECT_EQ(Fake(0).reads.load(), 1);
    EXPECT_EQ(p->portStats[kStatWriteBit].tries.load(), 1);  // the command counts as a bit-write try
    AddWaitWriteDigitalOut(0, 0, 0x28, "#DO#", 0, 0);
    // The write queue runs ahead of the reads in a step, so the step that lifts the pause already
    // reads again.
    Step(p);
    EXPECT_FALSE(Bit(p, 40));
    EXPECT_EQ(Fake(0).reads.load(), 2);
}

TEST_F(WriteQueueTest, DoCommandsSwitchStationsAndAreNoCommandsInWordWrites) {
    ScanPort* p = Load(0, "READ, 1, A, 0, 0, 2\nREAD, 2, B, 0, 2, 2\nREAD, 2, C, 0, 4, 2\n");
    // Value 0 switches off the methods of station 2, which are the second and third lines of the
    // scan file; station 1 keeps reading.
    AddWaitWriteDigitalOut(0, 2, 0x100100, "#DO#", 0, 0);
    // Address 0x28 would pause the port in a bit write. In a word write the same text is an
    // ordinary type text and goes to the driver, so the port is not paused.
    AddWaitWriteAnalogOut(0, 2, 0x28, "#DO#", 0, 1);
    Step(p, 2);
    EXPECT_EQ(p->localPort.readMethods[0].enabled, 1);
    EXPECT_EQ(p->localPort.readMethods[1].enabled, 0);
    EXPECT_EQ(p->localPort.readMethods[2].enabled, 0);
    ASSERT_EQ(Fake(0).Writes().size(), 1u);
    EXPECT_EQ(Fake(0).Writes()[0].typeText, "#DO#");
    EXPECT_EQ(p->paused.load(), 0);
}

TEST_F(WriteQueueTest, ALineSwitchCommandChangesTheLineInUse) {
    ScanPort* p = Load(0, "DualActive, 1\nDualDevice, NONE\n");
    AddWaitWriteDigitalOut(0, 0, 0x20, "#DO#", 0, 1);
    Step(p);
    EXPECT_EQ(p->lineInUse, 1);
    EXPECT_EQ(Fake(0).bindLines, (std::vector<int>{0, 1}));
    AddWaitWriteDigitalOut(0, 0, 0x20, "#DO#", 0, 0);
    Step(p);
    EXPECT_EQ(p->lineInUse, 0);

    // Only lines 0 and 1 exist: any other value is refused and changes nothing.
    for (const uint16_t line : {2, 0xFFFF, 256}) {
        // 0xFFFF and 256 become -1 and 0 when cut to eight bits, so 256 would pass for the primary
        // line if the value were narrowed before it is checked.
        AddWaitWriteDigitalOut(0, 0, 0x20, "#DO#", 0, line);
        Step(p);
        EXPECT_EQ(p->lineInUse, 0) << line;
        EXPECT_EQ(Fake(0).bindLines, (std::vector<int>{0, 1, 0})) << line;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the driver-error text.
        EXPECT_EQ(LastMessage().rfind(ProtocolResultText(PROTOCOL_DRIVER_ERROR), 0), 0u) << LastMessage();
        EXPECT_NE(LastMessage().find("is neither 0 (primary) nor 1 (secondary)"), std::string::npos);
    }
}

TEST_F(WriteQueueTest, MemWritesStoreIntoScanMemory) {
    ScanPort* p = Load(0, "BUF_LENGTH, 300\nBUF_LENGTH_FLOAT, 10\nBUF_LENGTH_DWORD, 10\nBUF_LENGTH_STRING, 10\n");
    LOCAL_PORT_STRUCT* lp = &p->localPort;
    // The last hex digit is the bit and the digits before it are read as a decimal cell number:
    // 0x123 is bit 3 of cell 12, not of cell 18.
    AddWaitWriteDigitalOut(0, 0, 0x123, "#MEM#", 0, 1);
    Step(p);
    EXPECT_EQ(PeekWORD(lp, 12), 1u << 3);
    EXPECT_EQ(lp->wordMemory[12].written, 1);
    AddWaitWriteDigitalOut(0, 0, 0x123, "#mem#", 0, 0);
    Step(p);
    EXPECT_EQ(PeekWORD(lp, 12), 0);

    // For words the whole address is read as decimal digits, so 0x100 is cell 100. The fourth
    // extra argument picks the memory: 0 word, 1 float, 2 double word.
    AddWaitWriteAnalogOut(0, 0, 0x100, "#MEM#", 0, 41.6);
    AddWaitWriteAnalogOut(0, 0, 0x7, "#MEM#", 1, 2.5);
    AddWaitWriteAnalogOut(0, 0, 0x8, "#MEM#", 2, -2);
    Step(p, 3);
    EXPECT_EQ(PeekWORD(lp, 100), 42);
    EXPECT_EQ(PeekFLOAT(lp, 7), 2.5);
    EXPECT_EQ(PeekDWORD(lp, 8), 0xFFFFFFFEu);

    // The value counts units of two characters: 2 gives four characters, so ABCD is stored and the
    // E and F that follow in the block data are left out.
    WriteEntry block = Entry(kWriteBlock, 0, 0, 0x3, "#MEM#", 3, 2);  // 2 x 2 characters
    block.blockType = BLOCK_WRITE_STRING;
    const char16_t text[] = u"ABCDEF";
    std::memcpy(block.blockData, text, sizeof text);
    EnqueueWrite(0, &block);
    Step(p);
    char out[256];
    ASSERT_EQ(PeekSTRING(lp, 3, out), 1);
    EXPECT_STREQ(out, "ABCD");
    // Memory writes never reach the driver, and they are not counted as write tries either.
    EXPECT_TRUE(Fake(0).Writes().empty());
    EXPECT_EQ(p->portStats[kStatWriteWord].tries.load(), 0);
}

// An address whose hexadecimal digits include a letter has no cell: it is refused, not folded
// onto the cell of the digits before the letter.
TEST_F(WriteQueueTest, AMemAddressWithAHexLetterIsRefusedNotFolded) {
    ScanPort* p = Load(0, "BUF_LENGTH, 300\n");
    // Folding 0x1F onto the digit before the letter would change cell 1, so the checks below look
    // there.
    AddWaitWriteAnalogOut(0, 0, 0x1F, "#MEM#", 0, 77);
    AddWaitWriteDigitalOut(0, 0, 0xA3, "#MEM#", 0, 1);
    Step(p, 2);
    EXPECT_EQ(PeekWORD(&p->localPort, 1), 0);
    EXPECT_EQ(p->localPort.wordMemory[1].written, 0);
    // The message carries the full address 0xA3 as requested, not the part 0xA that was tried as a
    // cell number.
    EXPECT_EQ(LastMessage(), FormatCommError(0, 0, "#MEM#", 0xA3, PROTOCOL_BAD_ADDRESS));
}

// A driver's reason for a failed write ends the usual message; a write refused for its address
// is shown but, having reached no device, not counted as a try.
TEST_F(WriteQueueTest, AWriteFailureMessageEndsWithTheDriversReason) {
    ScanPort* p = Load(0, "");
    Fake(0).errorText = "Write Address Error";
    // One result for each write in the order queued: two words and a bit reach a counted result,
    // then a word and a bit are refused for their address.
    Fake(0).writeResults = {PROTOCOL_TIMEOUT, PROTOCOL_CODE_BAD, PROTOCOL_REPLY_REJECTED, PROTOCOL_BAD_ADDRESS,
                            PROTOCOL_BAD_ADDRESS};
    AddWaitWriteAnalogOut(0, 3, 0x10, "D", 0, 7);
    AddWaitWriteDigitalOut(0, 3, 0x1A, "M", 0, 1);
    AddWaitWriteAnalogOut(0, 3, 0x11, "D", 0, 7);
    AddWaitWriteAnalogOut(0, 3, 0x12, "D", 0, 7);
    AddWaitWriteDigitalOut(0, 3, 0x1B, "M", 0, 1);
    const std::string expected[] = {
        "Write Word Communication Time Over-port:0, sub station:3, addr:10 - Write Address Error",
        "Write Bit Communication Code Bad-port:0, station:3, addr:001A, extra1:M - Write Address Error",
        FormatCommError(0, 3, "D", 0x11, PROTOCOL_REPLY_REJECTED, "Write Address Error"),
        FormatCommError(0, 3, "D", 0x12, PROTOCOL_BAD_ADDRESS, "Write Address Error"),
        FormatCommError(0, 3, "M", 0x1B, PROTOCOL_BAD_ADDRESS, "Write Address Error"),
    };
    // One step per message works because each of these writes is consumed at its first attempt; a
    // retry of the time-out would shift the later messages.
    for (const std::string& message : expected) {
        Step(p);
        EXPECT_EQ(LastMessage(), message);
    }
    // The words at 0x10 and 0x11 are counted, the one at 0x12 is not; of the bits, 0x1A is counted
    // and 0x1B is not.
    EXPECT_EQ(p->portStats[kStatWriteWord].tries.load(), 2);
    EXPECT_EQ(p->portStats[kStatWriteBit].tries.load(), 1);
}

TEST_F(WriteQueueTest, ABlockWriteLongerThanItsEntryIsRefused) {
    ScanPort* p = Load(0, "");
    // 600 bytes are asked for, while an entry has room for 512 bytes of block data.
    WriteEntry block = Entry(kWriteBlock, 0, 1, 0x10, "B", 0, 600);
    block.blockType = BLOCK_WRITE_BYTE;
    EnqueueWrite(0, &block);
    Step(p);
    EXPECT_TRUE(Fake(0).Writes().empty());
    // The refusal happens before the driver is called, yet it counts as a try: only a bad address
    // is left out of the count, and block writes share the word-write statistics.
    EXPECT_EQ(p->portStats[kStatWriteWord].tries.load(), 1);
    EXPECT_EQ(LastMessage(), FormatCommError(0, 1, "B", 0x10, PROTOCOL_SIZE_TOO_BIG));
}

TEST_F(WriteQueueTest, ASetDividerEntryStaggersTheMatchingMethodsAndIsNotQueued) {
    ScanPort* p = Load(0, "READ, 5, A, 0, 0, 1\nREAD, 5, B, 1, 1, 1\nREAD, 6, C, 2, 2, 1\nREAD, 5, D, 3, 3, 1\n"
                          "READ, 5, E, 4, 4, 1\nREAD, 5, F, 5, 5, 1\n");
    // The value is the divider, here 3, and the station picks the methods. No step follows,
    // because the entry takes effect while it is being enqueued.
    WriteEntry e = Entry(kWriteSetDivider, 0, 5, -1, "", 0, 3);
    EnqueueWrite(0, &e);
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 0);
    std::vector<int> phases, dividers;
    for (int i = 0; i < 6; ++i) {
        phases.push_back(p->localPort.readMethods[i].dividerPhase);
        dividers.push_back(p->localPort.readMethods[i].readDivider);
    }
    // The five methods of station 5 get phases 0, 1, 2, 3 and then 0 again, so the phase runs from
    // 0 up to and including the divider. The method of station 6 keeps its zeros and does not use
    // up a phase.
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 0, 2, 3, 0}));
    EXPECT_EQ(dividers, (std::vector<int>{3, 3, 0, 3, 3, 3}));
}

TEST_F(WriteQueueTest, AddsFromManyThreadsAreAllKept) {
    ScanPort* p = Load(0, "");
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t) {
        adders.emplace_back([t] {
            // Station t and address i make each of the 800 targets unique, so none merge, and 800
            // stays below the limit of 999, so none are refused. A lower length could only mean a
            // lost add.
            for (int i = 0; i < 200; ++i) AddWaitWriteAnalogOut(0, t, i, "W", 0, i);
        });
    }
    for (std::thread& a : adders) a.join();
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 800);
}

TEST_F(WriteQueueTest, SystemWord9NeverKeepsACountOfEntriesAlreadyTaken) {
    // An adder and a taker on their own threads, one entry per round: after each round the queue
    // is empty again, and so must be the count it published.
    ScanPort* p = Load(0, "");
    constexpr int kRounds = 3000;
    // All three start at -1, so neither thread begins before the main thread opens round 0.
    std::atomic<int> go{-1}, added{-1}, taken{-1};
    std::thread adder([&] {
        for (int r = 0; r < kRounds; ++r) {
            while (go.load() != r) std::this_thread::yield();
            // The taker can remove the entry as soon as it is in the queue, before this call has
            // returned. A length of 1 published after the taker's 0 would leave word 9 wrong for
            // an empty queue.
            AddWaitWriteAnalogOut(0, 1, r % 500, "W", 0, r);
            added.store(r);
        }
    });
    std::thread taker([&] {
        for (int r = 0; r < kRounds; ++r) {
            while (go.load() != r) std::this_thread::yield();
            WriteEntry entry;
            uint32_t token = 0;
            while (!TakeWriteQueueHead(p, entry, token)) std::this_thread::yield();
            // The token from the take names the entry to remove, so this call ends the entry just
            // taken.
            ConsumeWriteQueueEntry(p, token);
            taken.store(r);
        }
    });
    int stale = 0;
    for (int r = 0; r < kRounds; ++r) {
        go.store(r);
        while (added.load() != r || taken.load() != r) std::this_thread::yield();
        // Read only after both threads have reported the round, when nothing is adding or taking
        // and the published count must be settled. Stale rounds are summed, not asserted one by
        // one, so a failure shows how often it happened.
        if (p->systemMemory[9] != 0) ++stale;
    }
    adder.join();
    taker.join();
    EXPECT_EQ(WriteQueueLength(p->writeQueue), 0);
    EXPECT_EQ(stale, 0) << "rounds that ended with a count for an empty queue";
}

}  // namespace
