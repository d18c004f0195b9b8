// HanYoung SM100 (pdrv140): D register reads into the five number memories, replies of other
// stations and commands skipped, the NG error codes, the sum, and the register and bit writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"
#include "drivers/process/common/tests/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using proc::testing::kWaitBoundMs;
using proc::testing::StrayFrames;

const char* kPlugin = "pdrv140";

std::string Frame(const std::string& text) { return "02 '" + text + "' 0D 0A"; }
std::string SumFrame(const std::string& text, int delta = 0) {
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", (sum + delta) & 0xFFu);
    return Frame(text + digits);
}

std::vector<StoreExpect> AllNumbers(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    for (double v : values) {
        for (auto& e : WordDwordFloat(a, v)) s.push_back(e);
        s.push_back({DATA_TYPE_DOUBLE, a, v});
        s.push_back({DATA_TYPE_INT64, a, v});
        ++a;
    }
    return s;
}

TEST(Pdrv140, Reads) {
    const Method two = Method().Station(7).Start(100).Size(2).Buffer(20);
    const std::string request = Frame("07DRS,02,0100");
    const Case cases[] = {
        {.name = "two registers into the five memories",
         .call = two,
         .exchanges = {{request, {Frame("07DRS,OK,0001,00FF")}}},
         .result = PROTOCOL_OK,
         .stores = AllNumbers(20, {1, 255}),
         .lineEnds = "SR"},
        {"read size 1 stores the first value only", Method().Station(7).Start(100).Size(1).Buffer(20),
         {{Frame("07DRS,01,0100"), {Frame("07DRS,OK,0001,00FF")}}}, PROTOCOL_OK, AllNumbers(20, {1})},
        {"read size 0 asks for one register and stores nothing", Method().Station(7).Start(100).Size(0),
         {{Frame("07DRS,01,0100"), {Frame("07DRS,OK,FFFF")}}}, PROTOCOL_OK, {}},
        {"read size 40 asks for 32", Method().Station(1).Start(0).Size(40),
         {{Frame("01DRS,32,0000"), {Frame("01DRS,OK,0003")}}}, PROTOCOL_OK, AllNumbers(0, {3})},
        {"station modulo 100, register modulo 10000", Method().Station(105).Start(12345).Size(1),
         {{Frame("05DRS,01,2345"), {Frame("05DRS,OK,0002")}}}, PROTOCOL_OK, AllNumbers(0, {2})},
        {"another station's reply is skipped", two, {{request, {Frame("05DRS,OK,0009,0009"),
                                                                Frame("07DRS,OK,0001,0002")}}},
         PROTOCOL_OK, AllNumbers(20, {1, 2})},
        {"another command's reply is skipped", two, {{request, {Frame("07DWS,OK"), Frame("07DRS,OK,0004,0005")}}},
         PROTOCOL_OK, AllNumbers(20, {4, 5})},
        {"bytes before STX are dropped", two, {{request, {"0A 41 " + Frame("07DRS,OK,0001,0002")}}}, PROTOCOL_OK,
         AllNumbers(20, {1, 2})},
        {"the range error", two, {{request, {Frame("07NG04")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Range Error. Error Code = 04h"},
        {"the over-range error, letters in any case", two, {{request, {Frame("07ng18")}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Over Range Error. Error Code = 18h"},
        {"an unknown error code", two, {{request, {Frame("07NG20")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Unknown Error Code. Error Code = 20h"},
        {"no OK", two, {{request, {Frame("07DRS,NO,0001")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data OK Error. Recv Code = NO, Need Code = OK"},
        {"a reply too short to hold OK", two, {{request, {Frame("07DRS,")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data OK Error. Recv Code = , Need Code = OK"},
        {"a reply in pieces", two, {{request, {"02 '07DR'", "'S,OK,00'", "'01,0002' 0D", "0A"}}}, PROTOCOL_OK,
         AllNumbers(20, {1, 2})},
        {"silence", two, {{request}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR LF", two, {{request, {"02 " + Repeat(0x41, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"another station's reply restarts the time-out: the late reply is taken", two,
         {{request, {After(2500, Frame("05DRS,OK,0009,0009")), After(4500, Frame("07DRS,OK,0001,0002"))}}},
         PROTOCOL_OK, AllNumbers(20, {1, 2})},
        {.name = "other stations' replies every half time-out end the read within four time-outs",
         .call = two,
         .exchanges = {{request, StrayFrames{Frame("05DRS,OK")}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{Frame("05DRS,OK")}.BytesAfter(kWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv140, ReadsWithTheSum) {
    const Method one = Method().Station(1).Start(0).Size(1).Buffer(0);
    const Case cases[] = {
        {"request and reply carry the sum", one, {{SumFrame("01DRS,01,0000"), {SumFrame("01DRS,OK,0009")}}},
         PROTOCOL_OK, AllNumbers(0, {9}), "", "1"},
        {"a wrong sum", one, {{SumFrame("01DRS,01,0000"), {SumFrame("01DRS,OK,0009", 1)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Error. Recv BCC = 06h, Need BCC = 5h", "1"},
        {"option values other than 1 leave it off", one, {{Frame("01DRS,01,0000"), {Frame("01DRS,OK,0009")}}},
         PROTOCOL_OK, AllNumbers(0, {9}), "", "2"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv140, Writes) {
    const std::string ok = Frame("01DWS,OK");
    const Case cases[] = {
        {"1000 to the register typed 0100", WriteWord(1, 0x0100, 1000, "D"), {{Frame("01DWS,01,0100,03E8"), {ok}}},
         PROTOCOL_OK, {}},
        {"dws in small letters", WriteWord(1, 0x0100, 1, "dws"), {{Frame("01DWS,01,0100,0001"), {ok}}}, PROTOCOL_OK,
         {}},
        {"D1", WriteWord(1, 0x0100, 65536 + 2, "D1"), {{Frame("01DWS,01,0100,0002"), {ok}}}, PROTOCOL_OK, {}},
        {"with the sum", WriteWord(1, 0x0100, 1000, "D"), {{SumFrame("01DWS,01,0100,03E8"), {SumFrame("01DWS,OK")}}},
         PROTOCOL_OK, {}, "", "1"},
        {"another station's reply is skipped", WriteWord(1, 0x0100, 1, "D"),
         {{Frame("01DWS,01,0100,0001"), {Frame("02DWS,OK"), ok}}}, PROTOCOL_OK, {}},
        {"another station's reply restarts the time-out: the late reply is taken", WriteWord(1, 0x0100, 1, "D"),
         {{Frame("01DWS,01,0100,0001"), {After(2500, Frame("02DWS,OK")), After(4500, ok)}}}, PROTOCOL_OK, {}},
        {.name = "other stations' replies every half time-out end the write within four time-outs",
         .call = WriteWord(1, 0x0100, 1, "D"),
         .exchanges = {{Frame("01DWS,01,0100,0001"), StrayFrames{Frame("02DWS,OK")}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{Frame("02DWS,OK")}.BytesAfter(kWaitBoundMs)},
        {"NG", WriteWord(1, 0x0100, 1, "D"), {{Frame("01DWS,01,0100,0001"), {Frame("01NG02")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Register Input Error. Error Code = 02h"},
        {"a value that is no number is refused unsent", WriteWord(1, 0x0100, std::nan(""), "D"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"-inf too", WriteWord(1, 0x0100, -HUGE_VAL, "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"station 0", WriteWord(0, 0x0100, 1, "D"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Station Input Error. Station = 1 ~ 99"},
        {"station 120", WriteWord(120, 0x0100, 1, "D"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Station Input Error. Station = 1 ~ 99"},
        {"station 257 is refused, not written to station 01 by its low 8 bits", WriteWord(257, 0x0100, 1, "D"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Station Input Error. Station = 1 ~ 99"},
        {"station 99", WriteWord(99, 0x0100, 1, "D"), {{Frame("99DWS,01,0100,0001"), {Frame("99DWS,OK")}}},
         PROTOCOL_OK, {}},
        {"command X", WriteWord(1, 0x0100, 1, "X"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command(Extra1). Command = D"},
        {"no command", WriteWord(1, 0x0100, 1, ""), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command(Extra1). Command = D"},
        {"a register past four digits", WriteWord(1, 0x10100, 1, "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Register = 10100, Limit = 9999"},
        {"an address with a digit A-F", WriteWord(1, 0x010A, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"silence", WriteWord(1, 0x0100, 1, "D"), {{Frame("01DWS,01,0100,0001")}}, PROTOCOL_TIMEOUT, {}},
        {"the bit typed 1003 sets bit 3 of register 100", WriteBit(1, 0x1003, 1, "D"),
         {{Frame("01DRS,01,0100"), {Frame("01DRS,OK,8001")}}, {Frame("01DWS,01,0100,8009"), {ok}}}, PROTOCOL_OK,
         {}},
        {"the bit typed 100F clears bit 15", WriteBit(1, 0x100F, 0, "D"),
         {{Frame("01DRS,01,0100"), {Frame("01DRS,OK,8001")}}, {Frame("01DWS,01,0100,0001"), {ok}}}, PROTOCOL_OK,
         {}},
        {"a register read back without a value writes nothing", WriteBit(1, 0x1003, 1, "D"),
         {{Frame("01DRS,01,0100"), {Frame("01DRS,OK")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Recv Size = 0, Need Size = 1"},
        {"a read-back that fails writes nothing", WriteBit(1, 0x1003, 1, "D"),
         {{Frame("01DRS,01,0100"), {Frame("01NG02")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Register Input Error. Error Code = 02h"},
        {"block writes are refused", WriteBlock(1, 0, Bytes{1, 2, 3, 4}, 9), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = float)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv140, AGoodWriteEndsAboutFiveMillisecondsAfterItsReply) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Frame("01DWS,01,0100,0001"), {Frame("01DWS,OK")}}});
    const uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(1, 0x100, 1, "D"), PROTOCOL_OK);
    const uint32_t took = plat::TickCount() - before;
    EXPECT_GE(took, 5u);
    EXPECT_LT(took, 20u);
}

TEST(Pdrv140, TitleGenerationAndList) {
    cards::test::ExpectListLook(kPlugin, {"HanYoung SM100", 9,
                                          {"Station,", "read Command,", "start address,", "buf address,",
                                           "read Size(HanYoung SM100)"},
                                          51, 101, 55, 105});
    const auto row = proc::testing::RowOf(kPlugin, Method().Start(0x1F, true));
    ASSERT_EQ(row.calls.size(), 5u);
    EXPECT_EQ(row.calls[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
