#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scanner/builtin/mf2.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

class Mf2Test : public ::testing::Test {
protected:
    void SetUp() override { Mf2ResetModuleReady(); }
    void TearDown() override { Mf2ResetModuleReady(); }

    // The set-up series the module must see, each answered by 8 bytes.
    void ScriptSetUp(ScriptedDevice& d) {
        d.Expect("RE\r").Reply("12345678");
        char command[32];
        for (int n = 1; n <= 127; ++n) {
            std::snprintf(command, sizeof command, "SC,%02X,01,FF,FF\r", n);
            d.Expect(command).Reply("ABCDEFGH", 3);
        }
        d.Expect("SC,FF,1\r").Reply("zzzzzzzz");
    }

    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(Mf2Test, SetsUpTheModuleOnceThenReadsWords) {
    const int m = port.AddMethod(0, "", 9, 4, 1);
    ScriptSetUp(port.device());
    EXPECT_EQ(Mf2Read(port.get(), m), PROTOCOL_OK);  // set-up only, no data
    EXPECT_TRUE(port.device().Done());
    ASSERT_EQ(Log().messages.size(), 1u);
    EXPECT_EQ(Log().messages[0], "Port 3번의 MF2통신 모듈 초기화중...");
    EXPECT_EQ(port.WrittenWords(), 0);

    // Any other MF2 port finds the module ready.
    TestPort other(7);
    const int m2 = other.AddMethod(0, "", 9, 4, 1);
    other.device().Expect("RD,0A\r").Reply("RD,12F4\r", 3);
    EXPECT_EQ(Mf2Read(other.get(), m2), PROTOCOL_OK);
    EXPECT_EQ(other.Word(4), 0x02F4);
}

std::vector<std::string> g_cursorCalls;

// The set-up shows the wait cursor and takes it away again, whether it succeeds or fails; reads
// of a ready module leave the cursor alone.
TEST_F(Mf2Test, SetUpShowsTheWaitCursor) {
    g_cursorCalls.clear();
    SetMf2SetupWaitCursor([] { g_cursorCalls.push_back("begin"); }, [] { g_cursorCalls.push_back("end"); });
    const int m = port.AddMethod(0, "", 9, 4, 1);
    port.device().Expect("RE\r");
    EXPECT_EQ(Mf2Read(port.get(), m), PROTOCOL_RESET_FAILED);
    EXPECT_EQ(g_cursorCalls, (std::vector<std::string>{"begin", "end"}));
    ScriptSetUp(port.device());
    EXPECT_EQ(Mf2Read(port.get(), m), PROTOCOL_OK);
    port.device().Expect("RD,0A\r").Reply("RD,12F4\r");
    EXPECT_EQ(Mf2Read(port.get(), m), PROTOCOL_OK);
    SetMf2SetupWaitCursor(nullptr, nullptr);
    EXPECT_EQ(g_cursorCalls, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

TEST_F(Mf2Test, FailedSetUpIsTriedAgain) {
    const int m = port.AddMethod(0, "", 9, 4, 1);
    port.device().Expect("RE\r");
    EXPECT_EQ(Mf2Read(port.get(), m), PROTOCOL_RESET_FAILED);
    port.device().Expect("RE\r").Reply("12345678").Expect("SC,01,01,FF,FF\r").Reply("1234");
    EXPECT_EQ(Mf2Read(port.get(), m), PROTOCOL_RESET_FAILED);
}

TEST_F(Mf2Test, ReadRepliesAndFailures) {
    ScriptSetUp(port.device());
    ASSERT_EQ(Mf2Read(port.get(), port.AddMethod(0, "", 9, 4, 1)), PROTOCOL_OK);
    struct Case {
        Bytes reply;  // empty: silence
        int result;
        int stored;  // -1: nothing stored
    } cases[] = {
        {"RD,12F4\r", PROTOCOL_OK, 0x02F4},  {"RD,----\r", PROTOCOL_OK, 0x1000},
        {"RD,****\r", PROTOCOL_OK, 0x0800},  {"RD,1200\r", PROTOCOL_OK, 0x0400},
        {"RD,FFFF\r", PROTOCOL_OK, 0xE3FF},  {"RX,12F4\r", PROTOCOL_CODE_BAD, -1},
        {"RD,12F4\n", PROTOCOL_CODE_BAD, -1}, {"RD,12", PROTOCOL_TIMEOUT, -1},
        {"", PROTOCOL_TIMEOUT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        TestPort p;
        const int m = p.AddMethod(0, "", 0x20, 4, 1);
        p.device().Expect("RD,21\r");
        if (!c.reply.empty()) p.device().Reply(c.reply);
        EXPECT_EQ(Mf2Read(p.get(), m), c.result);
        EXPECT_EQ(p.Written(4), c.stored >= 0);
        if (c.stored >= 0) {
            EXPECT_EQ(p.Word(4), c.stored);
        }
    }

    // A cell beyond the WORD memory stores nothing and the read still counts.
    TestPort small(3, 4);
    const int m = small.AddMethod(0, "", 9, 4, 1);
    small.device().Expect("RD,0A\r").Reply("RD,12F4\r");
    EXPECT_EQ(Mf2Read(small.get(), m), PROTOCOL_OK);
    EXPECT_EQ(small.WrittenWords(), 0);
    EXPECT_EQ(Mf2WriteWord(small.get(), 0, 1, 1), PROTOCOL_NOT_IMPLEMENTED);
    EXPECT_EQ(Mf2WriteBit(small.get(), 0, 1, 1), PROTOCOL_NOT_IMPLEMENTED);
}

}  // namespace
