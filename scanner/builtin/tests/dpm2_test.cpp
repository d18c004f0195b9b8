#include <gtest/gtest.h>

#include "common/checksum.h"
#include "scanner/builtin/dpm2.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

// A reply of the given length: STX, filler, values from byte 7 (low byte first), sum of bytes 2
// to length - 2 in the last byte.
Bytes CardReply(int length, const std::vector<int>& values) {
    Bytes r(static_cast<size_t>(length), '\0');
    r[0] = 0x02;
    r[1] = static_cast<char>(length - 2);
    for (size_t i = 0; i < values.size(); ++i) {
        r[7 + 2 * i] = static_cast<char>(values[i] & 0xFF);
        r[8 + 2 * i] = static_cast<char>(values[i] >> 8);
    }
    r[length - 2] = 0x03;
    r[length - 1] = static_cast<char>(Checksum8(r.data() + 2, length - 3));
    return r;
}

Bytes WriteFrame(Bytes f) {
    f.push_back(static_cast<char>(Checksum8(f.data() + 2, static_cast<int>(f.size()) - 2)));
    return f;
}

class Dpm2Test : public ::testing::Test {
protected:
    plat::ScopedFakeClock clock;
    TestPort port;
};

TEST_F(Dpm2Test, ReadsEachCardKind) {
    std::vector<int> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(0x0100 * i + i);
    const int ai = port.AddMethod(1, "AI", 5, 20, 0);
    port.device()
        .Expect(B({0x02, 0x07, 0x01, 0x05, 0x4F, 0x2C, 0x05, 0x03, 0x89}))
        .Reply(CardReply(41, sixteen), 10);
    ASSERT_EQ(RunRead(port.get(), [&] { return Dpm2Read(port.get(), ai); }).result, PROTOCOL_OK);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(port.Word(20 + i), 0x0100 * i + i) << i;

    // Digital inputs: a closed contact reads FFh in its low byte.
    const int di = port.AddMethod(1, "DI", 6, 40, 0);
    port.device().Expect(WriteFrame(B({0x02, 0x07, 0x01, 0x06, 0x4F, 0x0C, 0x06, 0x03})))
        .Reply(CardReply(41, {0xFF, 0x00, 0xFF}));
    ASSERT_EQ(RunRead(port.get(), [&] { return Dpm2Read(port.get(), di); }).result, PROTOCOL_OK);
    EXPECT_EQ(port.Word(40), 0x0005);

    const int ct = port.AddMethod(2, "CT", 7, 60, 0);
    port.device().Expect(WriteFrame(B({0x02, 0x07, 0x02, 0x07, 0x4F, 0x4C, 0x07, 0x03})))
        .Reply(CardReply(33, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xBEEF}));
    ASSERT_EQ(RunRead(port.get(), [&] { return Dpm2Read(port.get(), ct); }).result, PROTOCOL_OK);
    EXPECT_EQ(port.Word(60), 1);
    EXPECT_EQ(port.Word(71), 0xBEEF);
    EXPECT_TRUE(port.device().Done());
}

TEST_F(Dpm2Test, BadFramesAndSilenceStoreNothing) {
    struct Case {
        const char* name;
        int corruptAt;  // -1: no reply at all
        int result;
    } cases[] = {{"start byte", 0, PROTOCOL_CODE_BAD}, {"value byte", 9, PROTOCOL_CODE_BAD},
                 {"sum byte", 40, PROTOCOL_CODE_BAD}, {"silence", -1, PROTOCOL_TIMEOUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPort p;
        const int m = p.AddMethod(1, "AI", 5, 20, 0);
        p.device().Expect(B({0x02, 0x07, 0x01, 0x05, 0x4F, 0x2C, 0x05, 0x03, 0x89}));
        if (c.corruptAt >= 0) {
            Bytes reply = CardReply(41, {1, 2, 3});
            reply[static_cast<size_t>(c.corruptAt)] ^= 0x40;
            p.device().Reply(reply);
        }
        EXPECT_EQ(RunRead(p.get(), [&] { return Dpm2Read(p.get(), m); }).result, c.result);
        EXPECT_EQ(p.WrittenWords(), 0);
    }
}

TEST_F(Dpm2Test, WritesOutputsCommandsAndDisplays) {
    const Bytes ack = B({0x06, 0x00, 0x00});
    port.device()
        // bit 35: card 2, channel 3, on
        .Expect(WriteFrame(B({0x02, 0x09, 0x04, 0x02, 0x47, 0x1B, 0x03, 0xFF, 0x00, 0x03}))).Reply(ack)
        // analog output, channel from the sub value
        .Expect(WriteFrame(B({0x02, 0x09, 0x04, 0x08, 0x47, 0x3B, 0x02, 0x34, 0x12, 0x03}))).Reply(ack, 1)
        .Expect(WriteFrame(B({0x02, 0x08, 0x04, 0x08, 0x47, 0x5B, 0x07, 0x2A, 0x03}))).Reply(ack)
        .Expect(WriteFrame(B({0x02, 0x09, 0x04, 0x08, 0x47, 0x5D, 0xFF, 0xFF, 0x05, 0x03}))).Reply(ack);
    EXPECT_EQ(Dpm2WriteBit(port.get(), 4, 35, 1), PROTOCOL_OK);
    EXPECT_EQ(Dpm2WriteWord(port.get(), 4, 8, 4660.0f, "AO", 2), PROTOCOL_OK);
    EXPECT_EQ(Dpm2WriteWord(port.get(), 4, 8, 42.0f, "CMD", 7), PROTOCOL_OK);
    EXPECT_EQ(Dpm2WriteWord(port.get(), 4, 8, 5.0f, "DISP", 2), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());

    port.device().Expect(WriteFrame(B({0x02, 0x09, 0x04, 0x02, 0x47, 0x1B, 0x03, 0x00, 0x00, 0x03})))
        .Reply(B({0x15, 0x00, 0x00}));
    EXPECT_EQ(Dpm2WriteBit(port.get(), 4, 35, 0), PROTOCOL_CODE_BAD);
    port.device().Expect(WriteFrame(B({0x02, 0x09, 0x04, 0x02, 0x47, 0x1B, 0x03, 0x00, 0x00, 0x03})));
    EXPECT_EQ(Dpm2WriteBit(port.get(), 4, 35, 0), PROTOCOL_TIMEOUT);
}

TEST(Dpm2Display, PacksDigitsWithDarkPlaces) {
    struct Case {
        float value;
        uint16_t sub;
        uint8_t bytes[3];
    } cases[] = {
        {5.0f, 2, {0xFF, 0xFF, 0x05}},
        {-12.0f, 0, {0xFF, 0xFF, 0x12}},
        {0.0f, 0, {0xFF, 0xFF, 0xF0}},
        {0.0f, 2, {0xFF, 0xFF, 0x00}},
        {123456.0f, 9, {0x12, 0x34, 0x56}},
        // Numbers the six places cannot show are held at the largest and smallest they can.
        {5.0e7f, 0, {0x99, 0x99, 0x99}},
        {-7.0e6f, 0, {0xF9, 0x99, 0x99}},
    };
    for (const Case& c : cases) {
        uint8_t out[3];
        Dpm2DisplayBytes(c.value, c.sub, out);
        EXPECT_EQ(Hex(Bytes(reinterpret_cast<char*>(out), 3)), Hex(Bytes(reinterpret_cast<const char*>(c.bytes), 3)))
            << c.value << " sub " << c.sub;
    }
}

}  // namespace
