#include <gtest/gtest.h>

#include <cstdio>

#include "scanner/builtin/host_link.h"
#include "scanner/builtin/tests/fake_host.h"
#include "scanner/builtin/xor_checks.h"

using namespace builtin_test;

namespace {

// text + FCS + "*" CR
Bytes Framed(const std::string& text) {
    char fcs[3];
    std::snprintf(fcs, sizeof fcs, "%02X", HostLinkFcs(text.data(), static_cast<int>(text.size())));
    return text + fcs + "*\r";
}

class HostLinkTest : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(HostLinkTest, FcsIsTheXorOfTheFrame) {
    EXPECT_EQ(HostLinkFcs("@00RD00000001", 13), 0x57);
    EXPECT_EQ(Framed("@01RD01000010"), "@01RD0100001057*\r");
}

TEST_F(HostLinkTest, ReadsWordsIntoScanMemory) {
    const int m = port.AddMethod(1, "DM", 100, 20, 10);
    std::string data;
    for (int i = 0; i < 10; ++i) {
        char word[5];
        std::snprintf(word, sizeof word, "%04X", 0x1000 * i + 0xA0 + i);
        data += word;
    }
    // The reply's FCS is not checked (the PLC's end code and closing CR decide): a wrong one passes.
    Bytes reply = Framed("@01RD00" + data);
    reply[reply.size() - 4] = '0';
    reply[reply.size() - 3] = '0';
    port.device().Expect(Framed("@01RD01000010")).Reply(reply, 7);
    const ReadRun run = RunRead(port.get(), [&] { return HostLinkRead(port.get(), m); });
    EXPECT_EQ(run.result, PROTOCOL_OK);
    EXPECT_EQ(port->replyLength, 51);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(port.Word(20 + i), 0x1000 * i + 0xA0 + i);
}

TEST_F(HostLinkTest, RefusedAndBrokenReadsStoreNothing) {
    struct Case {
        const char* name;
        const char* type;
        int size;
        bool expectSend;
        Bytes reply;
        int result;
        const char* trace;
    } cases[] = {
        {"end code 13", "DM", 10, true, Framed("@01RD13"), PROTOCOL_DRIVER_ERROR,
         "Omron Plc Returned Error Code-13 (checksum error)"},
        {"end code 01", "IR", 2, true, Framed("@01RR01"), PROTOCOL_DRIVER_ERROR,
         "Omron Plc Returned Error Code-01 (Run중에는 사용 불가)"},
        {"no closing CR", "DM", 1, true, "@01RD0012347E*\n", PROTOCOL_CODE_BAD, nullptr},
        {"silence", "DM", 1, true, "", PROTOCOL_TIMEOUT, nullptr},
        {"unknown area", "XX", 1, false, "", PROTOCOL_DRIVER_ERROR, "TYPE[XX] 는 OMRON PLC Plc에 없는 디바이스 영역"},
        {"area without read", "TC", 1, false, "", PROTOCOL_DRIVER_ERROR, "Omron Protocol 미완성 type[TC]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(1, c.type, 100, 20, c.size);
        if (c.expectSend) {
            char text[32];
            std::snprintf(text, sizeof text, "@01%s0100%04d", std::string(c.type) == "IR" ? "RR" : "RD", c.size);
            p.device().Expect(Framed(text));
            if (!c.reply.empty()) p.device().Reply(c.reply);
        }
        EXPECT_EQ(RunRead(p.get(), [&] { return HostLinkRead(p.get(), m); }).result, c.result);
        EXPECT_EQ(p.WrittenWords(), 0);
        EXPECT_EQ(p.device().Sent().empty(), !c.expectSend);
        if (c.trace) {
            ASSERT_FALSE(Log().traces.empty());
            EXPECT_EQ(Log().traces.back(), c.trace);
        }
    }
}

TEST_F(HostLinkTest, ReadsThatCannotFitOrBeFramed) {
    // 254 words need 1027 reply bytes: the request goes, nothing waits for it.
    const int big = port.AddMethod(1, "DM", 0, 0, 254);
    port.device().Expect(Framed("@01RD00000254"));
    EXPECT_EQ(HostLinkRead(port.get(), big), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(port->readPending, 0);
    const int most = port.AddMethod(1, "DM", 0, 0, 253);
    port.device().Expect(Framed("@01RD00000253"));
    EXPECT_EQ(HostLinkRead(port.get(), most), PROTOCOL_PENDING);
    port->readPending = 0;

    // Unit and word numbers wider than their fields are not sent.
    const int unit = port.AddMethod(100, "DM", 0, 0, 1);
    const int word = port.AddMethod(1, "DM", 10000, 0, 1);
    EXPECT_EQ(HostLinkRead(port.get(), unit), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(HostLinkRead(port.get(), word), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.device().Done());
}

TEST_F(HostLinkTest, WordModeAndBitWrites) {
    port.device()
        .Expect(Framed("@01WD0012ABCD")).Reply(Framed("@01WD00"))
        .Expect(Framed("@01SC02")).Reply(Framed("@01SC00"))
        // bit 5 of word 12: read, set, write back
        .Expect(Framed("@01RD00120001")).Reply(Framed("@01RD000001"))
        .Expect(Framed("@01WD00120021")).Reply(Framed("@01WD00"))
        .Expect(Framed("@01WH00070000")).Reply(Framed("@01WH01"));
    EXPECT_EQ(HostLinkWriteWord(port.get(), 1, 12, 0xABCD, "DM"), PROTOCOL_OK);
    EXPECT_EQ(HostLinkWriteWord(port.get(), 1, 0, 2, "STAT"), PROTOCOL_OK);
    EXPECT_EQ(HostLinkWriteBit(port.get(), 1, 12 * 16 + 5, 1, "DM"), PROTOCOL_OK);
    EXPECT_EQ(HostLinkWriteWord(port.get(), 1, 7, 0, "HR"), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.device().Done());

    // A failed read of the bit write sends no write.
    port.device().Expect(Framed("@01RD00120001")).Reply(Framed("@01RD15"));
    EXPECT_EQ(HostLinkWriteBit(port.get(), 1, 12 * 16 + 5, 0, "DM"), PROTOCOL_DRIVER_ERROR);
    port.device().Expect(Framed("@01RD00120001"));
    EXPECT_EQ(HostLinkWriteBit(port.get(), 1, 12 * 16 + 5, 0, "DM"), PROTOCOL_TIMEOUT);
    port.device().Expect(Framed("@01WD0012ABCD")).Reply("@01WD0000*\n");
    EXPECT_EQ(HostLinkWriteWord(port.get(), 1, 12, 0xABCD, "DM"), PROTOCOL_CODE_BAD);
    EXPECT_TRUE(port.device().Done());

    // Areas without a write command and fields that do not fit are refused before sending.
    EXPECT_EQ(HostLinkWriteWord(port.get(), 1, 0, 1, "FMD"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(HostLinkWriteWord(port.get(), 1, 0, 0x100, "STAT"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(HostLinkWriteBit(port.get(), 1, 0, 1, "STAT"), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.device().Done());
}

}  // namespace
