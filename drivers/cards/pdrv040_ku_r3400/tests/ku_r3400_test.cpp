// KU-R3400 card reader-printer (pdrv040): the enquiry protocol, the poll cycle with its follow-up
// commands, the answers stored by command, the result codes, and writes from the command text or
// the command file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;
namespace fs = std::filesystem;

const char* kPlugin = "pdrv040";

const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// A device text: STX, the text, ETX and the XOR of the text and the ETX.
std::string F(const std::string& text) { return WithXor("02 '" + text + "' 03", 1); }
// A command frame: EOT, STX, the text, ETX, BCC.
std::string C(const std::string& text) { return "04 " + WithXor("02 '" + text + "' 03", 1); }

const std::string kEnq = "04 05";

Stores N(int32_t cell, double value) { return Number(cell, value, kWordDwordFloat); }
Stores Status(int32_t b, const std::string& four) {
    Stores s;
    for (int i = 0; i < 4; ++i) s = s + N(b + i, four[i] - '0');
    return s;
}

// Reads poll at once with an interval of 0; B = 10.
Method Poll() { return Method().Buffer(10); }

TEST(KuR3400, PollCycle) {
    const Case cases[] = {
        {.name = "status 2 sends PA; the answer's result at B",
         .call = Poll(),
         .exchanges = {{kEnq, {F("R2000")}}, {"04 02 50 41 03 12", {"06"}}, {kEnq, {F("APA95")}}},
         .result = PROTOCOL_OK,
         .stores = Status(10, "2000") + N(10, 95),
         .option = "0",
         .noErrorText = true,
         .lineEnds = "SRSSR"},
        {"an odd third status digit after a second digit 0 sends CI; noise before ACK and STX is dropped", Poll(),
         {{kEnq, {F("R0010")}}, {C("CI"), {"15 06"}}, {kEnq, {"41 " + F("ACI96")}}}, PROTOCOL_OK,
         Status(10, "0010") + N(10, 96), "", "0"},
        {"the DT series: three rounds, a second status changes nothing, the answers by number", Poll(),
         {{kEnq, {F("R1000")}}, {C("DT:1"), {"06"}}, {kEnq, {F("ADT951123")}},
          {kEnq, {F("R2000")}}, {C("DT:2"), {"06"}}, {kEnq, {F("ADT95177")}},
          {kEnq, {F("R1000")}}, {C("DT:3"), {"06"}}, {kEnq, {F("ADT953")}}},
         PROTOCOL_OK,
         Status(10, "1000") + N(14, 95) + N(15, 123) + Text(15, "123") + Status(10, "2000") + N(16, 95) +
             Status(10, "1000") + N(18, 95) + N(19, 0) + Text(19, ""),
         "", "0"},
        {"busy: a new enquiry after the pause", Poll(),
         {{kEnq, {F("B000")}}, {kEnq, {F("R2000")}}, {C("PA"), {"06"}}, {kEnq, {F("B000")}}, {kEnq, {F("APA91")}}},
         PROTOCOL_OK, Status(10, "2000") + N(10, 91), "", "0"},
        {"an answer to another command is refused", Poll(),
         {{kEnq, {F("R2000")}}, {C("PA"), {"06"}}, {kEnq, {F("ACI95")}}}, PROTOCOL_OK, Status(10, "2000"),
         "Received Command Does Not Match. Need Command = PA, Received Command = CI", "0"},
        {"a status that is no 'R' chooses nothing", Poll(), {{kEnq, {F("X2000")}}}, PROTOCOL_NOT_COUNTED, {}, "",
         "0"},
        {"a short text", Poll(), {{kEnq, {F("R")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size : >= 5, Received = 4", "0"},
        {"a wrong BCC", Poll(), {{kEnq, {"02 'R2000' 03 00"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Bcc Code Error. Need Bcc = 53h, Received Bcc = 00h", "0"},
        {"silence is not counted", Poll(), {{kEnq}}, PROTOCOL_NOT_COUNTED, {}, "", "0"},
        {"receive area full", Poll(), {{kEnq, {"02 " + Repeat(0x41, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}, "", "0"},
        {"the first read waits for the interval", Poll(), {}, PROTOCOL_NOT_COUNTED, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(KuR3400, BusyHundredAndOneTimesIsCodeBad) {
    Case c{"101 busy replies", Poll(), {}, PROTOCOL_CODE_BAD, {}, "", "0"};
    for (int i = 0; i <= 100; ++i) c.exchanges.push_back({kEnq, {F("B000")}});
    RunCase(kPlugin, c);
}

// The pause after a busy reply passes between read calls: no call holds the scan step for it.
TEST(KuR3400, BusyPauseHoldsNoScanStep) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Poll());
    DriverUnderTest driver(kPlugin, port, {.optionText = "0"});
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(kEnq), {Hex(F("B000"))});
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);  // the enquiry
    const uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);  // busy
    EXPECT_EQ(plat::TickCount(), before);
    clock->Advance(99);
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    EXPECT_EQ(port.Device().Writes().size(), 1u);
    clock->Advance(1);
    port.Device().Expect(Hex(kEnq), {Hex(F("X000"))});
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);
    EXPECT_TRUE(port.Device().Done());
}

TEST(KuR3400, PollsAtTheOptionsIntervalAndDtGoesOn) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Poll());
    DriverUnderTest driver(kPlugin, port, {.optionText = "1000"});
    ASSERT_TRUE(driver.Bound());
    clock->Advance(999);
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);
    EXPECT_TRUE(port.Device().Writes().empty());
    clock->Advance(1);
    // A cycle cut short after DT:1 leaves the series pending: the next cycle goes on with DT:2.
    port.Device().Expect(Hex(kEnq), {Hex(F("R1000"))});
    port.Device().Expect(Hex(C("DT:1")), {Hex("06")});
    port.Device().Expect(Hex(kEnq), {Hex(F("ADT951"))});
    port.Device().Expect(Hex(kEnq));
    EXPECT_EQ(driver.Read(m, 100).back(), PROTOCOL_NOT_COUNTED);
    clock->Advance(1000);
    port.Device().Expect(Hex(kEnq), {Hex(F("R1000"))});
    port.Device().Expect(Hex(C("DT:2")), {Hex("06")});
    port.Device().Expect(Hex(kEnq), {Hex(F("ADT95"))});
    port.Device().Expect(Hex(kEnq), {Hex(F("R2000"))});
    port.Device().Expect(Hex(C("DT:3")), {Hex("06")});
    port.Device().Expect(Hex(kEnq), {Hex(F("ADT95"))});
    EXPECT_EQ(driver.Read(m, 10).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

// A write's exchange: status, command, ACK, answer. Without read methods the status goes to 0-3.
std::vector<Exchange> Write(const std::string& command, const std::string& answer) {
    return {{kEnq, {F("R0000")}}, {C(command), {"06"}}, {kEnq, {F(answer)}}};
}
const Stores kStatus0 = Status(0, "0000");

TEST(KuR3400, Writes) {
    const std::string digits = "x1x2x3x4x5x6x7x8x9x0x1x2x3x4x5x6x7x8x9";
    const Case cases[] = {
        {"VS: version and its parts", WriteWord(0, 0, 0, "VS", 40), Write("VS", "AVS951234 56"), PROTOCOL_OK,
         kStatus0 + N(40, 95) + N(41, 1234) + N(42, 56) + Text(41, "1234 56")},
        {"ST: eleven flags", WriteWord(0, 0, 0, "ST", 40), Write("ST", "AST9510000000001"), PROTOCOL_OK,
         kStatus0 + N(40, 95) + N(41, 1025) + Text(41, "10000000001")},
        {"MR: nineteen digits", WriteWord(0, 0, 0, "MR", 40), Write("MR", "AMR95" + digits), PROTOCOL_OK,
         kStatus0 + N(40, 95) + Numbers(41, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kWordDwordFloat) +
             Text(41, digits)},
        {"CT: two hexadecimal words", WriteWord(0, 0, 0, "CT", 40), Write("CT", "ACT9512345678"), PROTOCOL_OK,
         kStatus0 + N(40, 95) + N(41, 0x12345678) + Text(41, "12345678")},
        {"RC: four counts", WriteWord(0, 0, 0, "RC", 40), Write("RC", "ARC9501020304"), PROTOCOL_OK,
         kStatus0 + N(40, 95) + Numbers(41, {1, 2, 3, 4}, kWordDwordFloat) + Text(41, "01020304")},
        {"DT: the data whatever the number", WriteWord(0, 0, 0, "DT:1", 40), Write("DT:1", "ADT95242"), PROTOCOL_OK,
         kStatus0 + N(40, 95) + N(41, 42) + Text(41, "42")},
        {"an escape in the text; a short form stores its result only", WriteBit(0, 0, 1, "VS\\x41", 40),
         Write("VSA", "AVS99"), PROTOCOL_OK, kStatus0 + N(40, 99)},
        {"result 25", WriteWord(0, 0, 0, "PA", 40), Write("PA", "APA25"), PROTOCOL_REPLY_REJECTED,
         kStatus0 + N(40, 25), "No Card Inside(Command cannot Executed). Code = 25"},
        {"result 60 is unknown", WriteWord(0, 0, 0, "PA", 40), Write("PA", "APA60"), PROTOCOL_REPLY_REJECTED,
         kStatus0 + N(40, 60), "New(Unknown) Error Code Returned. Code = 60"},
        {"an unknown mnemonic matches an unknown answer", WriteWord(0, 0, 0, "pa", 40), Write("pa", "Azz95"),
         PROTOCOL_OK, kStatus0 + N(40, 95)},
        {"an answer to another command", WriteWord(0, 0, 0, "PA", 40), Write("PA", "ACI95"),
         PROTOCOL_REPLY_REJECTED, kStatus0, "Received Command Does Not Match. Need Command = PA, Received Command = CI"},
        {"an answer too short", WriteWord(0, 0, 0, "PA", 40), Write("PA", "APA9"), PROTOCOL_REPLY_REJECTED, kStatus0,
         "Received Data Size Too Short. Need Size >= 8, Received Size = 07"},
        {"busy before the command", WriteWord(0, 0, 0, "PA", 40),
         {{kEnq, {F("B000")}}, {kEnq, {F("R0000")}}, {C("PA"), {"06"}}, {kEnq, {F("APA95")}}}, PROTOCOL_OK,
         kStatus0 + N(40, 95)},
        {"a text past the send area is refused unsent", WriteWord(0, 0, 0, std::string(257, 'x'), 40), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Command bytes = 257, Limit = 256"},
        {"no ACK", WriteWord(0, 0, 0, "PA", 40), {{kEnq, {F("R0000")}}, {C("PA")}}, PROTOCOL_TIMEOUT, kStatus0},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(KuR3400, CommandFileIsTakenOnce) {
    KitPort port(9);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const fs::path file = ScanFolder::Path() / "comm009.ini";
    WriteScanFile("comm009.ini", "\r\nST\r\nVS\r\n");
    for (const Exchange& e : Write("ST", "AST95")) port.Device().Expect(Hex(e.request), {Hex(e.reply[0].hex)});
    EXPECT_EQ(driver.WriteWord(255, 0, 0, "ignored", 40), PROTOCOL_OK);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(driver.WriteWord(255, 0, 0, "", 40), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(),
              "KU-R3400 Card Reader Command File Does Not Exist. \nFilename = " + PanelScanFile("comm009.ini"));
    WriteScanFile("comm009.ini", "\n\n");
    EXPECT_EQ(driver.WriteWord(255, 0, 0, "", 40), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(),
              "KU-R3400 Card Reader Command Data is Empty. \nFilename = " + PanelScanFile("comm009.ini"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(port.Device().Done());
}

TEST(KuR3400, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"KU-R3400 Card Reader", 7,
                             {"Station,", "Type,", "Start Address,", "buf address,",
                              "read size(KU-R3400 Card Reader(Sindo Computer))"},
                             56, 106, 60, 110});
}

}  // namespace
