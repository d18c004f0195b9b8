#include <gtest/gtest.h>

#include "scanner/builtin/pm170e.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

class Pm170eTest : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(Pm170eTest, ReadsRegistersFromTypeAndAddressBytes) {
    const int m = port.AddMethod(1, "2", 16, 40, 4, DATA_TYPE_DOUBLE);
    port.device()
        .Expect(WithCrc(B({0x01, 0x03, 0x02, 0x10, 0x00, 0x04})))
        .Reply(WithCrc(B({0x01, 0x03, 0x08, 0x00, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0x12, 0x34})), 4);
    const ReadRun run = RunRead(port.get(), [&] { return Pm170eRead(port.get(), m); });
    EXPECT_EQ(run.result, PROTOCOL_OK);
    EXPECT_EQ(port->replyLength, 13);
    EXPECT_EQ(port.Double(40), 1.0);
    EXPECT_EQ(port.Double(41), 2.0);
    EXPECT_EQ(port.Double(42), 65535.0);
    EXPECT_EQ(port.Double(43), 4660.0);
}

TEST_F(Pm170eTest, ExceptionsAreShownAndCountAsDone) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0x02, "PM-170E return Error Code(02h) - Illegal data address"},
        {0x06, "PM-170E return Error Code(06h) - Busy, KeyPad is Programm mode"},
        {0x04, "PM-170E return Error Code(04h) - 새로운 오류번호 PM-170E 책자 참고"},
    };
    for (const Case& c : cases) {
        TestPort p;
        const int m = p.AddMethod(1, "2", 16, 0, 4);
        p.device().Expect(WithCrc(B({0x01, 0x03, 0x02, 0x10, 0x00, 0x04}))).Reply(WithCrc(B({0x01, 0x83, c.code})));
        EXPECT_EQ(RunRead(p.get(), [&] { return Pm170eRead(p.get(), m); }).result, PROTOCOL_OK);
        ASSERT_EQ(Log().messages.size(), 1u);
        EXPECT_EQ(Log().messages[0], c.text);
        EXPECT_EQ(p.WrittenWords(), 0);
    }
}

TEST_F(Pm170eTest, BadRepliesStoreNothing) {
    Bytes badCrc = WithCrc(B({0x01, 0x03, 0x02, 0x00, 0x01}));
    badCrc[4] ^= 0x10;
    struct Case {
        const char* name;
        Bytes reply;
        int result;
    } cases[] = {
        {"CRC", badCrc, PROTOCOL_CODE_BAD},
        {"other address", WithCrc(B({0x02, 0x03, 0x02, 0x00, 0x01})), PROTOCOL_CODE_BAD},
        {"short", B({0x01, 0x03, 0x02, 0x00}), PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(1, "0", 0, 0, 1);
        p.device().Expect(WithCrc(B({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}))).Reply(c.reply);
        EXPECT_EQ(RunRead(p.get(), [&] { return Pm170eRead(p.get(), m); }).result, c.result);
        EXPECT_EQ(p.WrittenWords(), 0);
    }
}

TEST_F(Pm170eTest, Writes) {
    port.device()
        .Expect(WithCrc(B({0x01, 0x06, 0x02, 0x10, 0x01, 0x2C}))).Reply(Bytes(8, '\x00'))
        .Expect(WithCrc(B({0x01, 0x06, 0x07, 0x03, 0x00, 0x01}))).Reply(Bytes(8, '\x00'), 3)
        .Expect(WithCrc(B({0x01, 0x06, 0x00, 0x01, 0x11, 0x70}))).Reply(Bytes(8, '\x00'))
        .Expect(WithCrc(B({0x01, 0x06, 0x02, 0x01, 0x00, 0x00}))).Reply(WithCrc(B({0x01, 0x86, 0x03})));
    EXPECT_EQ(Pm170eWriteWord(port.get(), 1, 16, 300.7f, "2"), PROTOCOL_OK);
    EXPECT_EQ(Pm170eWriteBit(port.get(), 1, 0x35, 1, "7"), PROTOCOL_OK);
    EXPECT_EQ(Pm170eWriteWord(port.get(), 1, 1, 70000.0f, "256"), PROTOCOL_OK);  // low 16 bits; high byte cut to 8 bits
    EXPECT_EQ(Pm170eWriteWord(port.get(), 1, 1, -3.0f, "2"), PROTOCOL_OK);      // exception: shown, done
    EXPECT_EQ(Log().messages.back(), "PM-170E return Error Code(03h) - Illegal data value");
    EXPECT_TRUE(port.device().Done());

    port.device().Expect(WithCrc(B({0x01, 0x06, 0x00, 0x01, 0x00, 0x02}))).Reply(B({1, 2, 3}));
    EXPECT_EQ(Pm170eWriteWord(port.get(), 1, 1, 2.0f, ""), PROTOCOL_TIMEOUT);
}

}  // namespace
