// The network message codec: frames built byte for byte, the checks that reject a frame, and the
// field rules of the parsed record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scanner/netserver/net_message.h"
#include "scanner/netserver/tests/net_test_support.h"

namespace {

using nettest::Frame;

std::string Built(uint16_t command, uint16_t sequence, const std::string& text) {
    NetFrameBuffer holder;
    BuildNetMessage(holder, command, sequence, text.data(), static_cast<uint16_t>(text.size()));
    return std::string(reinterpret_cast<const char*>(holder.frame.get()), static_cast<size_t>(holder.length));
}

struct Parsed {
    bool ok = false;
    NetMessage m;
};

void Parse(Parsed& p, const std::string& frame) {
    InitNetMessage(p.m);
    p.ok = ParseNetMessage(p.m, reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int32_t>(frame.size()));
}

TEST(NetMessageTest, ExampleFramesAreBuiltByteForByteAndParseBack) {
    struct Case {
        uint16_t command, sequence;
        std::string text, expected;
    };
    const Case cases[] = {
        {0x0004, 0x12, "", "\x02" "000400120000" "0247" "\x03"},
        {0x8104, 0x01, "Port=0,Address=5,Value=12,",
         "\x02" "81040001001A" "Port=0,Address=5,Value=12," "0ACB" "\x03"},
    };
    for (const Case& c : cases) {
        const std::string frame = Built(c.command, c.sequence, c.text);
        EXPECT_EQ(frame, c.expected);
        EXPECT_EQ(frame.size(), c.text.size() + 18);
        Parsed p;
        Parse(p, frame);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.m.command, c.command);
        EXPECT_EQ(p.m.sequence, c.sequence);
        FreeNetMessage(p.m);
    }
    Parsed p;
    Parse(p, Built(0x8104, 1, "Port=0,Address=5,Value=12,"));
    EXPECT_EQ(p.m.port, 0);
    EXPECT_EQ(p.m.address, 5);
    EXPECT_EQ(p.m.value, 12.0);
    EXPECT_EQ(p.m.valueInt64, 12);
}

TEST(NetMessageTest, RejectedFramesLeaveTheRecordAsItWas) {
    const std::string good = Built(0x8104, 1, "Port=7,");
    std::string lowerSum = good;
    lowerSum.replace(lowerSum.size() - 5, 4, "0aCb");  // only upper-case digits count
    std::string changedText = good;
    changedText[14] = 'X';
    std::string noStx = good;
    noStx[0] = 'A';
    std::string noEtx = good;
    noEtx.back() = 'A';
    const std::string nineBytes = good.substr(0, 8) + "\x03";
    for (const std::string& bad : {lowerSum, changedText, noStx, noEtx, nineBytes}) {
        Parsed p;
        InitNetMessage(p.m);
        p.m.port = 99;
        EXPECT_FALSE(ParseNetMessage(p.m, reinterpret_cast<const uint8_t*>(bad.data()), static_cast<int32_t>(bad.size())));
        EXPECT_EQ(p.m.port, 99);
        EXPECT_EQ(p.m.command, 0);
        ASSERT_TRUE(p.m.text);  // the empty text of InitNetMessage is still there
    }
}

TEST(NetMessageTest, LowerCaseHeaderDigitReadsAsZero) {
    // A length written 001a reads as 0010: the text stops after 16 bytes.
    Parsed p;
    Parse(p, Frame(0x8104, 0, "Address=1234567,Port=5,", "001a"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.m.address, 1234567);
    EXPECT_EQ(p.m.port, 0);
}

TEST(NetMessageTest, EmptyTextKeepsDefaults) {
    Parsed p;
    Parse(p, Built(0x0103, 3, ""));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.m.command, 0x0103);
    EXPECT_EQ(p.m.block, nullptr);
    EXPECT_EQ(p.m.text, nullptr);
    EXPECT_STREQ(p.m.nodeName, "???");
    EXPECT_EQ(p.m.serverActive, 1);
}

TEST(NetMessageTest, FieldRules) {
    struct Case {
        const char* text;
        void (*check)(const NetMessage&);
    };
    const Case cases[] = {
        {"Port=3,,Station=5,", [](const NetMessage& m) { EXPECT_EQ(m.port, 3); EXPECT_EQ(m.station, 0); }},
        {"Whatever=1,Port=3,", [](const NetMessage& m) { EXPECT_EQ(m.port, 3); }},
        {"  Port=4,Port=6,", [](const NetMessage& m) { EXPECT_EQ(m.port, 6); }},
        {"Value=1.5E+01,", [](const NetMessage& m) { EXPECT_EQ(m.value, 15.0); EXPECT_EQ(m.valueInt64, 1); }},
        {"Value=-7,", [](const NetMessage& m) { EXPECT_EQ(m.value, -7.0); EXPECT_EQ(m.valueInt64, -7); }},
        {"Value=-9223372036854775807,",
         [](const NetMessage& m) { EXPECT_EQ(m.valueInt64, -9223372036854775807LL); }},
        {"Version=8.7,", [](const NetMessage& m) { EXPECT_EQ(m.versionMajor, 8); EXPECT_EQ(m.versionMinor, 7); }},
        {"Version=9", [](const NetMessage& m) { EXPECT_EQ(m.versionMajor, 9); EXPECT_EQ(m.versionMinor, 0); }},
        {"BroadCastPorts=0003000000000000000000000000000000000000000000000000000000000000,",
         [](const NetMessage& m) {
             EXPECT_EQ(m.broadCastPorts[0], 3);
             for (int w = 1; w < 16; ++w) EXPECT_EQ(m.broadCastPorts[w], 0) << w;
         }},
        {"BroadCastPorts=00000001,",  // digits missing at the end count 0
         [](const NetMessage& m) { EXPECT_EQ(m.broadCastPorts[0], 0); EXPECT_EQ(m.broadCastPorts[1], 1); }},
        {"BroadCastPort=17,", [](const NetMessage& m) { EXPECT_EQ(m.broadCastPort, 17); }},
        {"BlockSize=2,Block=0A0B0C",
         [](const NetMessage& m) {
             ASSERT_TRUE(NetBlockUsable(m));
             EXPECT_EQ(m.block[0], 0x0A);
             EXPECT_EQ(m.block[1], 0x0B);
         }},
        {"BlockSize=3,Block=0A0B",
         [](const NetMessage& m) {
             EXPECT_EQ(m.blockSize, 40);
             EXPECT_FALSE(NetBlockUsable(m));
             EXPECT_STREQ(reinterpret_cast<const char*>(m.block.get()), kNetBlockMismatchText);
         }},
        {"Block=0A0B,BlockSize=2,",
         [](const NetMessage& m) {
             EXPECT_EQ(m.blockSize, 2);
             ASSERT_NE(m.block, nullptr);
             EXPECT_FALSE(NetBlockUsable(m));  // the block was read as empty before its size came
         }},
        {"BlockSize=0,Block=,", [](const NetMessage& m) { EXPECT_TRUE(NetBlockUsable(m)); EXPECT_EQ(m.blockSize, 0); }},
        {"Extra1=abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG,Extra2=65537,",
         [](const NetMessage& m) {
             EXPECT_EQ(std::strlen(m.extra1), 39u);
             EXPECT_EQ(m.extra2, 1);
         }},
        {"ServerActive=0,PSTO=1,", [](const NetMessage& m) { EXPECT_EQ(m.serverActive, 0); EXPECT_EQ(m.psto, 1); }},
        {"String=hello,", [](const NetMessage& m) { ASSERT_TRUE(m.text); EXPECT_STREQ(m.text.get(), "hello"); }},
        {"Port=99999999999,", [](const NetMessage& m) { EXPECT_EQ(m.port, INT32_MAX); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p;
        Parse(p, Built(0x8101, 0, c.text));
        ASSERT_TRUE(p.ok);
        c.check(p.m);
        FreeNetMessage(p.m);
    }
}

TEST(NetMessageTest, DeclaredLengthPastTheFrameStopsAtItsEnd) {
    // Length field FFFF on a short frame: the text ends at the frame's last byte.
    Parsed p;
    Parse(p, Frame(0x8104, 0, "Port=5,", "FFFF"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.m.port, 5);
}

TEST(NetMessageTest, SequenceCounterStartsAtOneAndWraps) {
    SetNetSequenceForTest(0);
    EXPECT_EQ(NextNetSequence(), 1);
    SetNetSequenceForTest(65534);
    EXPECT_EQ(NextNetSequence(), 65535);
    EXPECT_EQ(NextNetSequence(), 0);
}

}  // namespace
