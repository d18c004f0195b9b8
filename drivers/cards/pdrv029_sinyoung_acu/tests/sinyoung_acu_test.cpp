// Sin Young access control units (pdrv029): the scan, dump and flag reads and their answers, the
// poll turn over enabled methods, the answer checks in their order, and the write commands with
// their parameter characters, refusals and download files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/cards/common/tests/unit_frames.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;
namespace fs = std::filesystem;

const char* kPlugin = "pdrv029";

const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

Stores N(int32_t cell, double value) { return Number(cell, value, kWordDwordFloat); }
Stores Ns(int32_t first, std::initializer_list<double> values) { return Numbers(first, values, kWordDwordFloat); }

// A frame in two chunks, the first of `first` bytes.
std::vector<ReplyChunk> InPieces(const std::string& frame, size_t first) {
    const Bytes b = Hex(frame);
    return {ToHex(Bytes(b.begin(), b.begin() + first)), ToHex(Bytes(b.begin() + first, b.end()))};
}

// Station 5, cells from 10; the option 0 polls at once.
Method Unit(const char* type) { return Method().Station(5).Type(type).Buffer(10); }
Case Read(const char* name, Method m, std::vector<Exchange> exchanges, int32_t result, Stores stores,
          std::string error = "") {
    return Case{name, m, std::move(exchanges), result, std::move(stores), std::move(error), "0"};
}

TEST(SinYoungAcu, Reads) {
    const std::string scan = UnitRequest("B0 35");
    ASSERT_EQ(scan, "02 B0 35 87 03");
    const Case cases[] = {
        Read("SCAN event", Unit("SCAN"), {{scan, {UnitAnswer("A0 35 '12' '1:2;' '7' 'X' '2311050930'")}}},
             PROTOCOL_OK, Ns(10, {160, 1, 18, 6699, 7, 88, 23, 11, 5, 9, 30})),
        Read("SCAN status in two pieces; any other text is a SCAN", Unit("STATUS"),
             {{scan, InPieces(UnitAnswer("A1 35 '34' '0102030405'"), 5)}}, PROTOCOL_OK,
             Ns(10, {161, 1, 3, 4, 1, 2, 3, 4, 5})),
        {.name = "SCAN with nothing to tell",
         .call = Unit("scan"),
         .exchanges = {{scan, {UnitAnswer("AD 35")}}},
         .result = PROTOCOL_OK,
         .stores = N(10, 0xAD),
         .option = "0",
         .lineEnds = "SR"},
        // Shorter than its 23 bytes, an event answer stores its response code only.
        Read("a short SCAN event", Unit("SCAN"), {{scan, {UnitAnswer("A0 35 '12' '1:2;'")}}}, PROTOCOL_OK,
             N(10, 160)),
        Read("DISCAN", Unit("DISCAN"), {{UnitRequest("B8 35"), {UnitAnswer("A1 35 '34' '0102030405'")}}},
             PROTOCOL_OK, Ns(10, {3, 4, 1, 2, 3, 4, 5})),
        Read("CDUMP with its parameter", Unit("cdump").Start(35),
             {{UnitRequest("BD 35 35"), {UnitAnswer("BD 35 '0' '12345678'")}}}, PROTOCOL_OK, Ns(10, {18, 13398, 7, 8})),
        Read("SDUMP in groups of four", Unit("SDUMP"), {{UnitRequest("BE 35"), {UnitAnswer("BE 35 '01234567'")}}},
             PROTOCOL_OK, Ns(10, {0, 1, 2, 3, 4, 5, 6, 7})),
        Read("SFLAG; noise before the SOH", Unit("SFLAG"), {{UnitRequest("BF 35"), {"41 42 " + UnitAnswer("BF 35 '1?'")}}},
             PROTOCOL_OK, Ns(10, {1, 15})),
        Read("too short", Unit("SCAN"), {{scan, {"01 A0 35 04"}}}, PROTOCOL_DRIVER_ERROR, {},
             "Received Packet Size is Too Short. Need Size >= 5, Received Size = 4"),
        Read("a response code the request does not take", Unit("SCAN"), {{scan, {UnitAnswer("BD 35")}}},
             PROTOCOL_DRIVER_ERROR, {}, "Received Command(or ACK) Error. Received Command = BD"),
        Read("another station", Unit("SCAN"), {{scan, {UnitAnswer("A0 36")}}}, PROTOCOL_DRIVER_ERROR, {},
             "Received Station Error. Need Station = 05, Received Station = 06"),
        Read("a wrong BCC", Unit("SCAN"), {{scan, {"01 AD 35 00 04"}}}, PROTOCOL_DRIVER_ERROR, {},
             "Received BCC Data Error. Need BCC = 99, Received BCC = 00"),
        Read("silence", Unit("SCAN"), {{scan}}, PROTOCOL_TIMEOUT, {}),
        Read("receive area full", Unit("SCAN"), {{scan, {"01 " + Repeat(0x41, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}),
        Read("a station the character cannot carry is refused unsent", Method().Station(70).Type("SCAN").Buffer(10), {},
             PROTOCOL_DRIVER_ERROR, {}, "Sin Young ACS Station Input Error. Station = 0 ~ 63."),
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SinYoungAcu, PollsEnabledMethodsInTurn) {
    plat::ScopedFakeClock clock;
    KitPort port;
    Method first = Unit("SCAN"), second = Method().Station(2).Type("SCAN").Buffer(30), third = Unit("SCAN");
    first.m.enabled = third.m.enabled = 0;
    port.AddMethod(first);
    port.AddMethod(second);
    port.AddMethod(third);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);  // the interval (500 ms) first
    for (int poll = 1; poll <= 2; ++poll) {
        clock->Advance(500);
        port.Device().Expect(Hex(UnitRequest("B0 32")), {Hex(UnitAnswer("A1 32 '34' '0102030405'"))});
        EXPECT_EQ(driver.Read(poll % 3).back(), PROTOCOL_OK);
        EXPECT_EQ(port.Word(31), poll);  // the station's count of scan answers
    }
    EXPECT_TRUE(port.Device().Done());
    EXPECT_GE(port.Device().clears, 2);
}

TEST(SinYoungAcu, NothingEnabledPollsNothing) {
    plat::ScopedFakeClock clock;
    KitPort port;
    Method off = Unit("SCAN");
    off.m.enabled = 0;
    port.AddMethod(off);
    DriverUnderTest driver(kPlugin, port, {.optionText = "0"});
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);
    EXPECT_TRUE(port.Device().Writes().empty());
}

// A DISCAN answer shorter than its fields reads the missing ones as 0, not as what an earlier
// answer left in the receive area.
TEST(SinYoungAcu, ShortDiscanReadsNothingPastTheAnswer) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Unit("DISCAN"));
    DriverUnderTest driver(kPlugin, port, {.optionText = "0"});
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(UnitRequest("B8 35")), {Hex(UnitAnswer("A1 35 '34' '9999999999'"))});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    port.Device().Expect(Hex(UnitRequest("B8 35")), {Hex(UnitAnswer("A1 35 '34' '12'"))});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    for (int cell = 13; cell <= 16; ++cell) EXPECT_EQ(port.Word(cell), 0) << cell;
}

TEST(SinYoungAcu, Writes) {
    const std::string ack = UnitAnswer("AA 35");
    const char* const cardRange = "Sin Young ACS Card Number(Address) Input Range Error. Number = 0 ~ 1499.";
    const Case cases[] = {
        {"DOWN: card, extra2, value, hours and code", WriteWord(5, 0x1175, 0x0102, "DOWN.8.18.1A2B", 5),
         {{UnitRequest("B1 35 47 49 30 35 30 31 30 32 38 42 31 3A 32 3B"), {ack}}}, PROTOCOL_OK},
        {"DOWN without a code; an hour above 24 is 0", WriteWord(5, 0x49, 0xABCD, "down.30.3", 0x1F),
         {{UnitRequest("B1 35 30 61 31 3F 3A 3B 3C 3D 30 33"), {ack}}}, PROTOCOL_OK},
        {"ACLR", WriteWord(5, 0, 0, "ACLR"), {{UnitRequest("B2 35"), {ack}}}, PROTOCOL_OK},
        {"CLR of card 29", WriteWord(5, 0x29, 0, "CLR"), {{UnitRequest("B3 35 4D"), {ack}}}, PROTOCOL_OK},
        {"CLR of card 30 is refused", WriteWord(5, 0x30, 0, "CLR"), {}, PROTOCOL_DRIVER_ERROR, {}, cardRange},
        {"RELAY2 on", WriteBit(5, 0, 1, "RELAY2"), {{UnitRequest("B5 35 30 31 30"), {ack}}}, PROTOCOL_OK},
        {"ARELAY off", WriteWord(5, 0, 0, "ARELAY"), {{UnitRequest("B6 35 30 30"), {ack}}}, PROTOCOL_OK},
        {"RELAY1", WriteWord(5, 0, 0, "RELAY1"), {{UnitRequest("BC 35 30 31 30"), {ack}}}, PROTOCOL_OK},
        {"ONTIME keeps the low byte mod 208", WriteWord(5, 0, 300, "ONTIME"), {{UnitRequest("B9 35 5C"), {ack}}},
         PROTOCOL_OK},
        // A value that is no number has no digits: refused unsent, where it went out as 0.
        {"DOWN with NaN is refused unsent", WriteWord(5, 0x1175, std::nan(""), "DOWN.8.18", 5), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"ONTIME with infinity is refused unsent", WriteWord(5, 0, HUGE_VAL, "ONTIME"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"scan in lower case runs a SCAN, stored from extra2", WriteWord(5, 0, 0, "scan", 40),
         {{UnitRequest("B0 35"), {UnitAnswer("A1 35 '34' '0102030405'")}}}, PROTOCOL_OK,
         Ns(40, {161, 1, 3, 4, 1, 2, 3, 4, 5})},
        {"CDUMP through a write takes the card number", WriteWord(5, 0x35, 0, "CDUMP", 40),
         {{UnitRequest("BD 35 35"), {UnitAnswer("BD 35 '0' '12345678'")}}}, PROTOCOL_OK, Ns(40, {18, 13398, 7, 8})},
        {"a write command answered without AAh", WriteWord(5, 0, 0, "ACLR"), {{UnitRequest("B2 35"), {UnitAnswer("A0 35")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Command(or ACK) Error. Received Command = A0"},
        {"an unknown command", WriteWord(5, 0, 0, "OPEN"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. Command = DOWN, ACLR, CLR, TIME, ARELAY, RELAY1, \nRELAY2, SCH, ONTIME, GDOWN, "
         "SCAN, CDUMP, SDUMP, SFLAG, DISCAN."},
        {"station 64", WriteWord(64, 0, 0, "ACLR"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Sin Young ACS Station Input Error. Station = 0 ~ 63."},
        {"station 64 for a read request too", WriteWord(64, 0, 0, "SCAN"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Sin Young ACS Station Input Error. Station = 0 ~ 63."},
        {"station 65541 is no unit 5", WriteWord(65541, 0, 0, "ACLR"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Sin Young ACS Station Input Error. Station = 0 ~ 63."},
        {"station 65536 as a bit is no unit 0", WriteBit(65536, 0, 1, "SCAN"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Sin Young ACS Station Input Error. Station = 0 ~ 63."},
        {"card 1500", WriteWord(5, 0x1500, 0, "DOWN"), {}, PROTOCOL_DRIVER_ERROR, {}, cardRange},
        // The card number is sent by DOWN, CLR, GDOWN and CDUMP only: there an address with a digit A-F
        // is refused; the other commands send the same frame whatever the address.
        {"a card number with a digit A-F is refused unsent", WriteWord(5, 0x1A, 0, "CLR"), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Write Address Error. Address = 001A is not a decimal device number."},
        {"ACLR sends no card number: an address with a letter is not read", WriteWord(5, 0x1A, 0, "ACLR"),
         {{UnitRequest("B2 35"), {ack}}}, PROTOCOL_OK},
        {"card 10005 is read whole, past the range", WriteWord(5, 0x10005, 0, "DOWN"), {}, PROTOCOL_DRIVER_ERROR, {},
         cardRange},
        {"silence", WriteWord(5, 0, 0, "ACLR"), {{UnitRequest("B2 35")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SinYoungAcu, TimeSendsThePanelClock) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({.year = 2011, .month = 3, .day = 23, .hour = 14, .minute = 5, .second = 9, .dayOfWeek = 3});
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(UnitRequest("B4 35 39 35 3E 47 33 3B 33")), {Hex(UnitAnswer("AA 35"))});
    EXPECT_EQ(driver.WriteWord(5, 0, 0, "TIME"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(SinYoungAcu, DownloadFiles) {
    KitPort port(12);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const fs::path file = ScanFolder::Path() / "comm012.ini";
    const std::string name = PanelScanFile("comm012.ini");
    const std::string ack = UnitAnswer("AA 35");

    WriteScanFile("comm012.ini", "26,61,3,4\r\n\r\n5,6,7,8,9\r\n");
    port.Device().Expect(Hex(UnitRequest("B7 35 30 31 31 33 34 35 36 37 38")), {Hex(ack)});
    EXPECT_EQ(driver.WriteWord(5, 0, 0, "SCH"), PROTOCOL_OK);
    EXPECT_FALSE(fs::exists(file));

    EXPECT_EQ(driver.WriteWord(5, 0, 0, "SCH"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Sin Young ACU Schedule/Card Data File Does Not Exist. \nFilename = " + name);
    WriteScanFile("comm012.ini", "1,2,3\n");
    EXPECT_EQ(driver.WriteWord(5, 0, 0, "SCH"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Schedule Download Data Too Short. Download Data >= 4.");

    std::string values, groups;
    for (int i = 0; i < 200; ++i) values += std::to_string(i) + (i % 10 == 9 ? "\n" : ",");
    WriteScanFile("comm012.ini", values.substr(0, values.rfind(',', values.size() - 2)) + "\n");  // 199 values
    EXPECT_EQ(driver.WriteWord(5, 7, 0, "GDOWN"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Schedule Download Data Too Short. Group Download Data = 200.");
    EXPECT_FALSE(fs::exists(file));

    // 200 values, a = 4g, b = 4g + 1, c = 4g + 2, d = 4g + 3 for group g.
    for (int g = 0; g < 50; ++g) {
        char chars[32];
        const int a = 4 * g, b = a + 1, c = a + 2, d = a + 3;
        std::snprintf(chars, sizeof chars, " %02X %02X %02X %02X %02X %02X %02X %02X", '0' + (a >> 4 & 15),
                      '0' + (a & 15), '0' + (b >> 12 & 15), '0' + (b >> 8 & 15), '0' + (b >> 4 & 15), '0' + (b & 15),
                      '0' + c % 25, '0' + d % 60);
        groups += chars;
    }
    WriteScanFile("comm012.ini", values);
    port.Device().Expect(Hex(UnitRequest("BA 35 37" + groups)), {Hex(ack)});
    EXPECT_EQ(driver.WriteWord(5, 7, 0, "GDOWN"), PROTOCOL_OK);
    EXPECT_EQ(port.Device().Writes().back().size(), 406u);
    EXPECT_TRUE(port.Device().Done());
}

TEST(SinYoungAcu, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"Sin Young Access Control Unit", 7,
                             {"Station,", "Command,", "start address,", "buf address,",
                              "read size(Sin Young Access Control Unit)"},
                             56, 106, 60, 110});
}

}  // namespace
