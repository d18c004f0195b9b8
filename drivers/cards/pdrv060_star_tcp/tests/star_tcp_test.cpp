// Star Micronics TCP card reader/printer (pdrv060): the poll cycle of status and card-data
// requests, replies stored by their own command byte, refusals, and the command writes with
// escapes and the command file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/cards/common/tests/strays.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;
namespace fs = std::filesystem;

const char* kPlugin = "pdrv060";

const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// STX, body, ETX and the XOR of the body and the ETX.
std::string F(const std::string& body) { return WithXor("02 " + body + " 03", 1); }

Stores N(int32_t cell, double value) { return Number(cell, value, kWordDwordFloat); }

const std::string kStatus = "02 59 03 5A";
// Reads poll at once with an interval of 0.
Method Poll() { return Method().Buffer(10); }

TEST(StarTcp, PollCycle) {
    const Case cases[] = {
        {.name = "no card reported: track 2 asked for, not awaited",
         .call = Poll(),
         .exchanges = {{kStatus, {F("59 20 '000000'")}}, {"02 22 03 21"}},
         .result = PROTOCOL_NOT_COUNTED,
         .stores = N(16, 0x20) + N(17, 0) + N(18, 0) + Text(17, "000000"),
         .option = "0",
         .noErrorText = true,
         .lineEnds = "SRS"},
        {"tracks 1 and 3 too with the option's second field", Poll(),
         {{kStatus, {F("59 20 '00A05F'")}}, {"02 21 03 22"}, {"02 22 03 21"}, {"02 23 03 20"}}, PROTOCOL_NOT_COUNTED,
         N(16, 0x20) + N(17, 0xA0) + N(18, 0x5F) + Text(17, "00A05F"), "", "0,1"},
        {"a '1' among the first four characters asks for nothing", Poll(), {{kStatus, {F("59 20 '0100'")}}},
         PROTOCOL_NOT_COUNTED, N(16, 0x20) + N(17, 0x100) + N(18, 0) + Text(17, "0100"), "", "0"},
        // The ACK before it ends a received line of its own.
        {.name = "a track reply left in the input is taken by the next cycle",
         .call = Poll(),
         .exchanges = {{kStatus, {"06 " + F("22 20 ' 12.5'")}}},
         .result = PROTOCOL_NOT_COUNTED,
         .stores = N(12, 0x20) + N(13, 12.5) + Text(13, " 12.5"),
         .option = "0",
         .lineEnds = "SRR"},
        {"bytes before STX dropped; a 03h third byte is data", Poll(), {{kStatus, {"41 " + F("23 03 '7'")}}},
         PROTOCOL_NOT_COUNTED, N(14, 3), "Received Status Value Error. Need Status = 20h, Received = 03h", "0"},
        {"BCC", Poll(), {{kStatus, {"02 21 20 '1' 03 00"}}}, PROTOCOL_NOT_COUNTED, {},
         "Received Bcc Code Error. Need Bcc = 33h, Received Bcc = 00h", "0"},
        {"NAK", Poll(), {{kStatus, {"15"}}}, PROTOCOL_REPLY_REJECTED, {},
         "NAK(Resend Request) Code Returned. Code = 15h", "0"},
        {"silence is not counted", Poll(), {{kStatus}}, PROTOCOL_NOT_COUNTED, {}, "", "0"},
        {"receive area full", Poll(), {{kStatus, {"02 " + Repeat(0x41, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}, "", "0"},
        {"the first read waits for the interval", Poll(), {}, PROTOCOL_NOT_COUNTED, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(StarTcp, PollsAtTheOptionsInterval) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.SetOption("1000");
    int m = port.AddMethod(Poll());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    clock->Advance(999);
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);
    EXPECT_TRUE(port.Device().Writes().empty());
    clock->Advance(1);
    port.Device().Expect(Hex(kStatus), {Hex(F("59 20 '1'"))});
    EXPECT_EQ(driver.Read(m, 10).back(), PROTOCOL_NOT_COUNTED);
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);  // the interval runs from the request
    EXPECT_TRUE(port.Device().Faults().empty());
}

TEST(StarTcp, Writes) {
    const Case cases[] = {
        {"command 31h with the text 12 sends the digit 2", WriteWord(0, 0x31, 0, "12", 40), {{F("31 32"), {F("31 20")}}},
         PROTOCOL_OK, N(40, 0x20)},
        {"the text 7 sends 7; the value is not sent", WriteBit(0, 0x31, 1, "7", 40), {{"02 31 37 03 05", {F("31 20")}}},
         PROTOCOL_OK, N(40, 0x20)},
        {"command A with escapes", WriteWord(0, 0x41, 0, "A\\x41\\n", 40), {{F("41 41 41 0A"), {F("41 20")}}},
         PROTOCOL_OK, N(40, 0x20)},
        {"a single backslash ends the text", WriteWord(0, 0x41, 0, "A\\tB\\", 40), {{F("41 41 09 42"), {F("41 20")}}},
         PROTOCOL_OK, N(40, 0x20)},
        {"a command without parameter", WriteWord(0, 0x21, 0, "99", 40), {{F("21"), {F("21 20 '-3'")}}}, PROTOCOL_OK,
         N(40, 0x20) + N(41, -3) + Text(41, "-3")},
        {"the status request's reply without read methods", WriteWord(0, 0x59, 0, "", 40),
         {{kStatus, {F("59 20 '1234AB'")}}}, PROTOCOL_OK, N(40, 0x20) + N(41, 0x1234) + N(42, 0xAB) + Text(41, "1234AB")},
        {"a reply to another command is stored and skipped", WriteWord(0, 0x58, 0, "", 40),
         {{F("58"), {F("21 20 '5'"), F("58 20 'V1.0'")}}}, PROTOCOL_OK,
         N(40, 0x20) + Text(41, "5") + N(40, 0x20) + Text(41, "V1.0")},
        {"a status other than 20h", WriteWord(0, 0x31, 0, "1", 40), {{F("31 31"), {F("31 22")}}},
         PROTOCOL_REPLY_REJECTED, N(40, 0x22), "'No Taget Card' Status Value Returned. Code = 22h"},
        {"an unknown status", WriteWord(0, 0x31, 0, "1", 40), {{F("31 31"), {F("31 60")}}}, PROTOCOL_REPLY_REJECTED,
         N(40, 0x60), "New(Unknown) Status Value Returned. Code = 60h"},
        {"DLE refuses; its value is stored", WriteWord(0, 0x31, 0, "1", 40), {{F("31 31"), {"10"}}},
         PROTOCOL_REPLY_REJECTED, N(40, 0x10), "DLE(Reject) Code Returned. Code = 10h"},
        {"a text past the send area is refused unsent", WriteWord(0, 0x41, 0, std::string(257, 'x'), 40), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Command bytes = 258, Limit = 257"},
        {"silence", WriteWord(0, 0x31, 0, "1", 40), {{F("31 31")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply to another command is stored and skipped, and the write's wait starts again (time-out
// 3 s): its own reply 2 s after it is taken; such replies every half time-out end the write with
// the time-out after four time-outs.
TEST(StarTcp, RepliesToOtherCommandsRestartTheWait) {
    const std::string other = F("21 20 '5'");
    Stores skipped;
    for (int i = 0; i < StraysBefore(1500, 30000, 12000); ++i) skipped = skipped + N(40, 0x20) + Text(41, "5");
    const Case cases[] = {
        {"its reply 2 s after another command's", WriteWord(0, 0x58, 0, "", 40),
         {{F("58"), {After(2500, other), After(4500, F("58 20 'V1.0'"))}}}, PROTOCOL_OK,
         N(40, 0x20) + Text(41, "5") + N(40, 0x20) + Text(41, "V1.0")},
        {.name = "replies to another command every half time-out",
         .call = WriteWord(0, 0x58, 0, "", 40),
         .exchanges = {{F("58"), StraysEvery(other, 1500, 30000)}},
         .result = PROTOCOL_TIMEOUT,
         .stores = skipped,
         .unread = StrayBytesAfter(other, 1500, 30000, 12000)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(StarTcp, CommandFileIsTakenOnce) {
    KitPort port(7);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const fs::path file = ScanFolder::Path() / "comm007.ini";
    WriteScanFile("comm007.ini", "\r\n'AB\\x43\r\nsecond line\r\n");
    // The line carries its own command byte (27h); the write's address names it for the reply.
    port.Device().Expect(Hex(F("27 41 42 43")), {Hex(F("27 20"))});
    EXPECT_EQ(driver.WriteWord(255, 0x27, 0, "ignored", 40), PROTOCOL_OK);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(driver.WriteWord(255, 0, 0, "", 40), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(),
              "TCP Series Command File Does Not Exist. \nFilename = " + PanelScanFile("comm007.ini"));
    WriteScanFile("comm007.ini", "\n\n");
    EXPECT_EQ(driver.WriteWord(255, 0, 0, "", 40), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(),
              "TCP Series Command Data is Empty. \nFilename = " + PanelScanFile("comm007.ini"));
    EXPECT_FALSE(fs::exists(file));
}

TEST(StarTcp, IsAGeneration7DriverWithItsColumns) {
    ExpectListLook(kPlugin, {"StarMicronics TCP Series Card Reader", 7,
                             {"Station,", "Type,", "Start Address,", "buf address,",
                              "read size(StarMicronics TCP Series Card Reader)"},
                             56, 106, 60, 110});
}

}  // namespace
