// TMS-Meter2 site meter (pdrv169): RDAT frames heard on the line stored in the block of the read
// method whose station is the frame's site, the checks in their order, frames shorter than their
// fields, and a quiet line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv169";

// STX, the text, ETX and the two check characters of the byte sum of STX through ETX.
std::string Frame(const std::string& text, bool spoilCheck = false) {
    Bytes b{0x02};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0x03);
    unsigned sum = 0;
    for (uint8_t c : b) sum += c;
    if (spoilCheck) ++sum;
    b.push_back(static_cast<uint8_t>(0x30 + (sum >> 4 & 0x0F)));
    b.push_back(static_cast<uint8_t>(0x30 + (sum & 0x0F)));
    return ToHex(b);
}

using Stores = std::vector<StoreExpect>;
void Add(Stores& s, const Stores& more) { s.insert(s.end(), more.begin(), more.end()); }
StoreExpect Text(int32_t cell, const char* text) { return StoreExpect{DATA_TYPE_STRING, cell, 0, text}; }

// The stores of the header: identification text and value, site text and value, seven numbers.
Stores Header(int32_t a, const char* id, double idValue, const char* site, double siteValue,
              std::initializer_list<double> numbers) {
    Stores s{Text(a, id)};
    Add(s, WordDwordFloat(a, idValue));
    s.push_back(Text(a + 1, site));
    Add(s, WordDwordFloat(a + 1, siteValue));
    int32_t c = a + 2;
    for (double v : numbers) Add(s, WordDwordFloat(c++, v));
    return s;
}

Stores Record(int32_t a, int k, const char* code, double value, double status) {
    Stores s{Text(a + 9 + 2 * k, code)};
    Add(s, WordDwordFloat(a + 9 + 2 * k, value));
    Add(s, WordDwordFloat(a + 10 + 2 * k, status));
    return s;
}

Method Site(int station) { return Method().Station(station).Buffer(100); }

TEST(TmsMeter2, Frames) {
    const std::string header = "RDAT0000ABCD0003202405171030";
    const std::string example = Frame(header + "0001" + "PH001" + "0000007.25" + "00");
    Stores exampleStores = Header(100, "0000ABCD", 43981, "0003", 3, {2024, 5, 17, 10, 30, 0, 1});
    Add(exampleStores, Record(100, 0, "PH001", 7.25, 0));

    Stores twoRecords = Header(100, "0000ABCD", 43981, "0003", 3, {2024, 5, 17, 10, 30, 0, 9});
    Add(twoRecords, Record(100, 0, "PH001", 7.25, 1));
    Add(twoRecords, Record(100, 1, "TU002", -3.5, 2));

    Stores cutRecord = Header(100, "0000ABCD", 43981, "0003", 3, {2024, 5, 17, 10, 30, 0, 2});
    Add(cutRecord, Record(100, 0, "PH001", 7.25, 1));

    // A frame of its command and two characters: the fields past them are missing and read empty or 0.
    const Stores emptyFields = Header(0, "00", 0, "", 0, {0, 0, 0, 0, 0, 0, 0});

    const Case cases[] = {
        {"the site's block", Site(3), {{"", {example}}}, PROTOCOL_OK, exampleStores},
        {"a site no method has goes from cell 0", Site(5), {{"", {Frame("rdat0000000100070000000000000000")}}},
         PROTOCOL_OK, Header(0, "00000001", 1, "0007", 7, {0, 0, 0, 0, 0, 0, 0})},
        {"two whole records, whatever the count field says", Site(3),
         {{"", {Frame(header + "0009" + "PH001" + "0000007.25" + "01" + "TU002" + "-000003.50" + "02")}}}, PROTOCOL_OK,
         twoRecords},
        {"a record cut short is not stored", Site(3),
         {{"", {Frame(header + "0002" + "PH001" + "0000007.25" + "01" + "TU002" + "-0000")}}}, PROTOCOL_OK,
         cutRecord},
        {"fields past a short frame are not read", Site(9), {{"", {Frame("RDAT00")}}}, PROTOCOL_OK, emptyFields},
        {"a frame in pieces after noise", Site(3), {{"", {"41 0D", example.substr(0, 20), example.substr(20)}}},
         PROTOCOL_OK, exampleStores},
        {"an ETX in the first seven bytes does not end the frame", Site(3), {{"", {Frame("RD\x03T1234")}}},
         PROTOCOL_REPLY_REJECTED, {},
         "Recvived Command Code Unknown. Need Command = RDAT, Received Command = RD\x03T"},
        {"another command", Site(3), {{"", {Frame("WDAT0000")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Recvived Command Code Unknown. Need Command = RDAT, Received Command = WDAT"},
        {"wrong check characters", Site(3), {{"", {Frame("RDAT00", true)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recvived Packet Bcc Code Error. Need Bcc = 90h, Received Bcc = 91h"},
        {"check off by the option", Site(9), {{"", {Frame("RDAT00", true)}}}, PROTOCOL_OK, emptyFields, "", "0"},
        {"a quiet line is not counted", Site(3), {{"", {}}}, PROTOCOL_NOT_COUNTED},
        {"receive area full", Site(3), {{"", {"02 " + Repeat(0x41, 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame the meter was sending when one step's wait ran out is completed in the next step.
TEST(TmsMeter2, FrameAcrossSteps) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Site(9));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const std::string frame = Frame("RDAT00");
    ScriptExchanges(port, {{"", {frame.substr(0, 9), After(5000, frame.substr(9))}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_NOT_COUNTED);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(8), 0);
    EXPECT_TRUE(port.Written(DATA_TYPE_WORD, 8));
}

// Bytes before the STX are dropped one a call, each call answering 2; the frame after them ends
// one received line.
TEST(TmsMeter2, OneByteBeforeTheStxDroppedPerCall) {
    const std::string frame = Frame("RDAT00");
    RunCase(kPlugin, {.name = "two bytes of noise, then the frame",
                      .call = Site(9),
                      .exchanges = {{"", {"41 0D " + frame}}},
                      .stores = Header(0, "00", 0, "", 0, {0, 0, 0, 0, 0, 0, 0}),
                      .results = {2, 2, 2, 1},
                      .lineEnds = "R"});
}

TEST(TmsMeter2, WritesAndList) {
    const Case cases[] = {
        {"word write sends nothing", WriteWord(1, 2, 3, "X"), {}, PROTOCOL_OK},
        {"bit write sends nothing", WriteBit(1, 2, 1, "X"), {}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);

    const auto look = other::test::LookOf(
        kPlugin, Method().Station(3, "3").Type("RDAT").Start(0x1A, true).Buffer(100).Size(2), "TMS-Meter2", 7);
    ASSERT_EQ(look.title.size(), 5u);
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.title[0].text, "Site No,");
    EXPECT_EQ(look.title[4].text, "read size(TMS-Meter)");
    EXPECT_EQ(look.row[2].text, " 1Ah");
    EXPECT_EQ(look.title[4].rect.left, 56 * 9);
    EXPECT_EQ(look.row[4].rect.left, 60 * 9);
}

}  // namespace
