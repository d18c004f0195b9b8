#include <gtest/gtest.h>

#include "scanner/builtin/gantner.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

class GantnerTest : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(GantnerTest, ReadsRegistersInChunksAndStoresThem) {
    const int m = port.AddMethod(1, "HR", 0, 10, 2);
    port.device()
        .Stale(B({0x01, 0x03, 0x04}))  // left over from an earlier exchange: the request clears it
        .Expect(B({0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}))
        .Reply(WithCrc(B({0x01, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD})), 3);

    const ReadRun run = RunRead(port.get(), [&] { return GantnerRead(port.get(), m); });
    EXPECT_EQ(run.result, PROTOCOL_OK);
    EXPECT_GT(run.calls, 2);  // the chunks came over several steps
    EXPECT_EQ(port->replyLength, 9);
    EXPECT_EQ(port.Word(10), 0x1234);
    EXPECT_EQ(port.Word(11), 0xABCD);
    EXPECT_EQ(Log().sendLineEnds.size(), 1u);
    EXPECT_TRUE(port.device().Done());
}

TEST_F(GantnerTest, BadRepliesStoreNothing) {
    struct Case {
        const char* name;
        bool reply;
        bool corrupt;
        int result;
    } cases[] = {
        {"bad CRC", true, true, PROTOCOL_CODE_BAD},
        {"silence", false, false, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(1, "HR", 0, 10, 2);
        Bytes reply = WithCrc(B({0x01, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD}));
        if (c.corrupt) reply[4] ^= 0x01;
        p.device().Expect(B({0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
        if (c.reply) p.device().Reply(reply);
        const ReadRun run = RunRead(p.get(), [&] { return GantnerRead(p.get(), m); });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(p.WrittenWords(), 0);
    }
}

TEST_F(GantnerTest, ShortReplyTimesOutAndReadTooLargeOverrunsBuffer) {
    const int m = port.AddMethod(1, "HR", 0, 10, 2);
    port.device().Expect(B({0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B})).Reply(B({0x01, 0x83, 0x02, 0xC0, 0xF1}));
    EXPECT_EQ(RunRead(port.get(), [&] { return GantnerRead(port.get(), m); }).result, PROTOCOL_TIMEOUT);

    // 510 registers need 1025 reply bytes: the buffer fills and the read gives up.
    TestPort big;
    const int m2 = big.AddMethod(1, "HR", 0, 0, 510);
    Bytes request = WithCrc(B({0x01, 0x03, 0x00, 0x00, 0x01, 0xFE}));
    big.device().Expect(request).Reply(Bytes(1030, '\x11'));
    EXPECT_EQ(RunRead(big.get(), [&] { return GantnerRead(big.get(), m2); }).result, PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(big.WrittenWords(), 0);
}

TEST_F(GantnerTest, WritesRegistersAndBitsAsWholeRegisters) {
    port.device()
        .Expect(WithCrc(B({0x05, 0x06, 0x00, 0x0A, 0xFF, 0xFF}))).Reply(Bytes(8, '\x00'))
        .Expect(WithCrc(B({0x05, 0x06, 0x00, 0x0A, 0x00, 0x00}))).Reply(Bytes(8, '\x00'))
        .Expect(WithCrc(B({0x05, 0x06, 0x01, 0x02, 0x12, 0x34}))).Reply(Bytes(8, '\x55'), 3);
    EXPECT_EQ(GantnerWriteBit(port.get(), 5, 10 * 16 + 7, 1), PROTOCOL_OK);
    EXPECT_EQ(GantnerWriteBit(port.get(), 5, 10 * 16 + 7, 0), PROTOCOL_OK);
    EXPECT_EQ(GantnerWriteWord(port.get(), 5, 0x0102, 0x1234), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());
    EXPECT_EQ(port->readPending, 0);

    port.device().Expect(WithCrc(B({0x05, 0x06, 0x00, 0x01, 0x00, 0x02}))).Reply(B({0x05, 0x06}));
    EXPECT_EQ(GantnerWriteWord(port.get(), 5, 1, 2), PROTOCOL_TIMEOUT);
}

}  // namespace
