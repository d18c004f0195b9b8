// MAXCOM (pdrv218) through the real plug-in: bit and word area reads, DLE doubling both ways, the
// PLC's error codes, the reply checks before anything is stored, bit and word writes and their
// area refusals.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-b/common/tests/dle_stx_test_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv218";

using plcb::testing::DleStxFrame;

Method Read(const char* type, int station, int address, int size) {
    return Method().Station(station).Type(type).Start(address).Buffer(10).Size(size);
}

TEST(Maxcom, Reads) {
    const Case cases[] = {
        {.name = "two words of R at 5, in pieces",
         .call = Read("R", 1, 5, 2),
         .exchanges = {{"10 02 01 02 02 04 0A 10 03 ED",
                        {"10 02 01 02", DleStxFrame({1, 2, 2, 4, 0x0A, 0x12, 0x34, 0xAB, 0xCD}).substr(12)}}},
         .stores = Values(0, 10, {0x1234, 0xABCD}),
         .results = {2, 2, 1}},
        {"C at 3: sixteen bits at 0403h, low byte first", Read("C", 1, 3, 1),
         {{DleStxFrame({1, 1, 16, 4, 3}), {DleStxFrame({1, 1, 16, 4, 3, 0x34, 0x12})}}}, PROTOCOL_OK, Values(0, 10, {0x1234})},
        {"station 16 and a data DLE sent twice", Read("IR", 16, 8, 1),
         {{DleStxFrame({0x10, 2, 1, 0, 0x10}), {DleStxFrame({0x10, 2, 1, 0, 0x10, 0x10, 0x01})}}}, PROTOCOL_OK,
         Values(0, 10, {0x1001})},
        {"another text is word area 0; r is not R", Read("r", 1, 2, 1),
         {{DleStxFrame({1, 2, 1, 0, 4}), {DleStxFrame({1, 2, 1, 0, 4, 0, 7})}}}, PROTOCOL_OK, Values(0, 10, {7})},
        {"a PLC error code ends the reply at its fourth byte", Read("R", 1, 5, 1),
         {{DleStxFrame({1, 2, 1, 4, 0x0A}), {"10 02 01 82"}}}, PROTOCOL_DRIVER_ERROR, {},
         "MAXCOM Plc Return ErrorCode(82h) - Check sum error"},
        {"an unknown error code", Read("R", 1, 5, 1), {{DleStxFrame({1, 2, 1, 4, 0x0A}), {"10 02 01 9F"}}},
         PROTOCOL_DRIVER_ERROR, {}, "MAXCOM Plc Return ErrorCode(9Fh) - unknown error"},
        {"a reply not starting DLE STX", Read("R", 1, 5, 1),
         {{DleStxFrame({1, 2, 1, 4, 0x0A}), {"00 02 01 02 01 04 0A 00 07 10 03 00"}}}, PROTOCOL_CODE_BAD},
        {"another station stores nothing", Read("R", 1, 5, 1),
         {{DleStxFrame({1, 2, 1, 4, 0x0A}), {DleStxFrame({2, 2, 1, 4, 0x0A, 0, 7})}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station Error. Recv Station = 2, Need Station = 1"},
        {"a bad sum stores nothing", Read("R", 1, 5, 1),
         {{DleStxFrame({1, 2, 1, 4, 0x0A}), {DleStxFrame({1, 2, 1, 4, 0x0A, 0, 7}, 1)}}}, PROTOCOL_REPLY_REJECTED},
        {"no DLE ETX stores nothing", Read("R", 1, 5, 1),
         {{DleStxFrame({1, 2, 1, 4, 0x0A}), {"10 02 01 02 01 04 0A 00 07 11 03 EB"}}}, PROTOCOL_REPLY_REJECTED},
        {"silence", Read("R", 1, 5, 1), {{DleStxFrame({1, 2, 1, 4, 0x0A})}}, PROTOCOL_TIMEOUT},
        {"word read of 508 refused unsent", Read("R", 1, 0, 508), {}, PROTOCOL_SIZE_TOO_BIG},
        {"bit read of 16 words refused unsent", Read("I", 1, 0, 16), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 16, Limit = 15"},
        {"an address past 16 bits refused unsent", Read("R", 1, 0xFE00, 1), {}, PROTOCOL_SIZE_TOO_BIG},
        {"a station past its byte refused unsent", Read("R", 300, 0, 1), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Maxcom, Writes) {
    const Case cases[] = {
        {"bit O 5 on", WriteBit(1, 5, 1, "O"), {{DleStxFrame({1, 4, 1, 1, 5, 1}), {DleStxFrame({1, 4, 1, 1, 5})}}},
         PROTOCOL_OK},
        {"word R 3 = 4660", WriteWord(1, 3, 4660, "R"),
         {{DleStxFrame({1, 5, 1, 4, 6, 0x12, 0x34}), {DleStxFrame({1, 5, 1, 4, 6})}}}, PROTOCOL_OK},
        {"infinity has no 16 bits: refused unsent", WriteWord(1, 3, HUGE_VAL, "R"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"a PLC error", WriteWord(1, 3, 1, "R"), {{DleStxFrame({1, 5, 1, 4, 6, 0, 1}), {"10 02 01 88"}}},
         PROTOCOL_DRIVER_ERROR, {}, "MAXCOM Plc Return ErrorCode(88h) - address out of range"},
        {"a reply not starting DLE STX", WriteBit(1, 5, 0, "I"),
         {{DleStxFrame({1, 4, 1, 0, 5, 0}), {"00 02 01 04 01 00 05 00 10 03"}}}, PROTOCOL_CODE_BAD},
        {"silence", WriteBit(1, 5, 0, "I"), {{DleStxFrame({1, 4, 1, 0, 5, 0})}}, PROTOCOL_TIMEOUT},
        {"a bit write to a word area", WriteBit(1, 5, 1, "R"), {}, PROTOCOL_DRIVER_ERROR, {},
         "MAXCOM PLC에는 없는 Bit Device영역입니다. (R)"},
        {"a word write to a bit area", WriteWord(1, 5, 1, "I"), {}, PROTOCOL_DRIVER_ERROR, {},
         "MAXCOM PLC에는 없는 WORD Device영역입니다. (I)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The code view: a read's request and a bit write's request end their sent line; a word write's
// request ends none, and no reply ends a received line.
TEST(Maxcom, CodeViewLines) {
    const Case cases[] = {
        {.name = "a read", .call = Read("R", 1, 5, 1),
         .exchanges = {{DleStxFrame({1, 2, 1, 4, 0x0A}), {DleStxFrame({1, 2, 1, 4, 0x0A, 0, 7})}}},
         .result = PROTOCOL_OK, .stores = Values(0, 10, {7}), .lineEnds = "S"},
        {.name = "a bit write", .call = WriteBit(1, 5, 1, "O"),
         .exchanges = {{DleStxFrame({1, 4, 1, 1, 5, 1}), {DleStxFrame({1, 4, 1, 1, 5})}}}, .result = PROTOCOL_OK,
         .lineEnds = "S"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);

    // A word write between two reads: the reads' requests are the only lines ended.
    plat::ScopedFakeClock clock;
    KitPort port;
    const int r = port.AddMethod(Read("R", 1, 5, 1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const Bytes readR5 = Hex(DleStxFrame({1, 2, 1, 4, 0x0A}));
    const Bytes seven = Hex(DleStxFrame({1, 2, 1, 4, 0x0A, 0, 7}));
    port.Device().Expect(readR5, {seven});
    port.Device().Expect(Hex(DleStxFrame({1, 5, 1, 4, 6, 0x12, 0x34})), {Hex(DleStxFrame({1, 5, 1, 4, 6}))});
    port.Device().Expect(readR5, {seven});
    EXPECT_EQ(driver.Read(r).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 3, 4660, "R"), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(r).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    const auto count = [&](CodeEvent::Kind kind) {
        return std::count_if(port.Code().begin(), port.Code().end(), [&](const CodeEvent& e) { return e.kind == kind; });
    };
    EXPECT_EQ(count(CodeEvent::SentLineEnd), 2);
    EXPECT_EQ(count(CodeEvent::RecvLineEnd), 0);
}

TEST(Maxcom, TitleAndList) {
    plat::ScopedFakeClock clock;
    KitPort port;
    // Written in hexadecimal, shown in decimal.
    const int m = port.AddMethod(Read("FO", 7, 0x12, 3).Start(0x12, true));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MAXCOM");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m, 0, 0);
    ASSERT_EQ(draw.Calls().size(), 6u);
    const char* texts[] = {"ST, TYPE, ADDR, BUF, SIZE, (MAXCOM)", "  7", "FO", " 18", " 10", "  3"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(draw.Calls()[i].text, texts[i]);
}

}  // namespace
