#include <gtest/gtest.h>

#include "scanner/builtin/pcd.h"
#include "scanner/builtin/tests/fake_host.h"
#include "scanner/builtin/xor_checks.h"

using namespace builtin_test;

namespace {

const Bytes kAck = "\x06";
const Bytes kEnq = "\x05";

// STX body ETX BCC
Bytes Block(const std::string& body) {
    Bytes f = "\x02" + body + "\x03";
    f.push_back(static_cast<char>(BccXor(f.data() + 1, static_cast<int>(f.size()) - 1)));
    return f;
}

class PcdTest : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(PcdTest, ReadsBitsRegistersAndStatusThroughTheHandshake) {
    const int flags = port.AddMethod(0, "F", 10, 5, 1);
    port.device()
        .Expect(Block("RFF00A0")).Reply(kAck)
        .Expect(kEnq).Reply(Block("1000000000000001"), 5)
        .Expect(kAck);
    const ReadRun run = RunRead(port.get(), [&] { return PcdRead(port.get(), flags); });
    EXPECT_EQ(run.result, PROTOCOL_OK);
    EXPECT_EQ(port.Word(5), 0x8001);
    EXPECT_EQ(Log().sendLineEnds.size(), 2u);  // after the request and after ENQ

    // A register read asks for at most 16 and lowers the method's size.
    const int regs = port.AddMethod(0, "R", 0x12, 0, 20, DATA_TYPE_DWORD);
    std::string data;
    for (int i = 0; i < 15; ++i) data += "00000000";
    data += "FFFFFFFF";
    port.device().Expect(Block("RRF012")).Reply(kAck).Expect(kEnq).Reply(Block(data)).Expect(kAck);
    EXPECT_EQ(RunRead(port.get(), [&] { return PcdRead(port.get(), regs); }).result, PROTOCOL_OK);
    EXPECT_EQ(port.Method(regs).readSize, 16);
    EXPECT_EQ(port.Dword(15), 4294967295u);

    struct Status {
        const char* letter;
        int value;
    } statuses[] = {{"R", 1}, {"H", 2}, {"C", 4}, {"D", 8}, {"X", 0}};
    const int status = port.AddMethod(0, "S9", 0, 40, 1);  // a processor digit above 7 means 7
    for (const Status& s : statuses) {
        port.device().Expect(Block("RS7")).Reply(kAck).Expect(kEnq).Reply(Block(s.letter)).Expect(kAck);
        EXPECT_EQ(RunRead(port.get(), [&] { return PcdRead(port.get(), status); }).result, PROTOCOL_OK);
        EXPECT_EQ(port.Word(40), s.value) << s.letter;
    }
    EXPECT_TRUE(port.device().Done());
}

TEST_F(PcdTest, FailedReadsStoreNothingAndSendNoClosingAck) {
    struct Case {
        const char* name;
        Bytes acceptance;  // empty: silence
        Bytes data;        // empty: silence after ENQ
        int result;
    } cases[] = {
        {"refused", "\x15", "", PROTOCOL_CODE_BAD},
        {"no acceptance", "", "", PROTOCOL_TIMEOUT},
        {"no data", kAck, "", PROTOCOL_TIMEOUT},
        {"bad BCC", kAck, "\x02" "1000000000000001\x03\x7F", PROTOCOL_CODE_BAD},
        {"no STX", kAck, "\x01" "1000000000000001\x03\x31", PROTOCOL_CODE_BAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(0, "I", 1, 5, 1);
        p.device().Expect(Block("RIF0010"));
        if (!c.acceptance.empty()) p.device().Reply(c.acceptance);
        if (c.acceptance == kAck) {
            p.device().Expect(kEnq);
            if (!c.data.empty()) p.device().Reply(c.data);
        }
        EXPECT_EQ(RunRead(p.get(), [&] { return PcdRead(p.get(), m); }).result, c.result);
        EXPECT_EQ(p.WrittenWords(), 0);
        EXPECT_TRUE(p.device().Done());  // and no closing ACK went out
    }

    // Kinds and sizes without a frame are refused before anything is sent.
    const int bad = port.AddMethod(0, "X", 0, 0, 1);
    const int none = port.AddMethod(0, "T", 0, 0, 0);
    const int wide = port.AddMethod(0, "C", 0x1000, 0, 1);
    for (int m : {bad, none, wide}) EXPECT_EQ(PcdRead(port.get(), m), PROTOCOL_DRIVER_ERROR) << m;
    EXPECT_EQ(Log().traces.front(), "PCD에는 없는 영역 [X]");
    EXPECT_TRUE(port.device().Sent().empty());
}

TEST_F(PcdTest, Writes) {
    port.device()
        .Expect(Block("GP5")).Reply(kAck)
        .Expect(Block("SP7")).Reply(kAck)
        .Expect(Block("WO00231")).Reply(kAck)
        .Expect(Block("WR00A00000001")).Reply(kAck)
        .Expect(Block("WTFFFFFFFFFFF")).Reply(kAck)
        .Expect(Block("WC00100000000")).Reply(kAck)
        .Expect(Block("WF00010")).Reply("\x15");
    EXPECT_EQ(PcdWriteBit(port.get(), 0, 0, 1, "S5"), PROTOCOL_OK);
    EXPECT_EQ(PcdWriteBit(port.get(), 0, 0, 0, "S9"), PROTOCOL_OK);
    EXPECT_EQ(PcdWriteBit(port.get(), 0, 0x23, 1, "O"), PROTOCOL_OK);
    EXPECT_EQ(PcdWriteWord(port.get(), 0, 0x0A, 1.9, "R"), PROTOCOL_OK);
    EXPECT_EQ(PcdWriteWord(port.get(), 0, 0xFFF, 4294967295.0, "T"), PROTOCOL_OK);
    EXPECT_EQ(PcdWriteWord(port.get(), 0, 1, -5.0, "C"), PROTOCOL_OK);  // no unsigned form: held at 0
    EXPECT_EQ(PcdWriteBit(port.get(), 0, 1, 0, "F"), PROTOCOL_CODE_BAD);
    EXPECT_TRUE(port.device().Done());

    port.device().Expect(Block("WI00010"));
    EXPECT_EQ(PcdWriteBit(port.get(), 0, 1, 0, "I"), PROTOCOL_TIMEOUT);

    const size_t sent = port.device().Sent().size();
    EXPECT_EQ(PcdWriteBit(port.get(), 0, 1, 1, "R"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(PcdWriteWord(port.get(), 0, 1, 1.0, "F"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(PcdWriteWord(port.get(), 0, 0x1000, 1.0, "R"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(port.device().Sent().size(), sent);
}

}  // namespace
