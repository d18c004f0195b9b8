// SLC 500 DF1 full duplex (pdrv109) through the real plug-in: typed reads in the long and short
// address forms, DLE doubling both ways, the acknowledgements, replies of other transactions
// passed over, the reply checks in their order, word and bit writes and what is refused unsent.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv109";

uint8_t Check(const Bytes& message) {
    uint8_t sum = 0;
    for (uint8_t b : message) sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(-sum);
}

// DLE STX, the message with its DLEs doubled, DLE ETX and the check (plus `spoil`).
std::string Df1(const std::string& messageHex, int spoil = 0) {
    const Bytes message = Hex(messageHex);
    Bytes f{0x10, 0x02};
    for (uint8_t b : message) {
        f.push_back(b);
        if (b == 0x10) f.push_back(b);
    }
    f.push_back(0x10);
    f.push_back(0x03);
    f.push_back(static_cast<uint8_t>(Check(message) + spoil));
    return ToHex(f);
}
std::string CheckHex(const std::string& messageHex) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", Check(Hex(messageHex)));
    return text;
}

const std::string kAck = "10 06";
// A reply message to station 1's first request (TNS 1) with its status and data.
std::string Reply(const std::string& data = "", const std::string& sts = "00", const std::string& tns = "01 00") {
    return "00 01 4F " + sts + " " + tns + (data.empty() ? "" : " " + data);
}
// The request goes out, the controller acknowledges it, the driver acknowledges, the reply comes.
std::vector<Exchange> Acked(const std::string& requestMessage, const std::string& replyFrame) {
    return {{Df1(requestMessage), {kAck}}, {kAck, {replyFrame}}};
}

Method Read(const char* type, int start, int size, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Size(size);
}

const std::string kN7Request = "01 00 0F 00 01 00 A2 0A FF 07 00 89 FF 0A 00 FF 00 00";
const std::string kFiveWords = "01 00 02 00 FF FF 34 12 00 80";

TEST(SlcDf1, Reads) {
    const Case cases[] = {
        {.name = "5 of N7 from 10, long form",
         .call = Read("N7", 10, 5),
         .exchanges = Acked(kN7Request, Df1(Reply(kFiveWords))),
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {1, 2, 0xFFFF, 0x1234, 0x8000}),
         .lineEnds = "SRSR"},
        {"short form with option 1", Read("N7", 10, 5),
         Acked("01 00 0F 00 01 00 A2 0A 07 89 0A 00", Df1(Reply(kFiveWords))), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2, 0xFFFF, 0x1234, 0x8000}), "", "1"},
        {"element 256 takes the long form even with option 1", Read("B3", 256, 1),
         Acked("01 00 0F 00 01 00 A2 02 FF 03 00 85 FF 00 01 FF 00 00", Df1(Reply("07 00"))), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7}), "", "1"},
        {"F8 singles", Read("F8", 0, 2).Data(DATA_TYPE_FLOAT),
         Acked("01 00 0F 00 01 00 A2 08 FF 08 00 8A FF 00 00 FF 00 00", Df1(Reply("00 00 C0 3F 00 00 20 C1"))),
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5, -10})},
        {"lower-case f: integer code, 4-byte elements", Read("f9", 0, 1).Data(DATA_TYPE_FLOAT),
         Acked("01 00 0F 00 01 00 A2 04 FF 09 00 89 FF 00 00 FF 00 00", Df1(Reply("00 00 80 3F"))), PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1})},
        {"lower-case t is the integer file", Read("t4", 0, 1),
         Acked("01 00 0F 00 01 00 A2 02 FF 04 00 89 FF 00 00 FF 00 00", Df1(Reply("05 00"))), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"station 10h doubled in the request, data DLEs in the reply", Read("N7", 0, 1, 0x10),
         Acked("10 00 0F 00 01 00 A2 02 FF 07 00 89 FF 00 00 FF 00 00", Df1("00 10 4F 00 01 00 10 10")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x1010})},
        {"noise before DLE, reply in chunks", Read("N7", 10, 5),
         {{Df1(kN7Request), {"55 10", "06"}},
          {kAck, {"03 " + Df1(Reply(kFiveWords)).substr(0, 20), Df1(Reply(kFiveWords)).substr(21)}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2, 0xFFFF, 0x1234, 0x8000})},
        {"a reply of another transaction is acknowledged and passed over", Read("N7", 10, 5),
         {{Df1(kN7Request), {kAck}},
          {kAck, {Df1(Reply(kFiveWords, "00", "09 00"))}},
          {kAck, {Df1(Reply(kFiveWords))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2, 0xFFFF, 0x1234, 0x8000})},
        {"no DLE ACK: acknowledged all the same, then the time-out", Read("N7", 10, 5),
         {{Df1(kN7Request), {"10 15"}}, {kAck}}, PROTOCOL_TIMEOUT},
        {"silence", Read("N7", 10, 5), {{Df1(kN7Request)}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of another transaction is acknowledged, and that DLE ACK starts the wait again (time-out
// 3 s): the own reply 2 s after it is taken. Such replies every half time-out end the wait with the
// time-out after four time-outs: the eighth, at 12 s, is no longer read.
std::vector<Exchange> StraysAfterTheAck(const std::string& request, const std::string& stray, int count) {
    std::vector<Exchange> e{{Df1(request), {kAck}}};
    for (int i = 0; i < count; ++i) e.push_back({kAck, {After(1500, stray)}});
    return e;
}

TEST(SlcDf1, PassedOverRepliesRestartTheWait) {
    const std::string write = "01 00 0F 00 01 00 AA 02 FF 07 00 89 FF 0C 00 FF 00 00 01 00";
    const std::string readStray = Df1(Reply(kFiveWords, "00", "09 00"));
    const std::string writeStray = Df1(Reply("", "00", "05 00"));
    const Case cases[] = {
        {"a read's reply 2 s after another transaction's", Read("N7", 10, 5),
         {{Df1(kN7Request), {kAck}}, {kAck, {After(2500, readStray)}}, {kAck, {After(2000, Df1(Reply(kFiveWords)))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2, 0xFFFF, 0x1234, 0x8000})},
        {.name = "a read meeting other transactions' replies every half time-out",
         .call = Read("N7", 10, 5),
         .exchanges = StraysAfterTheAck(kN7Request, readStray, 8),
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(readStray).size()},
        {"a write's reply 2 s after another transaction's", WriteWord(1, 0x12, 1, "N7"),
         {{Df1(write), {kAck}}, {kAck, {After(2500, writeStray)}}, {kAck, {After(2000, Df1(Reply()))}}}, PROTOCOL_OK},
        {.name = "a write meeting other transactions' replies every half time-out",
         .call = WriteWord(1, 0x12, 1, "N7"),
         .exchanges = StraysAfterTheAck(write, writeStray, 8),
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(writeStray).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SlcDf1, ReplyChecksInOrder) {
    const Method n7 = Read("N7", 10, 5);
    const Case cases[] = {
        {"STX", n7, Acked(kN7Request, "10 05 " + Reply() + " 10 03 00"), PROTOCOL_DRIVER_ERROR, {},
         "Start STX Code Error. Need = 0x02, Recv = 05"},
        {"check", n7, Acked(kN7Request, Df1(Reply(kFiveWords), 1)), PROTOCOL_DRIVER_ERROR, {},
         "Recv CRC Code Error. Need = " + CheckHex(Reply(kFiveWords)) + ", Recv = " +
             CheckHex("FF " + Reply(kFiveWords))},
        {"no data", n7, Acked(kN7Request, Df1(Reply())), PROTOCOL_DRIVER_ERROR, {},
         "Read Data Area Error. Check Memory Type, File Number, Address or Size."},
        {"status", n7, Acked(kN7Request, Df1(Reply("00 00", "10"))), PROTOCOL_DRIVER_ERROR, {},
         "Read Communication Code Error. Error Code = 10"},
        {"size", n7, Acked(kN7Request, Df1(Reply("01 00"))), PROTOCOL_DRIVER_ERROR, {},
         "Recvied Read Size Error. Read Size = 13, Need Size = 21"},
        {"too short to hold its TNS", n7, Acked(kN7Request, "10 02 10 10 10 10 10 03 00"), PROTOCOL_DRIVER_ERROR, {},
         "Received Data Size Error. Recv Size = 7, Need Size = 11"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SlcDf1, RefusedUnsent) {
    const Case cases[] = {
        {"256 bytes do not fit the byte count", Read("N7", 0, 128), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Byte Count = 256, Limit = 255"},
        {"64 singles", Read("F8", 0, 64), {}, PROTOCOL_SIZE_TOO_BIG},
        {"file 256", Read("N256", 0, 1), {}, PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. File Number = 256, Limit = 255"},
        {"element 65536", Read("N7", 65536, 1), {}, PROTOCOL_BAD_ADDRESS},
        {"station 256", Read("N7", 0, 1, 256), {}, PROTOCOL_BAD_STATION},
        {"word write address with A-F", WriteWord(1, 0x1A, 1, "N7"), {}, PROTOCOL_BAD_ADDRESS},
        {"bit write element with A-F", WriteBit(1, 0x1A3, 1, "B3"), {}, PROTOCOL_BAD_ADDRESS},
        {"write to file 300", WriteWord(1, 0x1, 1, "N300"), {}, PROTOCOL_BAD_ADDRESS},
        {"element 100005 is read whole, past the element field", WriteWord(1, 0x100005, 1, "N7"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Element = 100005, Limit = 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SlcDf1, Writes) {
    const std::string ok = Df1(Reply());
    const Case cases[] = {
        {"1.5 to F8:0", WriteWord(1, 0x0, 1.5, "F8"),
         Acked("01 00 0F 00 01 00 AA 04 FF 08 00 8A FF 00 00 FF 00 00 00 00 C0 3F", ok), PROTOCOL_OK},
        {"NaN to N7:12 is refused unsent", WriteWord(1, 0x12, std::nan(""), "N7"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"-1 to N7:12", WriteWord(1, 0x12, -1, "N7"),
         Acked("01 00 0F 00 01 00 AA 02 FF 07 00 89 FF 0C 00 FF 00 00 FF FF", ok), PROTOCOL_OK},
        {"T4:0 preset in the long form", WriteWord(1, 0x0, 300, "T4", 1),
         Acked("01 00 0F 00 01 00 AA 02 FF 04 00 86 FF 00 00 FF 01 00 2C 01", ok), PROTOCOL_OK},
        {"C5:1 accumulator", WriteWord(1, 0x1, 2, "C5", 5),
         Acked("01 00 0F 00 01 00 AA 02 FF 05 00 87 FF 01 00 FF 02 00 02 00", ok), PROTOCOL_OK},
        {"N7 ignores extra2", WriteWord(1, 0x1, 2, "N7", 5),
         Acked("01 00 0F 00 01 00 AA 02 FF 07 00 89 FF 01 00 FF 00 00 02 00", ok), PROTOCOL_OK},
        {"T4:0 in the short form has no sub-element", WriteWord(1, 0x0, 300, "T4", 1),
         Acked("01 00 0F 00 01 00 AA 02 04 86 00 00 2C 01", ok), PROTOCOL_OK, {}, "", "1"},
        {"bit 1 to B3 at 23h: element 2, bit 3", WriteBit(1, 0x23, 1, "B3"),
         Acked("01 00 0F 00 01 00 AB 02 FF 03 00 85 FF 02 00 FF 00 00 08 00 FF FF", ok), PROTOCOL_OK},
        {"bit 0, bit F", WriteBit(1, 0x2F, 0, "B3"),
         Acked("01 00 0F 00 01 00 AB 02 FF 03 00 85 FF 02 00 FF 00 00 00 80 00 00", ok), PROTOCOL_OK},
        {"not acknowledged", WriteWord(1, 0x12, 1, "N7"),
         {{Df1("01 00 0F 00 01 00 AA 02 FF 07 00 89 FF 0C 00 FF 00 00 01 00"), {"10 15"}}}, PROTOCOL_DRIVER_ERROR, {},
         "ACK Recv Error."},
        {"status", WriteWord(1, 0x12, 1, "N7"),
         Acked("01 00 0F 00 01 00 AA 02 FF 07 00 89 FF 0C 00 FF 00 00 01 00", Df1(Reply("", "10"))),
         PROTOCOL_DRIVER_ERROR, {}, "Write Communication Code Error. Error Code = 10"},
        {"another transaction's reply passed over", WriteWord(1, 0x12, 1, "N7"),
         {{Df1("01 00 0F 00 01 00 AA 02 FF 07 00 89 FF 0C 00 FF 00 00 01 00"), {kAck}},
          {kAck, {Df1(Reply("", "00", "05 00"))}},
          {kAck, {ok}}},
         PROTOCOL_OK},
        {"N7:10005: the whole address is read", WriteWord(1, 0x10005, -1, "N7"),
         Acked("01 00 0F 00 01 00 AA 02 FF 07 00 89 FF 15 27 FF 00 00 FF FF", ok), PROTOCOL_OK},
        {"bit 3 of B3:10005", WriteBit(1, 0x100053, 1, "B3"),
         Acked("01 00 0F 00 01 00 AB 02 FF 03 00 85 FF 15 27 FF 00 00 08 00 FF FF", ok), PROTOCOL_OK},
        {"silence after the acknowledgement", WriteWord(1, 0x12, 1, "N7"),
         {{Df1("01 00 0F 00 01 00 AA 02 FF 07 00 89 FF 0C 00 FF 00 00 01 00"), {kAck}}, {kAck}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SlcDf1, TheTransactionNumberRunsOnAndItsDleIsDoubled) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    for (int tns = 1; tns <= 16; ++tns) {
        char t[8];
        std::snprintf(t, sizeof t, "%02X 00", tns);
        ScriptExchanges(port, Acked("01 00 0F 00 " + std::string(t) + " AA 02 FF 07 00 89 FF 01 00 FF 00 00 01 00",
                                    Df1(Reply("", "00", t))));
        EXPECT_EQ(driver.WriteWord(1, 0x1, 1, "N7"), PROTOCOL_OK) << "TNS " << tns;
    }
    EXPECT_NE(ToHex(port.Device().Sent()).find("10 10 00 AA"), std::string::npos);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

TEST(SlcDf1, TitleGenerationAndColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("N7").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "AB-SLC Serial");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station,   type,   address,  buf address,  read size (AB-SLC Serial)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "N7", " 31", " 10", "  2"};
    const int units[] = {2, 8, 15, 23, 35};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, 9 * units[i]);
    }
}

}  // namespace
