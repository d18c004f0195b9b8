// NEW MESL-S lighting controller (pdrv061) through the real plug-in: the select, request, poll,
// reply, ACK and EOT steps of a read, the reply checks, block data and records in both point
// numberings, and writes of every command with their ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/store_lists.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

const char* kPlugin = "pdrv061";

// STX, the text, ETX and the XOR of everything after STX.
std::string F(const std::string& text) { return WithXor("02 '" + text + "' 03", 1); }

const std::string kSelect = "30 21 05";
const std::string kPoll = "30 41 05";
const std::string kAckByte = "06";
const std::string kEotByte = "04";

// A read of station 1: select, request, poll, the reply, its ACK and the closing EOT.
std::vector<Exchange> ReadOf(const std::string& command, const std::string& reply) {
    return {{kSelect, {kAckByte}},
            {F("$" + command + "01****Q"), {kEotByte}},
            {kPoll, {F(reply)}},
            {kAckByte, {kEotByte}}};
}
std::vector<Exchange> Refused(const std::string& command, const std::string& reply) {
    return {{kSelect, {kAckByte}}, {F("$" + command + "01****Q"), {kEotByte}}, {kPoll, {F(reply)}}, {kAckByte}};
}

Method Read(const char* type, int station = 1) { return Method().Station(station).Type(type).Buffer(10); }

TEST(MeslS, Reads) {
    const Case cases[] = {
        {.name = "A0: block data, its echo, then a record of point 5",
         .call = Read("A0"),
         .exchanges = ReadOf("A0", "#A001x1234#A001****Q#A00100051"),
         .result = PROTOCOL_OK,
         .stores = W(10, {0x4321}) + W(10, {0x4331}),
         .noErrorText = true},
        {"a station not ready answers EOT and is waited for", Read("A0"),
         {{kSelect, {kEotByte, kAckByte}}, {F("$A001****Q"), {kEotByte}}, {kPoll, {F("#A001x1#A001****Q")}},
          {kAckByte, {kEotByte}}},
         PROTOCOL_OK, W(10, {1})},
        {"a lower-case a1 is sent as A1; no echo: every token a record", Read("a1"),
         ReadOf("A1", "#A101xAB#A10100030"), PROTOCOL_OK, W(10, {0})},
        {"a type text of two other letters reads A0; an empty block stores nothing", Read("ZZ"),
         ReadOf("A0", "#A001x#A001****Q"), PROTOCOL_OK, {}},
        {"A2 zone records: pairs of bits", Read("A2"), ReadOf("A2", "#A201x0000#A201****Q#A20100102#A20100093"),
         PROTOCOL_OK, W(10, {0}) + W(11, {8}) + W(11, {11})},
        {"an A2 record past point 384 is ignored", Read("A2"), ReadOf("A2", "#A201x#A201****Q#A20103851"), PROTOCOL_OK,
         {}},
        {"A4 levels from character 10", Read("A4"), ReadOf("A4", "#A401#A40100020000055"), PROTOCOL_OK,
         W(11, {55})},
        {"E0 alarms: '?' sets the point, short records are point 1", Read("E0"), ReadOf("E0", "#E001#E001003?#E001?"),
         PROTOCOL_OK, W(10, {4}) + W(10, {5})},
        {"X1: ten time fields beside the first method", Read("X1"),
         ReadOf("A0", "#A001x#A001****Q#X101202401020304000506070809"), PROTOCOL_OK,
         W(1011, {2024, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"records of a station no method reads are skipped", Read("A0"), ReadOf("A0", "#A001x#A001****Q#A00200051"),
         PROTOCOL_OK, {}},
        {"'#' code", Read("A0"), Refused("A0", "$A001"), PROTOCOL_REPLY_REJECTED, {},
         "# Code Error. Read Code = $(24), Need = #"},
        {"command code", Read("A0"), Refused("A0", "#A101"), PROTOCOL_REPLY_REJECTED, {},
         "Read Command Code Error. Read Command = A1, Need Command = A0"},
        {"station", Read("A0"), Refused("A0", "#A002"), PROTOCOL_REPLY_REJECTED, {},
         "Read Station Error.  Read Station = 02, Need Station = 01."},
        {"check byte", Read("A0"),
         {{kSelect, {kAckByte}}, {F("$A001****Q"), {kEotByte}}, {kPoll, {"02 '#A001' 03 00"}}, {kAckByte}},
         PROTOCOL_REPLY_REJECTED, {}, "LRC Error. Read LRC = 00, Need LRC = 50"},
        {"a selection answered by something else", Read("A0"), {{kSelect, {"15"}}}, PROTOCOL_CODE_BAD, {}},
        {"no EOT at the end", Read("A0"),
         {{kSelect, {kAckByte}}, {F("$A001****Q"), {kEotByte}}, {kPoll, {F("#A001")}}, {kAckByte, {"15"}}},
         PROTOCOL_CODE_BAD, {}},
        {"station 0", Read("A0", 0), {}, PROTOCOL_DRIVER_ERROR, {}, "Read Station Range Error. Station Range = 1 ~ 99"},
        {"silence", Read("A0"), {{kSelect}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MeslS, AtMost32RecordsAReply) {
    std::string reply = "#A001x#A001****Q";
    std::vector<StoreExpect> stores;
    for (int point = 1; point <= 33; ++point) {
        char record[16];
        std::snprintf(record, sizeof record, "#A001%04d1", point);
        reply += record;
        const double bits = (2 << ((point - 1) % 16)) - 1;  // points so far of the word
        if (point <= 32) stores.push_back({DATA_TYPE_WORD, 10 + (point - 1) / 16, bits, {}});
    }
    RunCase(kPlugin, {"33 records: the first 32 are stored", Read("A0"), ReadOf("A0", reply), PROTOCOL_OK, stores});
}

// A port closed while its read is in the exchange finishes the exchange first.
TEST(MeslS, ClosingFinishesTheExchange) {
    KitPort port;
    port.AddMethod(Read("A0"));
    for (const Exchange& e : ReadOf("A0", "#A001x1#A001****Q")) {
        std::vector<Bytes> chunks;
        for (const ReplyChunk& c : e.reply) chunks.push_back(Hex(c.hex));
        port.Device().Expect(Hex(e.request), chunks);
    }
    {
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.ReadStep(0), PROTOCOL_PENDING);
    }
    EXPECT_TRUE(port.Device().AllRequestsSent());
    EXPECT_EQ(port.Word(10), 1);
}

TEST(MeslS, DecadeNumberingAndEotFraming) {
    const Case cases[] = {
        {"one digit F sets points 1 to 4; point 5 is bit 5", Read("A0"),
         ReadOf("A0", "#A001xF#A001****Q#A00100051"), PROTOCOL_OK, W(10, {0x1E}) + W(10, {0x3E}), "", "1"},
        {"five digits: ten points per word", Read("A0"), ReadOf("A0", "#A001x12345#A001****Q"), PROTOCOL_OK,
         W(10, {578, 673, 0}), "", "1"},
        {"A2 keeps four digits per word", Read("A2"), ReadOf("A2", "#A201x1234#A201****Q"), PROTOCOL_OK,
         W(10, {0x4321}), "", "1"},
        {"P512: ACK accepted after the request, the poll starts with EOT", Read("A0"),
         {{kSelect, {kAckByte}}, {F("$A001****Q"), {kAckByte}}, {"04 " + kPoll, {F("#A001x1#A001****Q")}},
          {kAckByte, {kEotByte}}},
         PROTOCOL_OK, W(10, {2}), "", "1,p512"},
        {"P512: a write frame ends with EOT and the ACK is answered with EOT", WriteWord(1, 0x12, 1, "A0"),
         {{kSelect, {kAckByte}}, {F("$A0010012" "1") + " 04", {kAckByte}}, {kEotByte}}, PROTOCOL_OK, {}, "", "0,P512"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MeslS, Writes) {
    const Case cases[] = {
        {.name = "A0 point 12 on",
         .call = WriteWord(1, 0x12, 1, "A0"),
         .exchanges = {{kSelect, {kAckByte}}, {F("$A00100121"), {kAckByte}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"EOT takes the frame too; a bit write of 0", WriteBit(1, 0x12, 0, "a3"),
         {{kSelect, {kAckByte}}, {F("$A30100120"), {kEotByte}}}, PROTOCOL_OK, {}},
        {"A2 with extra2 1 and value 0 sends '2'", WriteWord(1, 0x384, 0, "A2", 1),
         {{kSelect, {kAckByte}}, {F("$A20103842"), {kAckByte}}}, PROTOCOL_OK, {}},
        {"A4 55 sends +0055", WriteWord(1, 1, 55, "A4"), {{kSelect, {kAckByte}}, {F("$A4010001+0055"), {kAckByte}}},
         PROTOCOL_OK, {}},
        {"an A4 level past four digits", WriteWord(1, 1, 10000, "A4"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Dimming Value = 10000, Limit = 9999"},
        {"an A4 level of NaN, which would go as +0000, before the selection", WriteWord(1, 1, std::nan(""), "A4"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"address 0", WriteWord(1, 0, 1, "A0"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Range Error. Address Range = 1 ~ 1024"},
        {"address 1025", WriteWord(1, 0x1025, 1, "A0"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Range Error. Address Range = 1 ~ 1024"},
        {"address 10005 is not point 5", WriteWord(1, 0x10005, 1, "A0"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Range Error. Address Range = 1 ~ 1024"},
        {"A2 address 385", WriteWord(1, 0x385, 1, "A2"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Range Error. Address Range = 1 ~ 384"},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 1, "A0"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"station 100", WriteWord(100, 1, 1, "A0"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Station Range Error. Station Range = 1 ~ 99"},
        {"an unknown command selects no station", WriteWord(1, 1, 1, "C0"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Error. Command = A0:개별, A1:Group, A2:Zone,Pattern, A3:감시, A4:조광"},
        {"a selection answered by EOT", WriteWord(1, 1, 1, "A0"), {{kSelect, {kEotByte}}}, PROTOCOL_CODE_BAD, {}},
        {"a selection not answered", WriteWord(1, 1, 1, "A0"), {{kSelect}}, PROTOCOL_CODE_BAD, {}},
        {"a frame answered by NAK is no success", WriteWord(1, 1, 1, "A0"),
         {{kSelect, {kAckByte}}, {F("$A00100011"), {"15"}}}, PROTOCOL_CODE_BAD, {}},
        {"a frame not answered is no success", WriteWord(1, 1, 1, "A0"), {{kSelect, {kAckByte}}, {F("$A00100011")}},
         PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MeslS, TitleAndRow) {
    KitPort port;
    port.AddMethod(Method().Station(7).Type("A4").Start(0x10, true).Buffer(20).Size(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MESL-S NEW Toshiba Light");
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station, read data type, address, buf address, read size (NEW MESL-S Toshiba Light Controller)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].text, "  7");
    EXPECT_EQ(row.Calls()[2].text, " 16");  // decimal whatever the hex flag
}

}  // namespace
