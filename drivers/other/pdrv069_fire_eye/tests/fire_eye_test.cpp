// Fire Detection Eye (pdrv069): channel, status and input reads with their scalings, frames of
// other channels or commands passed over, the end-code check; alarm and digital-output writes with
// their mirror cells, the status write, and the outputs kept in the side file across a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"
#include "drivers/other/common/tests/side_files.h"

namespace fs = std::filesystem;

namespace {

using namespace vl::testkit;
using Stores = std::vector<StoreExpect>;

const char* kPlugin = "pdrv069";

const other::test::ScanFolder* const kProject =
    other::test::AddScanFolder("fire-eye", {"Flash Disk", "Drovanique", "Project"});
fs::path Scan() { return kProject->Scan(); }

// Each case starts with no saved outputs.
void RunFresh(const Case& c) {
    other::test::EmptyScanFolder(Scan());
    RunCase(kPlugin, c);
}

std::string F(const std::string& text) { return "'" + text + "Z' 0D 0A"; }

Stores operator+(Stores a, const Stores& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A write stores only its own mirror cell: the digital outputs at the option's cell, the alarm
// bits at the cell after it.
Stores Outputs(int cell, double outputs) { return Values(DATA_TYPE_WORD, cell, {outputs}); }
Stores Alarms(int cell, double alarms) { return Values(DATA_TYPE_WORD, cell + 1, {alarms}); }
Stores Scaled(int cell, double raw, double scaled) {
    return {{DATA_TYPE_WORD, cell, raw, {}}, {DATA_TYPE_FLOAT, cell, scaled, {}}};
}

TEST(FireEye, Reads) {
    const Method ch3 = Method().Type("CH").Start(3).Buffer(10);
    const std::string good = F(":RPT0310240512");
    const Stores channel = Scaled(10, 1024, 100) + Scaled(11, 512, 710);
    const Case cases[] = {
        {"a channel, scale A and scale B", ch3, {{F(":ACK03"), {good}}}, PROTOCOL_OK, channel},
        {"status of channel 0 (as 1), in pieces after noise", Method().Type("sts").Buffer(10),
         {{F(":STS01"), {"0D 0A 41 ':STD0110240000'", F("051237")}}}, PROTOCOL_OK,
         Scaled(10, 1024, 100) + Scaled(11, 0, 320) + Scaled(12, 512, 50) +
             Values(DATA_TYPE_WORD, 13, {3, 7})},
        {"inputs of group 2 as bits, input 1 first", Method().Type("DI").Start(2).Buffer(10),
         {{F(":DIA2"), {F(":DID210100001")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {133})},
        {"inputs of channel 0 send the digit 1", Method().Type("di").Start(0).Buffer(10), {{F(":DIA1")}},
         PROTOCOL_TIMEOUT, {}},
        {"another channel and another command are passed over", ch3,
         {{F(":ACK03"), {F(":RPT0499999999"), F(":STD0311112222"), good}}}, PROTOCOL_OK, channel},
        {"an end code other than Z", ch3, {{F(":ACK03"), {"':RPT0310240512X' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received End Code Error. Need End Code = Z, Received Code = X"},
        {"a reply too short for its values", ch3, {{F(":ACK03"), {F(":RPT03")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Recv Size = 9, Need Size = 17"},
        {"inputs of channel 105 send the digit 1", Method().Type("DI").Start(105).Buffer(10),
         {{F(":DIA1"), {F(":DID100000001")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {128})},
        {"a channel past two digits is refused unsent", Method().Type("STS").Start(105).Buffer(10), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Channel = 105, Limit = 99"},
        // Cut to its low 8 bits, 259 would ask channel 3.
        {"channel 259 is refused unsent", Method().Type("CH").Start(259).Buffer(10), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Channel = 259, Limit = 99"},
        {"silence", ch3, {{F(":ACK03")}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", ch3, {{F(":ACK03"), {"3A " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunFresh(c);
}

TEST(FireEye, Writes) {
    const Case cases[] = {
        {"DO bit 9 on", WriteBit(0, 0x9, 1, "DO"), {{F(":DOD210000000")}}, PROTOCOL_OK, Outputs(100, 256)},
        {"DO word 2 = 5", WriteWord(0, 0x2, 5, "do"), {{F(":DOD210100000")}}, PROTOCOL_OK, Outputs(100, 1280)},
        {"DO word 1 = 3", WriteWord(0, 0x1, 3, "DO"), {{F(":DOD111000000")}}, PROTOCOL_OK, Outputs(100, 3)},
        // A value that is no number has no bits: refused unsent, the outputs and their cell kept.
        {"DO word NaN is refused unsent", WriteWord(0, 0x1, std::nan(""), "DO"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"ALARM 3 on", WriteWord(0, 0x3, 1, "ALARM"), {{F(":ALP031")}}, PROTOCOL_OK, Alarms(100, 4)},
        {"ALARM 3, value 2 clears", WriteWord(0, 0x3, 2, "alarm1"), {{F(":ALP030")}}, PROTOCOL_OK,
         Alarms(100, 0)},
        {"ALARM 9 is refused unsent", WriteBit(0, 0x9, 1, "ALARM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Error( 9 ). Input Address Range = 1 ~ 8."},
        {"DO bit 17 is refused", WriteBit(0, 0x17, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Error( 17 ). Input Address Range = 1 ~ 16."},
        {"DO word 0 is refused", WriteWord(0, 0, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Error( 0 ). Input Address Range = 1 ~ 2."},
        {"DOX is no command", WriteWord(0, 1, 1, "DOX"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Error. Write Command=ALARM, DO, STS"},
        {"an address with a digit A-F is refused", WriteWord(0, 0xA, 1, "DO"), {}, PROTOCOL_BAD_ADDRESS, {}},
        // All the digits are read and held whole against the range: 10005 and 257 are no alarm
        // (their low 8 bits, 21 and 1, would name others).
        {"ALARM 10005h is refused unsent", WriteBit(0, 0x10005, 1, "ALARM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Error( 10005 ). Input Address Range = 1 ~ 8."},
        {"ALARM 257h is refused unsent, not alarm 1", WriteBit(0, 0x257, 1, "ALARM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Error( 257 ). Input Address Range = 1 ~ 8."},
        {"DO bit 265h is refused unsent, not output 9", WriteBit(0, 0x265, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Input Error( 265 ). Input Address Range = 1 ~ 16."},
        {"STS of channel 258h is refused unsent, not channel 2", WriteWord(0, 0x258, 0, "STS", 20), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Channel = 258, Limit = 99"},
        {"STS into WORD cells from Extra2", WriteWord(0, 0x2, 0, "STS", 20),
         {{F(":STS02"), {F(":STD02000000000000" "12")}}}, PROTOCOL_OK,
         Scaled(20, 0, 0) + Scaled(21, 0, 320) + Scaled(22, 0, 0) + Values(DATA_TYPE_WORD, 23, {1, 2})},
        {"STS silent", WriteWord(0, 0x2, 0, "STS", 20), {{F(":STS02")}}, PROTOCOL_TIMEOUT, {}},
        {.name = "mirror cells from the option",
         .call = WriteBit(0, 0x1, 1, "DO"),
         .exchanges = {{F(":DOD110000000")}},
         .result = PROTOCOL_OK,
         .stores = Outputs(200, 1),
         .option = "200"},
        {.name = "an option cell past 9999 gives 100",
         .call = WriteBit(0, 0x1, 1, "DO"),
         .exchanges = {{F(":DOD110000000")}},
         .result = PROTOCOL_OK,
         .stores = Outputs(100, 1),
         .option = "12000"},
        // The option's field is 16 bits and only its upper limit is checked: 40000 reads as -25536,
        // which the 16-bit cell index of the store turns back into 40000.
        {.name = "an option cell of 40000 is taken through its 16-bit field",
         .call = WriteBit(0, 0x1, 1, "DO"),
         .exchanges = {{F(":DOD110000000")}},
         .result = PROTOCOL_OK,
         .stores = Outputs(40000, 1),
         .option = "40000",
         .sizes = PortSizes{.words = 40002}},
    };
    for (const Case& c : cases) RunFresh(c);
}

// A frame of another channel restarts the wait's time-out (3 s here), in the read and in the
// status write; such frames every half time-out still end the wait after four time-outs,
// leaving the right reply at 12.5 s unread.
TEST(FireEye, WaitRestartsOnAFramePassedOver) {
    const std::string channel = F(":RPT0310240512"), otherChannel = F(":RPT0499999999");
    const std::string status = F(":STD02000000000000" "12"), otherStatus = F(":STD05000000000000" "12");
    const Method ch3 = Method().Type("CH").Start(3).Buffer(10);
    const Case cases[] = {
        {"read: the right channel 2 s after another's", ch3,
         {{F(":ACK03"), {After(2500, otherChannel), After(4500, channel)}}}, PROTOCOL_OK,
         Scaled(10, 1024, 100) + Scaled(11, 512, 710)},
        {.name = "read: another channel every 1.5 s ends the read at 12 s",
         .call = ch3,
         .exchanges = {{F(":ACK03"), other::test::StraysThenReply(otherChannel, channel)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(channel).size()},
        {"status write: the right channel 2 s after another's", WriteWord(0, 0x2, 0, "STS", 20),
         {{F(":STS02"), {After(2500, otherStatus), After(4500, status)}}}, PROTOCOL_OK,
         Scaled(20, 0, 0) + Scaled(21, 0, 320) + Scaled(22, 0, 0) + Values(DATA_TYPE_WORD, 23, {1, 2})},
        {.name = "status write: another channel every 1.5 s ends the write at 12 s",
         .call = WriteWord(0, 0x2, 0, "STS", 20),
         .exchanges = {{F(":STS02"), other::test::StraysThenReply(otherStatus, status)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(status).size()},
    };
    for (const Case& c : cases) RunFresh(c);
}

TEST(FireEye, OutputsSurviveARestart) {
    other::test::EmptyScanFolder(Scan());
    constexpr int kPort = 7;
    {
        KitPort port(kPort);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(F(":DOD200000001")));
        port.Device().Expect(Hex(F(":ALP081")));
        EXPECT_EQ(driver.WriteBit(0, 0x16, 1, "DO"), PROTOCOL_OK);
        EXPECT_EQ(driver.WriteBit(0, 0x8, 1, "ALARM"), PROTOCOL_OK);
    }
    KitPort again(kPort);
    DriverUnderTest driver(kPlugin, again);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(again.Word(100), 0x8000);
    EXPECT_EQ(again.Word(101), 0x80);
}

TEST(FireEye, PresentsItselfAndItsList) {
    cards::test::ExpectListLook(kPlugin, {"Fire Detection Eye", 7,
                                          {"Station,", "read Command,", "Channel,", "buf address,",
                                           "read Size(Fire Detection Eye)"},
                                          51, 101, 51, 101});
    // The row is drawn in the same columns as the captions.
    cards::test::ExpectRowInCaptionCells(kPlugin);
}

}  // namespace
