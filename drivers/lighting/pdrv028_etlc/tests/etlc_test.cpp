// ETLC lighting controller (pdrv028) through the real plug-in: LIVE, RELAY and DIMM requests with
// their device codes, the header hunt and frame checks, frames that answer another exchange
// stored where they belong, the listen steps between requests and the round robin over enabled
// read methods, the writes with their range checks, and the kept WORD memory file.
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

const char* kPlugin = "pdrv028";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// "ELC", the frame code, the length byte, the data and the check byte (data sum + 80h + check = 0).
std::string Elc(uint8_t code, const std::string& data) {
    const Bytes d = Hex(data);
    unsigned sum = 0x80;
    for (uint8_t b : d) sum += b;
    char head[24], tail[8];
    std::snprintf(head, sizeof head, "45 4C 43 %02X %02X ", code, static_cast<unsigned>(d.size() + 1));
    std::snprintf(tail, sizeof tail, " %02X", (0x100 - sum % 0x100) % 0x100);
    return head + data + tail;
}

Method Read(const char* type, int station, int start, int buffer = 10, uint32_t group = 0) {
    Method m = Method().Station(station).Type(type).Start(start).Buffer(buffer);
    m.m.extraParam[0] = group;
    return m;
}

const std::string kSixteen = "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10";
const std::string kDimmRequest = Elc(0x40, "1E 04 06 01 D5 12");     // SCU 1, point 6, group 2
const std::string kDimmReply = Elc(0x40, "1E 04 06 01 E8 02 " + kSixteen);
const std::vector<StoreExpect> kDimmStores = WDFD(10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

TEST(Etlc, Reads) {
    const std::string relay = Elc(0x40, "15 04 05 01 25 01");
    const Case cases[] = {
        {.name = "LIVE",
         .call = Read("LIVE", 0, 0),
         .exchanges = {{"45 4C 43 46 01 80", {Elc(0x46, "00 07")}}},
         .stores = WDFD(10, {7}),
         .results = {2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"RELAY of SCU 1, point 5, in two pieces", Read("RELAY", 1, 5),
         {{Elc(0x40, "15 04 05 01 14 11"), {relay.substr(0, 14), relay.substr(14)}}}, PROTOCOL_OK, WDFD(10, {1})},
        {"a LIVE read carries no SCU", Read("LIVE", 65, 0), {{"45 4C 43 46 01 80", {Elc(0x46, "00 07")}}},
         PROTOCOL_OK, WDFD(10, {7})},
        {"SCU and point taken modulo 64 and 1024; device code 7", Read("relay.7", 65, 1029),
         {{Elc(0x40, "14 04 05 01 14 11"), {Elc(0x40, "14 04 05 01 25 00")}}}, PROTOCOL_OK, WDFD(10, {0})},
        {"DIMM: device code 3 is 0Bh, the group from the sixth field", Read("DIMM.3", 1, 6, 10, 2),
         {{Elc(0x40, "0B 04 06 01 D5 12"), {kDimmReply}}}, PROTOCOL_OK, kDimmStores},
        {"DIMM: device code 12 falls back to 1Eh, group 0 is 1", Read("dimm.12", 1, 6),
         {{Elc(0x40, "1E 04 06 01 D5 11"), {Elc(0x40, "1E 04 06 01 E8 01 " + kSixteen)}}}, PROTOCOL_OK, kDimmStores},
        {"a DIMM frame shorter than 28 bytes stores nothing", Read("DIMM", 1, 6, 10, 2),
         {{kDimmRequest, {Elc(0x40, "1E 04 06 01 E8 02 01 02")}}}, PROTOCOL_OK, {}},
        {"noise and broken headers before ELC are dropped", Read("RELAY", 1, 5),
         {{Elc(0x40, "15 04 05 01 14 11"), {"00 45 45 4C 45 4C 58 4C 43 " + relay}}}, PROTOCOL_OK, WDFD(10, {1})},
        {"a RELAY frame of another point does not answer", Read("RELAY", 1, 5),
         {{Elc(0x40, "15 04 05 01 14 11"), {Elc(0x40, "15 04 06 01 25 01"), relay}}}, PROTOCOL_OK, WDFD(10, {1})},
        // A frame of the same group for another SCU, then a LIVE frame while that group is the last
        // one heard: neither is the DIMM answer.
        {"a DIMM read takes only a DIMM frame of its point and group", Read("DIMM", 1, 6, 10, 2),
         {{kDimmRequest, {Elc(0x40, "1E 08 06 01 E8 02 " + kSixteen), Elc(0x46, "00 07"), kDimmReply}}}, PROTOCOL_OK,
         kDimmStores},
        {"check byte", Read("RELAY", 1, 5), {{Elc(0x40, "15 04 05 01 14 11"), {"45 4C 43 40 07 15 04 05 01 25 01 00"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received bcc code Error. Need bcc = 3B, Received bcc = 00"},
        {"a RELAY frame too short for its value is no answer", Read("RELAY", 1, 5),
         {{Elc(0x40, "15 04 05 01 14 11"), {Elc(0x40, "15 04 05 01 25")}}}, PROTOCOL_TIMEOUT, {}},
        {"silence", Read("LIVE", 0, 0), {{"45 4C 43 46 01 80"}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame that answers another exchange starts the wait for the answer afresh, in reads and in
// RELAY writes; frames that keep coming end the wait within four time-outs.
TEST(Etlc, AFramePassedOverRestartsTheWait) {
    const std::string relayRequest = Elc(0x40, "15 04 05 01 14 11");
    const std::string relayAnswer = Elc(0x40, "15 04 05 01 25 01");
    const std::string writeRequest = Elc(0x40, "15 04 05 01 07 01 11 12 13 14");
    const std::string otherPoint = Elc(0x40, "15 04 06 01 25 01");
    const StrayStream live = HalfTimeoutStrays(Elc(0x46, "00 07"));
    const Case cases[] = {
        {"read: the answer 2 s after another point's frame", Read("RELAY", 1, 5),
         {{relayRequest, {After(2500, otherPoint), After(4500, relayAnswer)}}}, PROTOCOL_OK, WDFD(10, {1})},
        {.name = "read: LIVE frames every 1.5 s",
         .call = Read("RELAY", 1, 5),
         .exchanges = {{relayRequest, live.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = live.BytesAfter(kWholeWaitBoundMs)},
        {"RELAY write: the answer 2 s after another point's frame", WriteWord(1, 5, 1, "RELAY"),
         {{writeRequest, {After(2500, otherPoint), After(4500, relayAnswer)}}}, PROTOCOL_OK, {}},
        {.name = "RELAY write: LIVE frames every 1.5 s",
         .call = WriteWord(1, 5, 1, "RELAY"),
         .exchanges = {{writeRequest, live.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = live.BytesAfter(kWholeWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Etlc, Writes) {
    const std::string relayAnswer = Elc(0x40, "15 04 05 01 25 01");
    const Case cases[] = {
        {.name = "RELAY on: SCU 1, address 0005h, sub address 0 goes out as 1",
         .call = WriteWord(1, 0x0005, 1, "RELAY"),
         .exchanges = {{Elc(0x40, "15 04 05 01 07 01 11 12 13 14"), {relayAnswer}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"RELAY by a bit write, device code 3, sub address 5; other frames passed over", WriteBit(1, 0x12, 0, "RELAY.3", 5),
         {{Elc(0x40, "0B 04 0C 06 07 00 11 12 13 14"),
           {Elc(0x46, "00 07") + relayAnswer, Elc(0x40, "0B 04 0C 01 25 00")}}},
         PROTOCOL_OK, {}},
        {"RELAY without an answer", WriteWord(1, 5, 1, "RELAY"), {{Elc(0x40, "15 04 05 01 07 01 11 12 13 14")}},
         PROTOCOL_TIMEOUT, {}},
        {"GROUP returns at once", WriteWord(2, 0x1023, 1, "group"), {{Elc(0x40, "15 0B FF 01 07 01 11 12 13 14")}},
         PROTOCOL_OK, {}},
        {"DIMM: dimmer address from Extra2, the value's low byte", WriteWord(1, 5, 306.7, "DIMM", 64),
         {{Elc(0x40, "1E 04 05 40 D0 32")}}, PROTOCOL_OK, {}},
        {"an unknown command", WriteWord(1, 5, 1, "FADE"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = RELAY, GROUP."},
        {"RELAY sub address 6", WriteWord(1, 5, 1, "RELAY", 6), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing Sub Address Range Error. Address Range(Extra2) = 0 ~ 5."},
        {"DIMM NaN has no level byte: refused unsent", WriteWord(1, 5, std::nan(""), "DIMM", 64), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"DIMM dimmer address 0", WriteWord(1, 5, 1, "DIMM", 0), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing Dimmer Address Range Error. Address Range(Extra2) = 1 ~ 64."},
        {"DIMM dimmer address 65", WriteWord(1, 5, 1, "DIMM", 65), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing Dimmer Address Range Error. Address Range(Extra2) = 1 ~ 64."},
        {"SCU 64", WriteWord(64, 5, 1, "GROUP"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing Scu Number Range Error. Scu Range(Station) = 0 ~ 63."},
        {"SCU 65537 is not cut to SCU 1", WriteWord(0x10001, 5, 1, "GROUP"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing Scu Number Range Error. Scu Range(Station) = 0 ~ 63."},
        {"address 1024", WriteWord(1, 0x1024, 1, "GROUP"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing Device Address Range Error. Device Range(Address) = 0 ~ 1023."},
        {"address 10005 is not point 5", WriteWord(1, 0x10005, 1, "GROUP"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing Device Address Range Error. Device Range(Address) = 0 ~ 1023."},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 1, "GROUP"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write address 001Ah is not a decimal address"},
        {"block writes", WriteBlock(1, 5, Hex("01 02"), 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=4(ushort))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Requests go to the enabled methods in turn once a period; between them a read listens and
// stores what the controller reports, also into disabled methods.
TEST(Etlc, ListensBetweenRequests) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Read("RELAY", 1, 5, 10));
    Method disabled = Read("RELAY", 2, 7, 20);
    disabled.m.enabled = 0;
    port.AddMethod(disabled);
    port.AddMethod(Read("DIMM", 1, 6, 30, 2));
    DriverUnderTest driver(kPlugin, port, {.optionText = "60001"});  // past 60000: the 3000 ms period
    ASSERT_TRUE(driver.Bound());
    ScriptedDevice& device = port.Device();

    device.Expect(Hex(Elc(0x40, "15 04 05 01 14 11")), std::vector<Bytes>{Hex(Elc(0x40, "15 04 05 01 25 01"))});
    EXPECT_EQ(driver.Read(2), (std::vector<int32_t>{2, 1}));  // the host's index is not used
    EXPECT_EQ(port.Word(10), 1);

    // A listen step ends once a frame's length byte is in: each frame takes two steps, and ends
    // the received line once.
    auto recvLineEnds = [&port] {
        int n = 0;
        for (const CodeEvent& e : port.Code()) n += e.kind == CodeEvent::RecvLineEnd;
        return n;
    };
    const int lineEndsBefore = recvLineEnds();
    clock->Advance(1000);
    device.Feed(Hex(Elc(0x40, "15 08 07 01 25 01") + Elc(0x40, "1E 04 06 01 E8 02 " + kSixteen) + "45 4C"));
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);
    EXPECT_FALSE(port.Written(DATA_TYPE_DWORD, 20));
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);
    EXPECT_EQ(port.Word(20), 1);
    EXPECT_FALSE(port.Written(DATA_TYPE_DWORD, 30));
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);
    EXPECT_EQ(port.Word(30), 1);
    EXPECT_EQ(port.Word(45), 16);
    EXPECT_EQ(recvLineEnds() - lineEndsBefore, 2);

    // The frame begun while listening is finished during the next request's wait.
    clock->Advance(1899);  // the request's own step took 100 ms
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);
    clock->Advance(1);
    device.Expect(Hex(kDimmRequest), std::vector<Bytes>{Hex(Elc(0x40, "15 04 05 01 25 00").substr(6))});
    device.AddReply({Hex(kDimmReply), 0});
    EXPECT_EQ(driver.Read(0), (std::vector<int32_t>{2, 2, 1}));
    EXPECT_EQ(port.Word(10), 0);
    EXPECT_EQ(port.Word(30), 1);
    EXPECT_TRUE(device.Done()) << ::testing::PrintToString(device.Leftovers());
}

TEST(Etlc, PeriodZeroMakesEveryReadARequest) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Read("LIVE", 0, 0));
    DriverUnderTest driver(kPlugin, port, {.optionText = "0"});
    ASSERT_TRUE(driver.Bound());
    for (int i = 0; i < 2; ++i) {
        port.Device().Expect(Hex("45 4C 43 46 01 80"), std::vector<Bytes>{Hex(Elc(0x46, "00 07"))});
        EXPECT_EQ(driver.Read(0), (std::vector<int32_t>{2, 1}));
    }
}

TEST(Etlc, KeepsWordMemoryAcrossRestarts) {
    const std::filesystem::path file = ScanFolder::Path() / "saveWoldMem041.ini";
    WriteScanFile("saveWoldMem041.ini", "3,258, \r\n7,9, \n-1,5,\n99999,5,\n12\n8,65537, \n");
    {
        KitPort port(41, PortSizes{.words = 100});
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(port.Word(3), 258);
        EXPECT_EQ(port.Word(7), 9);
        EXPECT_EQ(port.Word(8), 1);
        EXPECT_EQ(port.Word(12), 0);
        EXPECT_FALSE(port.Written(DATA_TYPE_WORD, 3));
        EXPECT_FALSE(port.Written(DATA_TYPE_WORD, 7));
        port.Preload({DATA_TYPE_WORD, 7, 0});
        port.Preload({DATA_TYPE_WORD, 99, 65535});
    }
    EXPECT_EQ(ReadWholeFile(file), "3,258, \n8,1, \n99,65535, \n");
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
    std::filesystem::remove(file);
    {
        KitPort port(41, PortSizes{.words = 100});
        DriverUnderTest driver(kPlugin, port);  // no file: memory as the host made it
        EXPECT_EQ(port.Word(3), 0);
    }
    EXPECT_EQ(ReadWholeFile(file), "");
}

TEST(Etlc, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Read("DIMM", 1, 6, 10, 0));
    port.AddMethod(Read("RELAY", 1, 6, 10, 0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ETLC Lighting Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 6u);
    EXPECT_EQ(title.Calls()[4].text, "Read Size,");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    EXPECT_EQ(title.Calls()[5].text, "Dimmer Group(ETLC Lighting Controller)");
    EXPECT_EQ(title.Calls()[5].format, VL_DT_CENTER);
    RecordingDraw dimm, relay;
    driver.DrawMethod(dimm, 0);
    driver.DrawMethod(relay, 1);
    ASSERT_EQ(dimm.Calls().size(), 6u);
    EXPECT_EQ(dimm.Calls()[5].text, "  1");
    EXPECT_EQ(relay.Calls().size(), 5u);
}

}  // namespace
