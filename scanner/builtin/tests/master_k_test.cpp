#include <gtest/gtest.h>

#include <cstdio>

#include "common/checksum.h"
#include "scanner/builtin/master_k.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

std::string SumHex(const std::string& text) {
    char out[3];
    std::snprintf(out, sizeof out, "%02X", Checksum8(text.data(), static_cast<int>(text.size())));
    return out;
}

// ENQ STX cmd AAAA CC EOT sum(2..9)
Bytes AddressFrame(char command, const char* address, const char* count) {
    const std::string body = std::string(1, command) + address + count + "\x04";
    return "\x05\x02" + body + SumHex(body);
}

// ACK ACK STX data sum(data)
Bytes Answer(const std::string& data) { return "\x06\x06\x02" + data + SumHex(data); }

class MasterKTest : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(MasterKTest, ReadStoresLowByteFirstWords) {
    const int m = port.AddMethod(1, "D", 0, 10, 2);
    port.device().Expect(AddressFrame('g', "B000", "04")).Reply(Answer("3C5A0100x"), 4);
    const ReadRun run = RunRead(port.get(), [&] { return MasterK10Read(port.get(), m); });
    EXPECT_EQ(run.result, PROTOCOL_OK);
    EXPECT_EQ(port->replyLength, 14);
    EXPECT_EQ(port.Word(10), 0x5A3C);
    EXPECT_EQ(port.Word(11), 0x0001);
    EXPECT_EQ(Log().sendLineEnds.size(), 1u);
}

TEST_F(MasterKTest, FailedReadsStoreNothing) {
    struct Case {
        const char* name;
        Bytes reply;  // empty: silence
        int result;
    } cases[] = {
        {"NAK", "\x15garbage", PROTOCOL_DRIVER_ERROR},
        {"bad sum", "\x06\x06\x02" "3C5Ax" "00", PROTOCOL_CODE_BAD},
        {"bad head", "\x06\x15\x02" "3C5Ax" + SumHex("3C5Ax"), PROTOCOL_CODE_BAD},
        {"silence", "", PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(1, "M", 3, 10, 1);
        p.device().Expect(AddressFrame('g', "C006", "02"));
        if (!c.reply.empty()) p.device().Reply(c.reply);
        EXPECT_EQ(RunRead(p.get(), [&] { return MasterK10Read(p.get(), m); }).result, c.result);
        EXPECT_EQ(p.WrittenWords(), 0);
        if (c.result == PROTOCOL_DRIVER_ERROR) {
            ASSERT_EQ(Log().traces.size(), 1u);
            EXPECT_EQ(Log().traces[0], "MASTER-K10/60/200 에서 NAK 신호 반송");
        }
    }

    // A count the two-digit field cannot carry is not sent.
    const int big = port.AddMethod(1, "D", 0, 0, 128);
    EXPECT_EQ(MasterK30Read(port.get(), big), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_TRUE(port.device().Sent().empty());
}

TEST(MasterKAddress, AreaTables) {
    struct Case {
        bool k30;
        const char* type;
        int word;
        uint16_t address;
    } cases[] = {
        {false, "D", 5, 0xB00A},  {false, "CS", 1, 0xCE02}, {false, "Q", 7, 0x000E}, {false, "d", 1, 0x0002},
        {true, "M", 7, 0x900E},   {true, "M", 8, 0x9100},   {true, "K", 9, 0x9502},  {true, "HSC", 0, 0x8C00},
        {true, "CS", 0x7FFF, 0x9EFE},  // sums wrap at 16 bits
    };
    for (const Case& c : cases) {
        const uint16_t b = static_cast<uint16_t>(2 * c.word);
        EXPECT_EQ(c.k30 ? MasterK30DeviceAddress(c.type, b) : MasterK10DeviceAddress(c.type, b), c.address)
            << c.type << " " << c.word;
    }
}

TEST_F(MasterKTest, WordAndBitWrites) {
    port.device()
        .Expect(AddressFrame('h', "9A14", "02")).Reply(Answer("OK"))
        .Expect("\x05\x02" "3412\x04" + SumHex("3412\x04")).Reply(Answer("OK"));
    EXPECT_EQ(MasterK30WriteWord(port.get(), 0, 10, 0x1234, "D"), PROTOCOL_OK);

    // Bit 3 of word 5 of D: read, set, write back to the same address.
    port.device()
        .Expect(AddressFrame('g', "B00A", "02")).Reply(Answer("0100x"))
        .Expect(AddressFrame('h', "B00A", "02")).Reply(Answer("OK"))
        .Expect("\x05\x02" "0900\x04" + SumHex("0900\x04")).Reply(Answer("OK"));
    EXPECT_EQ(MasterK10WriteBit(port.get(), 0, 5 * 16 + 3, 1, "D"), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());

    // A refused first frame sends no second frame.
    port.device().Expect(AddressFrame('h', "9A14", "02")).Reply("\x06\x06\x02OKxx");
    EXPECT_EQ(MasterK30WriteWord(port.get(), 0, 10, 1, "D"), PROTOCOL_CODE_BAD);
    EXPECT_TRUE(port.device().Done());
}

TEST_F(MasterKTest, BitWriteWritesNothingWhenItsReadFails) {
    struct Case {
        const char* name;
        Bytes reply;
        int result;
    } cases[] = {{"silence", "", PROTOCOL_TIMEOUT}, {"NAK", "\x15", PROTOCOL_DRIVER_ERROR},
                 {"bad sum", "\x06\x06\x02" "0100x00", PROTOCOL_CODE_BAD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        p.device().Expect(AddressFrame('g', "B00A", "02"));
        if (!c.reply.empty()) p.device().Reply(c.reply);
        EXPECT_EQ(MasterK10WriteBit(p.get(), 0, 5 * 16 + 3, 1, "D"), c.result);
        EXPECT_TRUE(p.device().Done());  // nothing further was sent
    }
}

}  // namespace
