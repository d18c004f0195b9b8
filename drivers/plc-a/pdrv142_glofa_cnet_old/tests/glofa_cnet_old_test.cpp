// The older Glofa Cnet driver (pdrv142) through the real plug-in: reads of its exact device
// table, the plain reply check, bit and word writes with the typed digits, and the write delay.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/cnet_text.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plca_test::SumDigits;
constexpr auto Framed = &plca_test::CnetFramed;
constexpr auto Enq = &plca_test::CnetEnq;
constexpr auto Ack = &plca_test::CnetAck;
constexpr auto Nak = &plca_test::CnetNak;

const char* kPlugin = "pdrv142";

TEST(GlofaCnetOld, Reads) {
    Method io = Method().Station(2).Type("IW").Start(3);
    io.m.extraParam[1] = 1;
    const std::string mw = Enq("01rSB07%MW000001");
    const Case cases[] = {
        // The received line of the code view is not ended by this driver's reads.
        {.name = "MW 100 x 2",
         .call = Method().Station(1).Type("MW").Start(100).Size(2).Buffer(4),
         .exchanges = {{Enq("01rSB07%MW010002"), {Ack("01rSB010400070008")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 4, {7, 8}),
         .lineEnds = "S"},
        {"MF 10 x 2: named in MD, 29 bytes", Method().Station(1).Type("MF").Start(10).Size(2).Data(DATA_TYPE_FLOAT),
         {{Enq("01rSB07%MD001002"), {Ack("01rSB01083FC00000C1200000")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5, -10})},
        {"DD: double words", Method().Station(1).Type("DD").Data(DATA_TYPE_DWORD),
         {{Enq("01rSB07%DD000001"), {Ack("01rSB010400011170")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {70000})},
        {"IW 0.1.3", io, {{Enq("02rSB08%IW0.1.301"), {Ack("02rSB01020007")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"station, command, blocks and count are not looked at", Method().Station(1).Type("MW"),
         {{mw, {Ack("09wSS09990007")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"a read size of 0 is sent as 00", Method().Station(1).Type("MW").Size(0),
         {{Enq("01rSB07%MW000000"), {Ack("01rSB0100")}}}, PROTOCOL_OK, {}},
        {.name = "a byte before the reply fails it",
         .call = Method().Station(1).Type("MW"),
         .exchanges = {{mw, {"41 " + Ack("01rSB01020007")}}},
         .result = PROTOCOL_CODE_BAD,
         .unread = 1},
        {"a NAK is not told apart", Method().Station(1).Type("MW"), {{mw, {Nak("01rSB1234" + std::string(4, '0'))}}},
         PROTOCOL_CODE_BAD, {}},
        {"no ETX", Method().Station(1).Type("MW"), {{mw, {Framed("06", "01rSB01020007", "'X'")}}}, PROTOCOL_CODE_BAD,
         {}},
        {"a wrong BCC", Method().Station(1).Type("MW"), {{mw, {"06 '01rSB01020007' 03 '00'"}}}, PROTOCOL_CODE_BAD, {}},
        {"silence", Method().Station(1).Type("MW"), {{mw}}, PROTOCOL_TIMEOUT, {}},
        {"mw: not in the table", Method().Station(1).Type("mw"), {}, PROTOCOL_DRIVER_ERROR, {},
         "읽기에서 Glofa-PLC 에서는 없는 영역 (mw)"},
        {"MF2: no reversed float here", Method().Station(1).Type("MF2"), {}, PROTOCOL_DRIVER_ERROR, {},
         "읽기에서 Glofa-PLC 에서는 없는 영역 (MF2)"},
        {"MX: bits are not read", Method().Station(1).Type("MX"), {}, PROTOCOL_DRIVER_ERROR, {},
         "읽기에서 비트 영역은 읽을 수 없습니다. (MX) ?W, ?D 사용할 것"},
        {"a reply past the receive area, unsent", Method().Station(1).Type("MD").Size(127), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Read Size = 127, Limit = 126"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GlofaCnetOld, Writes) {
    const std::string ss = Ack("01wSS");
    const std::string sb = Ack("01wSB");
    const Case cases[] = {
        {"bit to MX typed 1A5: the digits as typed", WriteBit(1, 0x1A5, 1, "MX"), {{Enq("01wSS0107%MX01A501"), {ss}}},
         PROTOCOL_OK, {}},
        {"bit to QX, base 0, 0105h: %QX0.1.5", WriteBit(1, 0x105, 1, "QX", 0), {{Enq("01wSS0108%QX0.1.501"), {ss}}},
         PROTOCOL_OK, {}},
        {"bit to QX, 0A0Fh: %QX0.A.F", WriteBit(1, 0xA0F, 0, "QX", 0), {{Enq("01wSS0108%QX0.A.F00"), {ss}}},
         PROTOCOL_OK, {}},
        {"word 300 to MW typed 100", WriteWord(1, 0x100, 300, "MW"), {{Enq("01wSB07%MW010001012C"), {sb}}},
         PROTOCOL_OK, {}},
        {"1.5 to MF: named in MD", WriteWord(1, 0x10, 1.5, "MF"), {{Enq("01wSB07%MD0010013FC00000"), {sb}}},
         PROTOCOL_OK, {}},
        {"NaN to MW is refused unsent", WriteWord(1, 0x100, std::nan(""), "MW"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"infinity to DD is refused unsent", WriteWord(1, 0, HUGE_VAL, "DD"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"70000 to DD", WriteWord(1, 0, 70000, "DD"), {{Enq("01wSB07%DD00000100011170"), {sb}}}, PROTOCOL_OK, {}},
        {"IW keeps the plain name", WriteWord(1, 0x20, 1, "IW"), {{Enq("01wSB07%IW0020010001"), {sb}}}, PROTOCOL_OK,
         {}},
        {"a NAK is reported at its tenth byte", WriteWord(1, 0x100, 300, "MW"),
         {{Enq("01wSB07%MW010001012C"), {"15 '01wSB0021'"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Glofa Cnet Returned NAK with code (0021)"},
        {"a bad write reply", WriteWord(1, 0x100, 300, "MW"), {{Enq("01wSB07%MW010001012C"), {"06 '01wSB' 03 '00'"}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", WriteWord(1, 0x100, 300, "MW"), {{Enq("01wSB07%MW010001012C")}}, PROTOCOL_TIMEOUT, {}},
        {"bit to MW", WriteBit(1, 0, 1, "MW"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Glofa 비트 쓰기에서 워드 영역은 출력할 수 없음 (MW)"},
        {"bit to ZX", WriteBit(1, 0, 1, "ZX"), {}, PROTOCOL_DRIVER_ERROR, {}, "비트 쓰기에서 Glofa 에서는 없는 영역 (ZX)"},
        {"word to MX", WriteWord(1, 0, 1, "MX"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Glofa 워드 쓰기에서 비트 영역은 출력할 수 없음 (MX)"},
        {"word to md", WriteWord(1, 0, 1, "md"), {}, PROTOCOL_DRIVER_ERROR, {}, "워드 쓰기에서 Glofa 에서는 없는 영역 (md)"},
        {"a station past two digits", WriteWord(300, 0, 1, "MW"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 300, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GlofaCnetOld, WriteDelayAfterAGoodReply) {
    struct Row {
        const char* option;
        uint32_t delayMs;
    } rows[] = {{"", 0}, {"1500", 1500}, {"5000", 2000}};
    for (const Row& row : rows) {
        plat::ScopedFakeClock clock;
        KitPort port;
        DriverUnderTest driver(kPlugin, port, {.optionText = row.option});
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(Enq("01wSB07%MW0000010001")), {Hex(Ack("01wSB"))});
        const uint32_t before = plat::TickCount();
        EXPECT_EQ(driver.WriteWord(1, 0, 1, "MW"), PROTOCOL_OK) << row.option;
        const uint32_t spent = plat::TickCount() - before;
        EXPECT_GE(spent, row.delayMs) << row.option;
        EXPECT_LT(spent, row.delayMs + 50) << row.option;
    }
}

TEST(GlofaCnetOld, IsTheOldGenerationAndDrawsItsRows) {
    KitPort port;
    Method io = Method().Station(7).Type("QW").Start(0x1F, true).Buffer(10).Size(2);
    io.m.extraParam[0] = 2;
    io.m.extraParam[1] = 3;
    const int m = port.AddMethod(io);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Glofa CNET");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 10, 20);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 10, 20);
    ASSERT_EQ(row.Calls().size(), 7u);
    const char* texts[] = {"  7", "QW", " 31", " 10", "  2", "2", "3"};
    const int xs[] = {0, 4, 10, 16, 20, 25, 30};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, 10 + 9 * xs[i]);
    }
}

}  // namespace
