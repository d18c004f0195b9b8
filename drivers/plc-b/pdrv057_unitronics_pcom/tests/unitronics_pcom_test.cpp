// Unitronics PCOM (pdrv057) through the real plug-in: reads of every operand shape, the reply
// checks in their order, the resend and the baud synchronisation within a read and a write, the
// write commands and what is refused unsent.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv057";

std::string SumHex(const std::string& text) {
    unsigned s = 0;
    for (unsigned char c : text) s += c;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", s & 0xFF);
    return digits;
}

// A request: "/" + body + the sum of the body + CR.
std::string Request(const std::string& body) { return "'/" + body + SumHex(body) + "' 0D"; }
// A reply: "/A" + body + the sum of the body + CR.
std::string Reply(const std::string& body) { return "'/A" + body + SumHex(body) + "' 0D"; }
// The synchronisation as it goes out: a zero byte, then the CPC1T frame to unit 00.
std::string Sync(const std::string& baud = "0A") { return "00 " + Request("00CPC1T" + baud + "FFFF"); }
const std::string kSyncReply = Reply("00CP");

Method Read(const char* type, int start, int size, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Size(size);
}

TEST(UnitronicsPcom, Reads) {
    const Case cases[] = {
        {.name = "MI 100 x 3",
         .call = Read("MI", 100, 3),
         .exchanges = {{Request("01RW006403"), {Reply("01RW" "0001" "FFFF" "1234")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {1, 65535, 0x1234}),
         .lineEnds = "SR"},
        {"MB from 23 asks from 20 for 20 bits", Read("MB", 23, 2),
         {{Request("01RB001414"), {Reply("01RB" "1000000001" "0100000000")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x201, 2})},
        {"25 bit characters fill three cells", Read("O", 0, 3),
         {{Request("01RA00001E"), {Reply("01RA" "0000000000" "0000000000" "11111")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0, 0, 0x1F})},
        {"I, SB, TB, CB are bit reads", Read("TB", 5, 1), {{Request("01RT00000A"), {Reply("01RT" "0000000001")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x200})},
        {"tb in lower case: the timer bits", Read("tb", 5, 1), {{Request("01RT00000A"), {Reply("01RT" "0000000001")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x200})},
        {"ml in lower case: 8 digits into DWORD", Read("ml", 2, 2).Data(DATA_TYPE_DWORD),
         {{Request("01RNL000202"), {Reply("01RN" "00011170" "FFFFFFFF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {70000, 4294967295.0})},
        {"ML of 8 digits into DWORD", Read("ML", 2, 2).Data(DATA_TYPE_DWORD),
         {{Request("01RNL000202"), {Reply("01RN" "00011170" "FFFFFFFF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {70000, 4294967295.0})},
        {"SDW is RNJ", Read("SDW", 0, 1).Data(DATA_TYPE_DWORD), {{Request("01RNJ000001"), {Reply("01RN" "00000010")}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {16})},
        {"CS is RNY", Read("CS", 1, 1).Data(DATA_TYPE_DWORD), {{Request("01RNY000101"), {Reply("01RN" "0000000A")}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {10})},
        {"CSX reads like MI", Read("CSX", 1, 1), {{Request("01RW000101"), {Reply("01RW" "0007")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"SI is GF", Read("SI", 0, 1), {{Request("01GF000001"), {Reply("01GF" "0102")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x102})},
        {"ID asks UG without fields", Read("ID", 0, 1, 0x1F), {{Request("1FUG"), {Reply("1FUG" "1F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {31})},
        {"RTC asks RC; two decimal digits a value", Read("RTC", 0, 3), {{Request("01RC"), {Reply("01RC" "301224")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {30, 12, 24})},
        {"RTC stores every value of its reply whatever the read size", Read("RTC", 0, 1),
         {{Request("01RC"), {Reply("01RC" "30122407")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {30, 12, 24, 7})},
        {"ID stores what its reply carries with a read size of 0", Read("ID", 0, 0, 2), {{Request("02UG"), {Reply("02UG" "02")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {2})},
        {"noise before the slash, reply in chunks", Read("MI", 0, 1),
         {{Request("01RW000001"), {"41 0D 2F", "41 '01RW00'", "'0" + Reply("01RW0005").substr(10)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"a reply with more values than asked stores the method's cells", Read("MI", 0, 1),
         {{Request("01RW000001"), {Reply("01RW" "0001" "0002")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(UnitronicsPcom, ReplyChecksInOrder) {
    const Method mi = Read("MI", 0, 1);
    const std::string req = Request("01RW000001");
    const Case cases[] = {
        {"start code", mi, {{req, {"'/B01RW000131' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Start Receive Code Error. Recv Start Code = B, Need Start Code = A"},
        {"station", mi, {{req, {Reply("02RW0001")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station (ID) Error. Recv Station = 02, Need Station = 01"},
        {"command letters", mi, {{req, {Reply("01RB0001")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Data Type Error. Recv Type = RB, Need Type = RW"},
        {"ND", mi, {{req, {Reply("01RWND")}}}, PROTOCOL_DRIVER_ERROR, {}, "Read/Write Command Error."},
        {"sum", mi, {{req, {"'/A01RW000100' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Check Code Error. Recv Check = 00h, Need Check = CBh"},
        {"too short for its sum", mi, {{req, {"'/A01RW' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Data Size Error. Recv Size = 7, Need Size = 9"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(UnitronicsPcom, RefusedUnsent) {
    const Case cases[] = {
        {"station past one byte", Read("MI", 0, 1, 256), {}, PROTOCOL_BAD_STATION},
        {"bit read of 26 cells: 260 bits", Read("MB", 0, 26), {}, PROTOCOL_SIZE_TOO_BIG},
        {"word read of 256", Read("MI", 0, 256), {}, PROTOCOL_SIZE_TOO_BIG},
        {"address past four digits", Read("MI", 65536, 1), {}, PROTOCOL_BAD_ADDRESS},
        {"write keyword in lower case", WriteWord(1, 5, 1, "mi"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. \nCommand=O, MB, SB, MI, MLL, DW, SI, SL, SDW, ID, RTC, KB, RUN, STOP, INIT, RESET, "
         "BOOT."},
        {"write address with a digit A-F", WriteWord(1, 0x1A, 1, "MI"), {}, PROTOCOL_BAD_ADDRESS},
        {"write station past one byte", WriteBit(300, 1, 1, "O"), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(UnitronicsPcom, ResendAndSynchronisationWithinARead) {
    const Method mi = Read("MI", 0, 1);
    const std::string req = Request("01RW000001");
    const std::string ok = Reply("01RW0009");
    const Case cases[] = {
        {"silent twice: the synchronisation, then the time-out", mi, {{req}, {Sync()}}, PROTOCOL_TIMEOUT},
        {"the synchronisation answered, the request again", mi, {{req}, {Sync(), {kSyncReply}}, {req, {ok}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"the synchronisation names the option's baud code", mi, {{req}, {Sync("08"), {kSyncReply}}, {req, {ok}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9}), "", "8"},
        {"a code past 10 keeps 10", mi, {{req}, {Sync("0A")}}, PROTOCOL_TIMEOUT, {}, "", "11"},
        {"synchronisation answered by another unit", mi, {{req}, {Sync(), {Reply("01CP")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station (ID) Error. Recv Station = 01, Need Station = 00"},
        {"without synchronisation the request goes once more and its answer is stored", mi, {{req}, {req, {ok}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9}), "", "10,500,2"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(UnitronicsPcom, ALostLinkStartsTheNextReadWithTheSynchronisation) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("MI", 0, 1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Request("01RW000001")}, {Sync()}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    ScriptExchanges(port, {{Sync(), {kSyncReply}}, {Request("01RW000001"), {Reply("01RW0004")}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 4);
    // The link is back: the next read asks at once.
    ScriptExchanges(port, {{Request("01RW000001"), {Reply("01RW0005")}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 5);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

// The line as the driver sets it, between the frames it sends: speed, break and their times.
std::vector<std::string> g_line;
PFN_PlcDeviceWriteContinue g_kitWrite = nullptr;
void Note(const std::string& what) { g_line.push_back(what + " @" + std::to_string(plat::TickCount())); }
int32_t NoteState(DEVICE_STRUCT*, int32_t baud, int8_t parity, int8_t bits, int8_t stop) {
    Note("line " + std::to_string(baud) + " " + std::to_string(parity) + " " + std::to_string(bits) + " " +
         std::to_string(stop));
    return 1;
}
int32_t NoteBreakOn(DEVICE_STRUCT*) {
    Note("break on");
    return 1;
}
int32_t NoteBreakOff(DEVICE_STRUCT*) {
    Note("break off");
    return 1;
}
int32_t NoteWrite(DEVICE_STRUCT* d, const char* data, int32_t n) {
    Note("send " + std::to_string(n));
    return g_kitWrite(d, data, n);
}

TEST(UnitronicsPcom, TheLineGoesTo9600ForTheSynchronisationAndBack) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("MI", 0, 1));
    HostCallbackTable table = KitHostCallbacks();
    g_kitWrite = table.PlcDeviceWriteContinue;
    table.PlcDeviceWriteContinue = NoteWrite;
    table.PlcDeviceSetCommState = NoteState;
    table.PlcDeviceSetCommBreak = NoteBreakOn;
    table.PlcDeviceClearCommBreak = NoteBreakOff;
    g_line.clear();
    DriverUnderTest driver(kPlugin, port, {.optionText = "8,200", .callbacks = &table});
    ASSERT_TRUE(driver.Bound());
    const uint32_t start = plat::TickCount();
    ScriptExchanges(port, {{Request("01RW000001")}, {Sync("08"), {kSyncReply}}, {Request("01RW000001"), {Reply("01RW0001")}}});
    EXPECT_EQ(driver.Read(m, 1000).back(), PROTOCOL_OK);
    std::vector<std::string> steps;
    for (const std::string& s : g_line) {
        const size_t at = s.find('@');
        steps.push_back(s.substr(0, at + 1) + std::to_string(std::stoul(s.substr(at + 1)) - start));
    }
    // 19200 for the request, then after the 3 s time-out 9600, the zero byte, 500 ms, a break of
    // 200 ms, 50 ms and the frame; the answer brings the line back to 19200 for the request.
    const std::vector<std::string> expected = {
        "line 19200 0 8 1 @0", "send 14 @100",         "line 9600 0 8 1 @3100", "send 1 @3200",
        "break on @3700",      "break off @3900",      "send 17 @3950",         "line 19200 0 8 1 @4950",
        "send 14 @5050"};
    EXPECT_EQ(steps, expected);
}

TEST(UnitronicsPcom, Writes) {
    const Case cases[] = {
        {"MI -1 at 5", WriteWord(1, 0x5, -1, "MI"), {{Request("01SW0005" "01" "FFFF"), {Reply("01SW")}}}, PROTOCOL_OK},
        {"MLL writes with SNL", WriteWord(1, 0x10, 2, "MLL"), {{Request("01SNL000A" "01" "00000002"), {Reply("01SN")}}},
         PROTOCOL_OK},
        {"DW 70000", WriteWord(2, 0x1, 70000, "DW"), {{Request("02SND0001" "01" "00011170"), {Reply("02SN")}}},
         PROTOCOL_OK},
        {"SI, SL, SDW", WriteWord(1, 0x1, 3, "SDW"), {{Request("01SNJ0001" "01" "00000003"), {Reply("01SN")}}},
         PROTOCOL_OK},
        {"bit 1 to MB 12", WriteBit(1, 0x12, 1, "MB"), {{Request("01SB000C" "01" "1"), {Reply("01SB")}}}, PROTOCOL_OK},
        {"OUT writes with SA, 0020h is 20", WriteBit(1, 0x20, 0, "OUT"), {{Request("01SA0014" "01" "0"), {Reply("01SA")}}},
         PROTOCOL_OK},
        {"SB word value not 0 is 1", WriteWord(1, 0x3, 7, "SB"), {{Request("01SS0003" "01" "1"), {Reply("01SS")}}},
         PROTOCOL_OK},
        {"RUN", WriteBit(1, 0, 1, "RUN"), {{Request("01CCR"), {Reply("01CC")}}}, PROTOCOL_OK},
        {"BOOT ignores an address with A-F", WriteBit(1, 0xAB, 1, "BOOT"), {{Request("01CCB"), {Reply("01CC")}}},
         PROTOCOL_OK},
        {"KB", WriteWord(1, 0, 0x141, "KB"), {{Request("01KB" "41"), {Reply("01KB")}}}, PROTOCOL_OK},
        // No finite number, no digits: refused unsent (the bit commands only test it against 0).
        {"MI NaN is refused unsent", WriteWord(1, 0x5, std::nan(""), "MI"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"RTC with infinity is refused unsent", WriteWord(1, 0x3015, HUGE_VAL, "RTC", 1512), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"RTC: 3015, 12, weekday of 15 July 2024 (Monday) + 1, 15, 2407", WriteWord(1, 0x3015, 2407, "RTC", 1512),
         {{Request("01SC" "3015" "12" "02" "15" "2407"), {Reply("01SC")}}}, PROTOCOL_OK},
        {"RTC at address 123015h takes its last four digits", WriteWord(1, 0x123015, 2407, "RTC", 1512),
         {{Request("01SC" "3015" "12" "02" "15" "2407"), {Reply("01SC")}}}, PROTOCOL_OK},
        {"MI at address 10005h is operand 10005", WriteWord(1, 0x10005, 1, "MI"),
         {{Request("01SW2715" "01" "0001"), {Reply("01SW")}}}, PROTOCOL_OK},
        {"MI at address 100000h is past the four-digit operand field", WriteWord(1, 0x100000, 1, "MI"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Address = 100000, Limit = 65535"},
        {"ID", WriteWord(1, 0, 2, "ID"), {{Request("01US" "02"), {Reply("01US")}}}, PROTOCOL_OK},
        {"Modbus exception answer", WriteWord(1, 0x5, 1, "MI"), {{Request("01SW0005010001"), {"01 86 02 C3 A1"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Modbus return Error Code(02h) - Illegal data address"},
        {"refused reply", WriteWord(1, 0x5, 1, "MI"), {{Request("01SW0005010001"), {Reply("01SWND")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read/Write Command Error."},
        {"silent: the synchronisation, then the time-out", WriteWord(1, 0x5, 1, "MI"),
         {{Request("01SW0005010001")}, {Sync()}}, PROTOCOL_TIMEOUT},
        {"the synchronisation answered, then the write", WriteWord(1, 0x5, 1, "MI"),
         {{Request("01SW0005010001")}, {Sync(), {kSyncReply}}, {Request("01SW0005010001"), {Reply("01SW")}}},
         PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(UnitronicsPcom, AWriteOnALostLinkSynchronisesFirst) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("MI", 0, 1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Request("01RW000001")}, {Sync()}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    ScriptExchanges(port, {{Sync(), {kSyncReply}}, {Request("01CCS"), {Reply("01CC")}}});
    EXPECT_EQ(driver.WriteBit(1, 0, 1, "STOP"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

TEST(UnitronicsPcom, AWriteAnsweredOnItsResendBringsTheLinkBack) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("MI", 0, 1));
    DriverUnderTest driver(kPlugin, port, {.optionText = "10,500,2"});
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Request("01SW0005010001")}, {Request("01SW0005010001"), {Reply("01SW")}}});
    EXPECT_EQ(driver.WriteWord(1, 0x5, 1, "MI"), PROTOCOL_OK);
    // The link is up again: a silent read is asked a second time before it ends.
    ScriptExchanges(port, {{Request("01RW000001")}, {Request("01RW000001"), {Reply("01RW0006")}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 6);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

TEST(UnitronicsPcom, AnIdWriteReturnsASecondAfterItsAnswer) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // The first write also sets the line to the configured speed (100 ms).
    ScriptExchanges(port, {{Request("01US02"), {Reply("01US")}}, {Request("02US03"), {Reply("02US")}},
                           {Request("03SW0001010001"), {Reply("03SW")}}});
    EXPECT_EQ(driver.WriteWord(1, 0, 2, "ID"), PROTOCOL_OK);
    uint32_t start = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(2, 0, 3, "ID"), PROTOCOL_OK);
    EXPECT_GE(plat::TickCount() - start, 1000u);
    start = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(3, 0x1, 1, "MI"), PROTOCOL_OK);
    EXPECT_LT(plat::TickCount() - start, 1000u);
    EXPECT_TRUE(port.Device().Done());
}

TEST(UnitronicsPcom, OldGenerationTitleAndColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("MI").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "VISION120 (Unitronics)");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "           station,  type,  address,  buf address,  read size (VISION120 - Unitronics)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "MI", " 1Fh", " 10", "  2"};
    const int units[] = {7, 13, 20, 30, 40};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
    }
}

}  // namespace
