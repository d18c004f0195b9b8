#include <gtest/gtest.h>

#include <cstdio>

#include "common/checksum.h"
#include "scanner/builtin/pmb.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

// ENQ body sum(body)
Bytes Request(const std::string& body) {
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", Checksum8(body.data(), static_cast<int>(body.size())));
    return "\x05" + body + sum;
}

class PmBTest : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(PmBTest, ReadsWordsAndAcknowledges) {
    const int m = port.AddMethod(1, "D", 0x0100, 30, 2);
    // Only the head is examined: the trailing bytes and the meter's sum are not checked.
    port.device().Expect(Request("01FFWR0D010002")).Reply("\x02" "01FF" "1234ABCD" "zzz", 4).Expect("\x06" "01FF");
    const ReadRun run = RunRead(port.get(), [&] { return PmBRead(port.get(), m); });
    EXPECT_EQ(run.result, PROTOCOL_OK);
    EXPECT_EQ(port->replyLength, 16);
    EXPECT_EQ(port.Word(30), 0x1234);
    EXPECT_EQ(port.Word(31), 0xABCD);
    EXPECT_TRUE(port.device().Done());
}

TEST_F(PmBTest, RejectedReadsStoreNothingAndAreNotAcknowledged) {
    struct Case {
        const char* name;
        Bytes reply;
        int result;
    } cases[] = {
        {"other station", "\x02" "02FF" "1234ABCD" "zzz", PROTOCOL_CODE_BAD},
        {"no STX", "\x06" "01FF" "1234ABCD" "zzz", PROTOCOL_CODE_BAD},
        {"short", "\x02" "01FF" "1234", PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(1, "D", 0x0100, 30, 2);
        p.device().Expect(Request("01FFWR0D010002")).Reply(c.reply);
        EXPECT_EQ(RunRead(p.get(), [&] { return PmBRead(p.get(), m); }).result, c.result);
        EXPECT_EQ(p.WrittenWords(), 0);
        EXPECT_TRUE(p.device().Done());
    }
}

TEST_F(PmBTest, ConfigurationErrorsAndOversizedReads) {
    const int dm = port.AddMethod(1, "DM", 0, 0, 1);
    EXPECT_EQ(PmBRead(port.get(), dm), PROTOCOL_OK);
    ASSERT_EQ(Log().messages.size(), 1u);
    EXPECT_EQ(Log().messages[0], "Scan.3의 READ 0번에 설정된 type [DM]는 PM-B Power Meter 에 없는 디바이스입니다.");

    // 255 words: the request goes but the reply cannot fit; 256 cannot even be asked for.
    const int fits = port.AddMethod(1, "X", 0, 0, 255);
    port.device().Expect(Request("01FFWR0X0000FF"));
    EXPECT_EQ(PmBRead(port.get(), fits), PROTOCOL_SIZE_TOO_BIG);
    const int wide = port.AddMethod(1, "X", 0, 0, 256);
    const int station = port.AddMethod(0x100, "X", 0, 0, 1);
    EXPECT_EQ(PmBRead(port.get(), wide), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(PmBRead(port.get(), station), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.device().Done());
}

TEST_F(PmBTest, BitAndWordWrites) {
    port.device()
        .Expect(Request("01FFBW0M0012011")).Reply("\x06" "01FF")
        .Expect(Request("01FFWW0D0100" "01" "ABCD")).Reply("\x06" "01FF", 2)
        .Expect(Request("01FFWW0D0100" "01" "0001")).Reply("\x06" "02FF")
        .Expect(Request("01FFBW0Y0000010")).Reply("\x15" "01FF");
    EXPECT_EQ(PmBWriteBit(port.get(), 1, 0x12, 1, "M"), PROTOCOL_OK);
    EXPECT_EQ(PmBWriteWord(port.get(), 1, 0x100, 43981, "D"), PROTOCOL_OK);
    EXPECT_EQ(PmBWriteWord(port.get(), 1, 0x100, 1, "D"), PROTOCOL_CODE_BAD);
    EXPECT_EQ(PmBWriteBit(port.get(), 1, 0, 0, "Y"), PROTOCOL_CODE_BAD);
    EXPECT_TRUE(port.device().Done());

    port.device().Expect(Request("01FFBW0X0000010"));
    EXPECT_EQ(PmBWriteBit(port.get(), 1, 0, 0, "X"), PROTOCOL_TIMEOUT);

    EXPECT_EQ(PmBWriteBit(port.get(), 1, 0, 1, "Q"), PROTOCOL_OK);
    EXPECT_EQ(PmBWriteWord(port.get(), 1, 0, 1, "DM"), PROTOCOL_OK);
    ASSERT_EQ(Log().messages.size(), 2u);
    EXPECT_EQ(Log().messages[0], "DO.TAG 에 설정된 extra1 [Q]은 PM-B Power Meter 에 없는 영역입니다.");
    EXPECT_EQ(Log().messages[1], "AO.TAG 에 설정된 extra1 [DM]은 PM-B Power Meter에 없는 디바이스입니다.");
    // A bit value or station wider than its field is not sent.
    EXPECT_EQ(PmBWriteBit(port.get(), 1, 0, 10, "X"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(PmBWriteWord(port.get(), 0x100, 0, 1, "X"), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.device().Done());
}

}  // namespace
