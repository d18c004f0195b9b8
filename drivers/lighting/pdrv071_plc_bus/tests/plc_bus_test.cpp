// PLC-BUS controller (pdrv071) through the real plug-in: listening reads and what they store, the
// frame checks, the listen period, every write command with its report awaited, the refusals, and
// the kept WORD memory file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/file_text.h"
#include "drivers/lighting/common/tests/store_lists.h"
#include "drivers/lighting/common/tests/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv071";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// STX, the length, the bytes and the check byte that brings the frame's sum to 0.
std::string Report(const std::string& bytes) {
    const Bytes b = Hex(bytes);
    unsigned sum = 0x02 + b.size();
    for (uint8_t v : b) sum += v;
    char head[8], tail[8];
    std::snprintf(head, sizeof head, "02 %02zX ", b.size());
    std::snprintf(tail, sizeof tail, " %02X", (0x100 - sum % 0x100) % 0x100);
    return head + bytes + tail;
}

Method Read(const char* type, int station = 1, int unit = 0x12) {
    return Method().Station(station).Type(type).Start(unit).Buffer(10);
}

TEST(PlcBus, Reads) {
    const std::string onoff = Report("01 12 22 64 00 00");
    const Case cases[] = {
        {.name = "a reported ON/OFF frame stores its two data bytes",
         .call = Read("ONOFF"),
         .exchanges = {{"", {onoff}}},
         .stores = WDFD(10, {100, 0}),
         .results = {1},
         .noErrorText = true,
         .lineEnds = "R"},
        {"noise before STX, the frame in pieces; DIM by its low five bits", Read("dim"),
         {{"", {"00 55 " + Report("01 12 64 02 01").substr(0, 8), Report("01 12 64 02 01").substr(8)}}}, PROTOCOL_OK,
         WDFD(10, {2, 1})},
        {"BRIGHT", Read("BRIGHT", 1, 0x112), {{"", {Report("01 12 25 07 08")}}}, PROTOCOL_OK, WDFD(10, {7, 8})},
        {"a method of another kind stores nothing", Read("DIM"), {{"", {onoff}}}, PROTOCOL_OK, {}},
        {"a frame of another unit stores nothing", Read("ONOFF", 1, 0x13), {{"", {onoff}}}, PROTOCOL_OK, {}},
        {"a user command is not stored", Read("USER.01"), {{"", {Report("01 12 21 07 08")}}}, PROTOCOL_OK, {}},
        {"a frame too short for its data bytes stores nothing", Read("ONOFF"), {{"", {Report("01 12 22 64")}}},
         PROTOCOL_OK, {}},
        {"check byte", Read("ONOFF"), {{"", {"02 06 01 12 22 64 00 00 00"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Check Sum Error. Recv Sum = 00h, Need Sum = 5Fh"},
        {"nothing heard is not counted", Read("ONOFF"), {}, PROTOCOL_NOT_COUNTED, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PlcBus, Writes) {
    const Case cases[] = {
        {.name = "ON: station 1, unit 12h; the interface reports it back",
         .call = WriteWord(1, 0x12, 1, "ONOFF"),
         .exchanges = {{"02 05 01 12 22 00 00 03", {Report("01 12 22 00 00 00")}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"OFF with Extra2 1 by a bit write", WriteBit(1, 0x12, 0, "onoff", 1),
         {{"02 05 01 12 63 00 00 03", {Report("01 12 63 00 00")}}}, PROTOCOL_OK, {}},
        {"65536 is 0 in 16 bits: OFF", WriteWord(1, 0x12, 65536, "ONOFF"),
         {{"02 05 01 12 23 00 00 03", {Report("01 12 23 00 00")}}}, PROTOCOL_OK, {}},
        {"DIM 0102h: data 02h 01h; user code and unit are the low bytes of station and address",
         WriteWord(0x101, 0x105, 0x0102, "DIM"),
         {{"02 05 01 05 24 02 01 03", {Report("01 05 24 02 01")}}}, PROTOCOL_OK, {}},
        {"BRIGHT; reports of other commands are passed over", WriteWord(3, 4, 9, "BRIGHT"),
         {{"02 05 03 04 25 09 00 03",
           {Report("03 05 25 09 00") + Report("03 04 24 09 00"), Report("02 04 25 09 00"), Report("03 04 45 09 00")}}},
         PROTOCOL_OK, {}},
        {"USER.1F", WriteWord(1, 2, 0, "USER.1F"), {{"02 05 01 02 3F 00 00 03", {Report("01 02 3F 00 00")}}},
         PROTOCOL_OK, {}},
        {"no report", WriteWord(1, 2, 1, "ONOFF"), {{"02 05 01 02 22 00 00 03"}}, PROTOCOL_TIMEOUT, {}},
        {"a report with a bad check byte", WriteWord(1, 2, 1, "ONOFF"), {{"02 05 01 02 22 00 00 03", {"02 02 01 02 00"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Check Sum Error. Recv Sum = 00h, Need Sum = F9h"},
        {"USER.20", WriteWord(1, 2, 0, "USER.20"), {}, PROTOCOL_REPLY_REJECTED, {},
         "User Defined Command No. Input Command. Command = USER.xx, xx = 00h ~ 1Fh"},
        {"USER. without digits", WriteWord(1, 2, 0, "USER."), {}, PROTOCOL_REPLY_REJECTED, {},
         "User Defined Command No. Input Command. Command = USER.xx, xx = 00h ~ 1Fh"},
        {"DIM NaN has no data bytes: refused unsent", WriteWord(1, 2, std::nan(""), "DIM"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"no command", WriteWord(1, 2, 0, "FADE"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command. Command = ONOFF, DIM, BRIGHT, USER.xx"},
        {"block writes", WriteBlock(1, 2, Hex("01 02"), 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A report of another command starts the write's wait again with a full time-out; reports that
// keep coming end it within four time-outs.
TEST(PlcBus, AReportOfAnotherCommandRestartsTheWrite) {
    const std::string other = Report("03 05 25 09 00");
    const StrayStream strays = HalfTimeoutStrays(other);
    const Case cases[] = {
        {"the report 2 s after another", WriteWord(1, 0x12, 1, "ONOFF"),
         {{"02 05 01 12 22 00 00 03", {After(2500, other), After(4500, Report("01 12 22 00 00 00"))}}}, PROTOCOL_OK,
         {}},
        {.name = "reports of another command every 1.5 s",
         .call = WriteWord(1, 0x12, 1, "ONOFF"),
         .exchanges = {{"02 05 01 12 22 00 00 03", strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PlcBus, ListensOncePerPeriod) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Read("ONOFF"));
    DriverUnderTest driver(kPlugin, port, {.optionText = "0,3000"});
    ASSERT_TRUE(driver.Bound());
    port.Device().Feed(Hex(Report("01 12 22 01 00 00")));
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_OK);
    port.Device().Feed(Hex(Report("01 12 22 02 00 00")));
    clock->Advance(1000);
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);  // at once: the frame waits in the device
    EXPECT_EQ(port.Word(10), 1);
    clock->Advance(2000);
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 2);
}

const std::string kHeader = "PLC-BUS CONT WORD Memory Save ";

TEST(PlcBus, KeepsWordMemoryAcrossRestarts) {
    const std::filesystem::path file = ScanFolder::Path() / "saveWordMem.043";
    WriteScanFile("saveWordMem.043", kHeader + std::string("\x01\x02\x00\x00\x05\x00\x07", 7));
    {
        KitPort port(43, PortSizes{.words = 10});
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(port.Word(0), 0x0201);
        EXPECT_EQ(port.Word(2), 5);
        EXPECT_EQ(port.Word(3), 0);  // half a value is not read
        EXPECT_TRUE(port.Written(DATA_TYPE_WORD, 0));
        port.Preload({DATA_TYPE_WORD, 4, 0xABCD});
    }
    EXPECT_EQ(ReadWholeFile(file), kHeader + std::string("\x01\x02\x00\x00\x05\x00\x00\x00\xCD\xAB", 10));
    {
        KitPort port(43, PortSizes{.words = 10});
        DriverUnderTest driver(kPlugin, port, {.optionText = "0"});  // not kept: neither read nor written
        EXPECT_EQ(port.Word(4), 0);
        port.Preload({DATA_TYPE_WORD, 1, 1});
    }
    EXPECT_EQ(ReadWholeFile(file).size(), 40u);
    WriteScanFile("saveWordMem.043", "PLC-BUS CONT WORD Memory Save!\x01\x02");
    {
        KitPort port(43, PortSizes{.words = 10});
        DriverUnderTest driver(kPlugin, port);  // another header: passed over, nothing to save
        EXPECT_EQ(port.Word(0), 0);
    }
    EXPECT_EQ(ReadWholeFile(file).size(), 32u);
}

TEST(PlcBus, Title) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "PLC-BUS Controller");
    EXPECT_EQ(driver.MinorVersion(), 8);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(PLC-BUS Controller)");
}

}  // namespace
