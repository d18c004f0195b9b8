#include <gtest/gtest.h>

#include "common/checksum.h"
#include "scanner/builtin/tests/fake_host.h"
#include "scanner/builtin/tmtc.h"

using namespace builtin_test;

namespace {

// DLE STX body sum DLE ETX
Bytes Block(const Bytes& body) {
    return B({0x10, 0x02}) + body + static_cast<char>(Checksum8(body.data(), static_cast<int>(body.size()))) +
           B({0x10, 0x03});
}

class TmtcTest : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(TmtcTest, ReadsValuesBetweenFrameMarkers) {
    const int m = port.AddMethod(3, "AI", 0, 50, 4);
    // Header, id and sum of the reply are not examined.
    const Bytes reply = B({0x10, 0x02, 0x09, 0x09, 0x09, 0x09, 0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0x77, 0x10, 0x03});
    port.device().Expect(B({0x10, 0x02, 0x03, 0x34, 0x00, 0x04, 0x3B, 0x10, 0x03})).Reply(reply, 5);
    EXPECT_EQ(RunRead(port.get(), [&] { return TmtcRead(port.get(), m); }).result, PROTOCOL_OK);
    EXPECT_EQ(port->replyLength, 17);
    EXPECT_EQ(port.Word(50), 1);
    EXPECT_EQ(port.Word(51), 0x1234);
    EXPECT_EQ(port.Word(52), 0xFFFF);
    EXPECT_EQ(port.Word(53), 0x8000);
}

TEST_F(TmtcTest, BadFramesAndUnknownTypes) {
    struct Case {
        const char* name;
        Bytes reply;
        int result;
    } cases[] = {
        {"no DLE STX", B({0x10, 0x03, 0, 0, 0, 0, 1, 0, 0x10, 0x10, 0x03}), PROTOCOL_CODE_BAD},
        {"no DLE ETX", B({0x10, 0x02, 0, 0, 0, 0, 1, 0, 0x10, 0x10, 0x04}), PROTOCOL_CODE_BAD},
        {"short", B({0x10, 0x02, 0, 0}), PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(1, "DI", 2, 0, 1);
        p.device().Expect(Block(B({0x01, '0', 0x02, 0x01}))).Reply(c.reply);
        EXPECT_EQ(RunRead(p.get(), [&] { return TmtcRead(p.get(), m); }).result, c.result);
        EXPECT_EQ(p.WrittenWords(), 0);
    }

    const int dx = port.AddMethod(1, "DX", 0, 0, 1);
    EXPECT_EQ(TmtcRead(port.get(), dx), PROTOCOL_OK);
    EXPECT_EQ(Log().messages.back(), "Scan.3의 READ 0번에 설정된 type [DX]는 TMTC에 없는 디바이스입니다.");
}

// The id, the start point and the count travel as one byte each: what does not fit is refused
// before anything is sent, never cut to its low byte.
TEST_F(TmtcTest, ReadsTheFrameCannotCarryAreRefusedUnsent) {
    const int most = port.AddMethod(1, "AO", 0xFF, 0, 255);
    port.device().Expect(Block(B({0x01, '6', 0xFF, 0xFF})));
    EXPECT_EQ(TmtcRead(port.get(), most), PROTOCOL_PENDING);
    EXPECT_EQ(port->replyLength, 2 * 255 + 9);
    port->readPending = 0;
    EXPECT_TRUE(port.device().Done());

    struct Case {
        const char* name;
        int station, start, size;
        int result;
    } cases[] = {
        {"256 values", 1, 0, 256, PROTOCOL_SIZE_TOO_BIG},
        {"508 values", 1, 0, 508, PROTOCOL_SIZE_TOO_BIG},
        {"start point 256", 1, 256, 1, PROTOCOL_DRIVER_ERROR},
        {"start point 300", 1, 300, 1, PROTOCOL_DRIVER_ERROR},
        {"negative start point", 1, -1, 1, PROTOCOL_DRIVER_ERROR},
        {"id 256", 256, 0, 1, PROTOCOL_DRIVER_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int m = port.AddMethod(c.station, "AI", c.start, 0, c.size);
        EXPECT_EQ(TmtcRead(port.get(), m), c.result);
        EXPECT_EQ(port->readPending, 0);
    }
    EXPECT_EQ(port.device().Sent(), Block(B({0x01, '6', 0xFF, 0xFF})));
}

TEST_F(TmtcTest, Writes) {
    const Bytes ack = B({0x10, 0x02, 0x07, 0x06, 0x00, 0x10, 0x03});
    port.device()
        .Expect(Block(B({0x07, 'C', 0x02, 0x01}))).Reply(ack)
        .Expect(Block(B({0x07, '@', 0x00, 0x0F}))).Reply(ack, 3)
        .Expect(Block(B({0x07, '7', 0x05, 0x01, 0xE8, 0x03}))).Reply(ack)
        .Expect(Block(B({0x07, '5', 0x05, 0x01, 0x01, 0x00}))).Reply(B({0x10, 0x02, 0x07, 0x15, 0x00, 0x10, 0x03}))
        .Expect(Block(B({0x07, 'B', 0x00, 0x00}))).Reply(B({0x10, 0x02, 0x08, 0x06, 0x00, 0x10, 0x03}));
    EXPECT_EQ(TmtcWriteBit(port.get(), 7, 0x21, 0, "DO"), PROTOCOL_OK);
    EXPECT_EQ(TmtcWriteBit(port.get(), 7, 15, 1, "DI"), PROTOCOL_OK);
    EXPECT_EQ(TmtcWriteWord(port.get(), 7, 5, 1000, "AO"), PROTOCOL_OK);
    EXPECT_EQ(TmtcWriteWord(port.get(), 7, 5, 1, "AI"), PROTOCOL_CODE_BAD);  // no ACK
    EXPECT_EQ(TmtcWriteBit(port.get(), 7, 0, 1, "DO"), PROTOCOL_CODE_BAD);   // another id
    EXPECT_TRUE(port.device().Done());

    port.device().Expect(Block(B({0x07, 'A', 0x00, 0x00})));
    EXPECT_EQ(TmtcWriteBit(port.get(), 7, 0, 0, "DI"), PROTOCOL_TIMEOUT);

    // A point, a bit address's word or an id beyond one byte is refused unsent.
    const std::string sentBefore = port.device().Sent();
    EXPECT_EQ(TmtcWriteWord(port.get(), 7, 256, 1, "AO"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(TmtcWriteBit(port.get(), 7, 256 * 16 + 3, 1, "DO"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(TmtcWriteBit(port.get(), 256, 0, 1, "DI"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(port.device().Sent(), sentBefore);

    EXPECT_EQ(TmtcWriteBit(port.get(), 7, 0, 1, "AO"), PROTOCOL_OK);
    EXPECT_EQ(TmtcWriteWord(port.get(), 7, 0, 1, "DO"), PROTOCOL_OK);
    EXPECT_EQ(Log().messages.back(), "AO.TAG 에 설정된 extra1 [DO]은 TMTC에 없는 디바이스입니다.");
    EXPECT_TRUE(port.device().Done());
}

}  // namespace
