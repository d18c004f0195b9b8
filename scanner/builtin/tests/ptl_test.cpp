#include <gtest/gtest.h>

#include "scanner/builtin/ptl.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

Bytes Stx(const Bytes& text) { return "\x02" + text + "\x03"; }

class PtlTest : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(PtlTest, CommandsStoreTheCommandedState) {
    struct Case {
        const char* name;
        uint16_t value;
        Bytes sent;
        int cell;
        uint16_t stored;
    } cases[] = {
        {"PWR", 1, Stx("PON"), 0, 1},       {"PWR", 2, Stx("POF"), 0, 2},
        {"AMT", 3, Stx("AMT:3"), 1, 3},     {"AMT", 12, Stx("AMT:\x3C"), 1, 12},
        {"VID", 0, Stx("IIS:VID"), 2, 1},   {"RG1", 0, Stx("IIS:RG1"), 2, 2},
        {"RG2", 9, Stx("IIS:RG2"), 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        port.device().Expect(c.sent).Reply(Bytes(c.sent.size(), 'k'), 2);
        EXPECT_EQ(PtlWriteBit(port.get(), 0, 0, c.value, c.name), PROTOCOL_OK);
        EXPECT_EQ(port.Word(c.cell), c.stored);
    }
    port.device().Expect(Stx("AVL:045")).Reply("123456789");
    EXPECT_EQ(PtlWriteWord(port.get(), 0, 0, 45, "AVL"), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 45);
    EXPECT_EQ(PtlRead(port.get(), 0), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());
}

TEST_F(PtlTest, RefusalsAndTimeOutsLeaveTheStateAlone) {
    // "ER" ends the wait as soon as its fourth byte is in.
    port.device().Expect(Stx("PON")).Reply("\x02" "xER");
    EXPECT_EQ(PtlWriteBit(port.get(), 0, 0, 1, "PWR"), PROTOCOL_CODE_BAD);
    port.device().Expect(Stx("AVL:045")).Reply("\x02" "AVL");
    EXPECT_EQ(PtlWriteWord(port.get(), 0, 0, 45, "AVL"), PROTOCOL_TIMEOUT);
    EXPECT_EQ(port.WrittenWords(), 0);

    EXPECT_EQ(PtlWriteBit(port.get(), 0, 0, 1, "PWX"), PROTOCOL_OK);
    EXPECT_EQ(PtlWriteWord(port.get(), 0, 0, 1, "PWR"), PROTOCOL_OK);
    ASSERT_EQ(Log().messages.size(), 2u);
    EXPECT_EQ(Log().messages[0], "DO.TAG 에 설정된 extra1 [PWX]은 PT-L 계기에 없는 영역입니다.");
    EXPECT_EQ(Log().messages[1], "AO.TAG 에 설정된 extra1 [PWR]은 PT-L 계기에 없는 영역입니다.");
    EXPECT_TRUE(port.device().Done());

    // A WORD memory of 10 cells or fewer: bit commands succeed and store nothing.
    TestPort small(3, 10);
    small.device().Expect(Stx("PON")).Reply("12345");
    EXPECT_EQ(PtlWriteBit(small.get(), 0, 0, 1, "PWR"), PROTOCOL_OK);
    EXPECT_EQ(small.WrittenWords(), 0);
}

}  // namespace
