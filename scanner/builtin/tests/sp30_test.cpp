#include <gtest/gtest.h>

#include "scanner/builtin/sp30.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

class Sp30Test : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(Sp30Test, ReadsOneDecimalValue) {
    struct Case {
        Bytes answer;
        double stored;
    } cases[] = {
        {" -125\n", -125}, {"42\r\n", 42}, {"abc\n", 0}, {"99999999999\n", 2147483647.0}, {"-99999999999\n", -2147483648.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TestPort p;
        const int m = p.AddMethod(0, "T", 0, 7, 1, DATA_TYPE_DOUBLE);
        p.device().Expect("AT\n").Reply(c.answer, 2);
        EXPECT_EQ(RunRead(p.get(), [&] { return Sp30Read(p.get(), m); }).result, PROTOCOL_OK);
        EXPECT_EQ(p.Double(7), c.stored);
    }
}

TEST_F(Sp30Test, FailuresAndWrites) {
    const int rt = port.AddMethod(0, "RT", 0, 7, 1);
    EXPECT_EQ(Sp30Read(port.get(), rt), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(Log().traces.back(), "SP30 콘트롤러에는 없는 type [RT]");

    const int r = port.AddMethod(0, "R", 0, 7, 1);
    port.device().Expect("AR\n");
    EXPECT_EQ(RunRead(port.get(), [&] { return Sp30Read(port.get(), r); }).result, PROTOCOL_TIMEOUT);
    port.device().Expect("AR\n").Reply(Bytes(1100, '7'));
    EXPECT_EQ(RunRead(port.get(), [&] { return Sp30Read(port.get(), r); }).result, PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(port.WrittenWords(), 0);

    EXPECT_EQ(Sp30WriteBit(port.get(), 0, 0, 1, "R"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(Sp30WriteWord(port.get(), 0, 0, 1, "R"), PROTOCOL_OK);
    EXPECT_EQ(port.device().Sent(), "AR\nAR\n");
}

}  // namespace
