#include <gtest/gtest.h>

#include "scanner/builtin/la250.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

class La250Test : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(La250Test, PresentValueStoresValueAndFlagBits) {
    const int m = port.AddMethod(1, "PV", 7, 10, 0);
    port.get()->wordMemory[15].value = 0x0029;  // bits 0, 3 and 5 set beforehand
    port.device().Expect("RP00 0707\n").Reply("AP00 0707 0 12.5,1,0,1,0\n", 6);
    const ReadRun run = RunRead(port.get(), [&] { return La250Read(port.get(), m); });
    EXPECT_EQ(run.result, PROTOCOL_OK);
    EXPECT_FLOAT_EQ(port.Float(10), 12.5f);
    EXPECT_EQ(port.Word(15), 0x0015);  // bits 2 and 4 set, 3 and 5 cleared, bit 0 kept
    EXPECT_TRUE(Log().sendLineEnds.empty());
}

TEST_F(La250Test, SetValuesAndSwitchStates) {
    const int sv = port.AddMethod(1, "SV", 12, 20, 0);
    std::string data;
    for (int k = 0; k < 17; ++k) data += (k ? "," : "") + std::to_string(k) + ".5";
    port.device().Expect("RQ00 1212\n").Reply("AQ00 1212 0 " + data + "\n");
    ASSERT_EQ(RunRead(port.get(), [&] { return La250Read(port.get(), sv); }).result, PROTOCOL_OK);
    for (int k = 0; k < 17; ++k) EXPECT_FLOAT_EQ(port.Float(20 + 2 * k), k + 0.5f) << k;

    const int sw = port.AddMethod(1, "SW", 3, 30, 0);
    port.get()->wordMemory[30].value = 0x0101;
    port.device().Expect("RM00 0303\n").Reply("AM00 0303 0 1,0\n");
    ASSERT_EQ(RunRead(port.get(), [&] { return La250Read(port.get(), sw); }).result, PROTOCOL_OK);
    EXPECT_EQ(port.Word(30), 0x0102);
}

TEST_F(La250Test, RejectedAnswersStoreNothing) {
    struct Case {
        const char* name;
        Bytes answer;  // empty: silence
        int result;
        const char* trace;
    } cases[] = {
        {"other slot", "AP00 0808 0 1.0,1,1,1,1\n", PROTOCOL_CODE_BAD, nullptr},
        {"not A", "BP00 0707 0 1.0,1,1,1,1\n", PROTOCOL_CODE_BAD, nullptr},
        {"no blank after echo", "AP00 07070 1.0\n", PROTOCOL_CODE_BAD, nullptr},
        {"error code 2", "AP00 0707 2 \n", PROTOCOL_DRIVER_ERROR, "Slot7번[ErrCode-2 : Slot 이 없음]"},
        {"error code 9", "AP00 0707 9 \n", PROTOCOL_DRIVER_ERROR, "Slot7번[ErrCode-9 : 미확인 오류 code]"},
        {"no blank after code", "AP00 0707 0x1.0\n", PROTOCOL_CODE_BAD, nullptr},
        {"ends before its code", "AP00 0707 \n", PROTOCOL_CODE_BAD, nullptr},
        {"no line end", Bytes(1030, 'A'), PROTOCOL_SIZE_TOO_BIG, nullptr},
        {"silence", "", PROTOCOL_TIMEOUT, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(1, "PV", 7, 10, 0);
        p.device().Expect("RP00 0707\n");
        if (!c.answer.empty()) p.device().Reply(c.answer);
        EXPECT_EQ(RunRead(p.get(), [&] { return La250Read(p.get(), m); }).result, c.result);
        EXPECT_EQ(p.WrittenWords() + p.WrittenFloats(), 0);
        if (c.trace) {
            ASSERT_EQ(Log().traces.size(), 1u);
            EXPECT_EQ(Log().traces[0], c.trace);
        }
    }
}

TEST_F(La250Test, SwitchAndSetValueWrites) {
    port.device()
        .Expect("RM00 0707 1,1\n").Reply("AM00 0707 0 \n")
        .Expect("RM00 0707 1,0\n").Reply("AM00 0707 0 \n", 4)
        .Expect("RS00 0101 ,,,,,,,,,,,,,,,,2.50\n").Reply("AS00 0101 0 \n")
        .Expect("RS00 0303 7.25,,,,,,,,,,,,,,,,\n").Reply("AS00 0303 1 \n");
    EXPECT_EQ(La250WriteBit(port.get(), 0, 112, 1), PROTOCOL_OK);
    EXPECT_EQ(La250WriteBit(port.get(), 0, 112, 2), PROTOCOL_OK);  // only 1 switches on
    EXPECT_EQ(La250WriteWord(port.get(), 0, 119, 2.5f), PROTOCOL_OK);
    EXPECT_EQ(La250WriteWord(port.get(), 0, 303, 7.25f), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.device().Done());

    // Out of range: nothing is sent.
    EXPECT_EQ(La250WriteWord(port.get(), 0, 102, 1.0f), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(La250WriteBit(port.get(), 0, 5, 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(La250WriteBit(port.get(), 0, 100 * 16, 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(port.device().Sent().size(), 14u + 14u + 31u + 31u);

    port.device().Expect("RM00 0707 1,1\n").Reply("AM00 0808 0 \n");
    EXPECT_EQ(La250WriteBit(port.get(), 0, 112, 1), PROTOCOL_CODE_BAD);
    port.device().Expect("RM00 0707 1,1\n");
    EXPECT_EQ(La250WriteBit(port.get(), 0, 112, 1), PROTOCOL_TIMEOUT);
}

}  // namespace
