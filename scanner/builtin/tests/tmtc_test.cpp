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
    // More than 507 values cannot fit the reply buffer: the request goes, nothing waits.
    const int big = port.AddMethod(1, "AO", 0, 0, 508);
    port.device().Expect(Block(B({0x01, '6', 0x00, 0xFC})));
    EXPECT_EQ(TmtcRead(port.get(), big), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_TRUE(port.device().Done());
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

    EXPECT_EQ(TmtcWriteBit(port.get(), 7, 0, 1, "AO"), PROTOCOL_OK);
    EXPECT_EQ(TmtcWriteWord(port.get(), 7, 0, 1, "DO"), PROTOCOL_OK);
    EXPECT_EQ(Log().messages.back(), "AO.TAG 에 설정된 extra1 [DO]은 TMTC에 없는 디바이스입니다.");
    EXPECT_TRUE(port.device().Done());
}

}  // namespace
