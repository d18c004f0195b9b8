// WME-100 card writer/reader (pdrv097): the read-card poll and the card frames, the frame checks
// in their order, the controller's commands, data writes with their echo, and the command file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;
namespace fs = std::filesystem;

const char* kPlugin = "pdrv097";

const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// A data frame: STX, the data, ETX, '0' + (XOR of the data and the ETX) mod 16, CR.
std::string D(const std::string& data) {
    unsigned x = 0x03;
    for (unsigned char c : data) x ^= c;
    char tail[16];
    std::snprintf(tail, sizeof tail, " 03 %02X 0D", '0' + x % 16);
    return "02 '" + data + "'" + tail;
}

Stores N(int32_t cell, double value) { return Number(cell, value, kWordDwordFloat); }

const std::string kReadCard = "'/RD1/'", kAck = "06 0D", kNak = "15 0D";
Method Reader() { return Method().Buffer(10); }

TEST(Wme100, Reads) {
    const Case cases[] = {
        {.name = "a card's data as number and text",
         .call = Reader(),
         .exchanges = {{kReadCard, {D("567=8")}}},
         .result = PROTOCOL_OK,
         .stores = N(10, 1) + N(11, 567) + Text(11, "567=8"),
         .lineEnds = "SR"},
        {"an acknowledgement before the card; noise dropped", Reader(), {{kReadCard, {kAck + " 41 " + D("42")}}},
         PROTOCOL_OK, N(10, 1) + N(11, 42) + Text(11, "42")},
        {"nothing yet", Reader(), {{kReadCard}}, PROTOCOL_NOT_COUNTED},
        {"the controller's error", Reader(), {{kReadCard, {"'/ER2' 0D"}}}, PROTOCOL_DRIVER_ERROR, N(10, 0),
         "Received Error from WME-100 Controller. Error Code = 2"},
        {"NAK", Reader(), {{kReadCard, {kNak}}}, PROTOCOL_DRIVER_ERROR, {}, "NAK Data Received from WME-100 Controller."},
        {"too short", Reader(), {{kReadCard, {"'/E' 0D"}}}, PROTOCOL_DRIVER_ERROR, N(10, 0),
         "Received Data Size is Too Short. Need Size >= 4, Received Size = 3"},
        {"no STX", Reader(), {{kReadCard, {"'/AB1' 0D"}}}, PROTOCOL_DRIVER_ERROR, N(10, 0),
         "Received Start Code Error. Need Code = STX(02h), Received Code = 2Fh"},
        {"no ETX", Reader(), {{kReadCard, {"02 '12' 04 33 0D"}}}, PROTOCOL_DRIVER_ERROR, N(10, 0),
         "Received End Code Error. Need Code = ETX(03h), Received Code = 04h"},
        {"a wrong LRC", Reader(), {{kReadCard, {"02 '12' 03 31 0D"}}}, PROTOCOL_DRIVER_ERROR, N(10, 0),
         "Received LRC Code Error. Need LRC = 30h, Received LRC = 31h"},
        {"receive area full", Reader(), {{kReadCard, {"02 " + Repeat(0x41, 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
        {"an interval of 0 never asks", Reader(), {}, PROTOCOL_NOT_COUNTED, {}, "", "0"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Wme100, PollsAtTheIntervalAndAtOnceAfterAFrame) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Reader());
    DriverUnderTest driver(kPlugin, port, {.optionText = "200"});  // above 100: 5 seconds
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(kReadCard), {Hex(kNak)});
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_DRIVER_ERROR);
    clock->Advance(4999);
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);
    // The NAK is forgotten: the card frame after it is taken whole.
    port.Device().Feed(Hex(D("77")));
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_OK);
    EXPECT_EQ(port.String(11), "77");
    port.Device().Expect(Hex(kReadCard));  // at once after a frame
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);
    clock->Advance(4999);
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);
    port.Device().Expect(Hex(kReadCard));
    clock->Advance(1);
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);
    EXPECT_TRUE(port.Device().Done());
    EXPECT_TRUE(port.Device().Faults().empty());
}

TEST(Wme100, Writes) {
    const Case cases[] = {
        {"read card", WriteWord(0, 1, 0, "", 40), {{kReadCard, {kAck}}}, PROTOCOL_OK, N(40, 1)},
        {"clear, answered by a frame", WriteWord(0, 2, 0, "", 40), {{"'/CL0/'", {D("0")}}}, PROTOCOL_OK, N(40, 1)},
        {"LED 3", WriteWord(0, 3, 3, "", 40), {{"'/LD3/'", {kAck}}}, PROTOCOL_OK, N(40, 1)},
        {"LED 18 is 2", WriteWord(0, 3, 18, "", 40), {{"'/LD2/'", {kAck}}}, PROTOCOL_OK, N(40, 1)},
        {"the address's low 8 bits select", WriteBit(0, 0x103, 1, "", 40), {{"'/LD1/'", {kAck}}}, PROTOCOL_OK,
         N(40, 1)},
        {"LED 12 is '0' + 12", WriteWord(0, 3, 12, "", 40), {{"'/LD</'", {kAck}}}, PROTOCOL_OK, N(40, 1)},
        {"buzzer", WriteWord(0, 4, 18, "", 40), {{"'/BZ2/'", {kAck}}}, PROTOCOL_OK, N(40, 1)},
        // A value that is no number has no character: refused unsent, the cell untouched.
        {"LED with NaN is refused unsent", WriteWord(0, 3, std::nan(""), "", 40), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"buzzer with infinity is refused unsent", WriteWord(0, 0x104, HUGE_VAL, "", 40), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"data write with its echo", WriteWord(0, 9, 0, "AB=12", 40),
         {{"'/WR1/'", {kAck}}, {D("AB=12"), {D("AB=12")}}}, PROTOCOL_OK, N(40, 1)},
        {"an echo that differs", WriteWord(0, 9, 0, "AB=12", 40), {{"'/WR1/'", {kAck}}, {D("AB=12"), {D("AB=13")}}},
         PROTOCOL_DRIVER_ERROR, N(40, 0), "Write Card Error. Check WME-100 Controller."},
        {"an echo longer than the frame", WriteWord(0, 9, 0, "AB", 40), {{"'/WR1/'", {kAck}}, {D("AB"), {D("AB1")}}},
         PROTOCOL_DRIVER_ERROR, N(40, 0), "Write Card Error. Check WME-100 Controller."},
        {"NAK", WriteWord(0, 9, 0, "AB", 40), {{"'/WR1/'", {kNak}}}, PROTOCOL_DRIVER_ERROR, N(40, 0),
         "NAK Data Received from WME-100 Controller."},
        {"data with a '-' is refused unsent", WriteWord(0, 9, 0, "AB-1", 40), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Data Input Error. Write Data = 0 ~ 9, =, A ~ Z"},
        {"no data", WriteWord(0, 9, 0, "", 40), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Data is Empty. Please Input Write Data.(0 ~ 9, =, A ~ Z)"},
        {"data past the send area are refused unsent", WriteWord(0, 9, 0, std::string(257, 'A'), 40), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Write data = 257, Limit = 256"},
        {"silence", WriteWord(0, 1, 0, "", 40), {{kReadCard}}, PROTOCOL_TIMEOUT, N(40, 0)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Wme100, CommandFileLineIsWritten) {
    KitPort port(21);
    DriverUnderTest driver(kPlugin, port, {.optionText = "0"});
    ASSERT_TRUE(driver.Bound());
    const fs::path file = ScanFolder::Path() / "comm021.ini";
    const std::string name = PanelScanFile("comm021.ini");
    WriteScanFile("comm021.ini", "CARD=7\r\nNEXT\r\n");
    port.Device().Expect(Hex("'/WR1/'"), {Hex(kAck)});
    port.Device().Expect(Hex(D("CARD=7")), {Hex(D("CARD=7"))});
    EXPECT_EQ(driver.WriteWord(0, 153, 0, "IGNORED-", 40), PROTOCOL_OK);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(driver.WriteWord(0, 153, 0, "", 40), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "WME-100 Card Write Command File Does Not Exist. \nFilename = " + name);
    WriteScanFile("comm021.ini", "\r\nCARD\r\n");
    EXPECT_EQ(driver.WriteWord(0, 153, 0, "", 40), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "WME-100 Card Write Command Data is Empty. \nFilename = " + name);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(port.Device().Done());
}

TEST(Wme100, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"WME-100", 7,
                             {"station,", "Command,", "read address,", "buf address,",
                              "read size(ZBus-LCMS, Planet System)"},
                             56, 106, 60, 114});
}

}  // namespace
