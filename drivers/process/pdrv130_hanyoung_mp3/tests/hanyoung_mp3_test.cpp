// HanYoung Nux MP3 (pdrv130): item reads with their value, status flags and digit, the scaled
// item's decimal point, frames of other stations passed over, the checks in their order, item
// writes with sign, decimal point and six digits, and the pause after a write.
#include <gtest/gtest.h>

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

const char* kPlugin = "pdrv130";

std::string Frame(const std::string& text) { return "02 '" + text + "' 03"; }

std::vector<StoreExpect> Numbers(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    for (double v : values) {
        for (auto& e : WordDwordFloat(a, v)) s.push_back(e);
        s.push_back({DATA_TYPE_DOUBLE, a++, v});
    }
    return s;
}

TEST(Pdrv130, Reads) {
    const std::string answer = Frame("01ROK-20045671017");
    const Method scaled = Method().Station(1).Type("18").Buffer(10);
    const std::string request18 = Frame("01R18");
    const Case cases[] = {
        {.name = "the scaled item",
         .call = scaled,
         .exchanges = {{request18, {answer}}},
         .result = PROTOCOL_OK,
         .stores = Numbers(10, {-456.7, 5, 7}),
         .lineEnds = "SR"},
        {"another item ignores the decimal point", Method().Station(1).Type("5").Buffer(10),
         {{Frame("01R05"), {answer}}}, PROTOCOL_OK, Numbers(10, {-4567, 5, 7})},
        {"item 0 reads 18", Method().Station(1).Type("0"), {{request18, {Frame("01ROK+0123456000x")}}}, PROTOCOL_OK,
         Numbers(0, {123.456, 0, 0})},
        {"item 20 reads 18", Method().Station(1).Type("20"), {{request18, {Frame("01ROK 1123456111 9")}}}, PROTOCOL_OK,
         Numbers(0, {1234.56, 7, 0})},
        {"ABC reads 18 and a point digit 3 leaves the value whole", Method().Station(1).Type("ABC"),
         {{request18, {Frame("01rok+3123456010 2")}}}, PROTOCOL_OK, Numbers(0, {123456, 2, 0})},
        {"an empty type text reads 18", Method().Station(101).Type(""), {{request18, {answer}}}, PROTOCOL_OK,
         Numbers(0, {-456.7, 5, 7})},
        {"stray bytes before STX and an answer in pieces", scaled,
         {{request18, {"41 42 02 '01ROK-2'", "'0045671017' 03"}}}, PROTOCOL_OK, Numbers(10, {-456.7, 5, 7})},
        {"frames of another station and direction are passed over", scaled,
         {{request18, {Frame("02ROK-20045671017"), Frame("01WOK-20045671017"), answer}}}, PROTOCOL_OK,
         Numbers(10, {-456.7, 5, 7})},
        {"another station's frame restarts the time-out: the late answer is taken", scaled,
         {{request18, {After(2500, Frame("02ROK+00000010000")), After(4500, answer)}}}, PROTOCOL_OK,
         Numbers(10, {-456.7, 5, 7})},
        {.name = "other stations' frames every half time-out end the read within four time-outs",
         .call = scaled,
         .exchanges = {{request18, StrayFrames{Frame("02ROK+00000010000")}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{Frame("02ROK+00000010000")}.BytesAfter(kWaitBoundMs)},
        {"a reply one byte short", scaled, {{request18, {Frame("01ROK-2004567101")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 18, Need Size >= 19"},
        {"not OK", scaled, {{request18, {Frame("01RNG-20045671017")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Read/Write OK code receive Error. Need code = OK, Received code = NG"},
        {"silence", scaled, {{request18}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", scaled, {{request18, {"02 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv130, Writes) {
    const char* kCommandText = "Write Command Input Error. CommandA = 1 ~ 17.";
    const Case cases[] = {
        {"sign, decimal point and six digits", WriteWord(2, 0, -12.5, "3", 1),
         {{Frame("02W03-1000012"), {Frame("02WOK0")}}}, PROTOCOL_OK, {}},
        {"a decimal point past 3 is 3", WriteWord(2, 0, 250, "17", 7), {{Frame("02W17+3000250"), {Frame("02WOK0")}}},
         PROTOCOL_OK, {}},
        {"a bit write", WriteBit(1, 0, 1, "1"), {{Frame("01W01+0000001"), {Frame("01wok0")}}}, PROTOCOL_OK, {}},
        {"another station's answer is passed over", WriteWord(2, 0, 1, "3"),
         {{Frame("02W03+0000001"), {Frame("03WOK0"), Frame("02ROK0"), Frame("02WOK0")}}}, PROTOCOL_OK, {}},
        {"another station's answer restarts the time-out: the late answer is taken", WriteWord(2, 0, 1, "3"),
         {{Frame("02W03+0000001"), {After(2500, Frame("03WOK0")), After(4500, Frame("02WOK0"))}}}, PROTOCOL_OK, {}},
        {.name = "other stations' answers every half time-out end the write within four time-outs",
         .call = WriteWord(2, 0, 1, "3"),
         .exchanges = {{Frame("02W03+0000001"), StrayFrames{Frame("03WOK0")}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{Frame("03WOK0")}.BytesAfter(kWaitBoundMs)},
        {"not OK", WriteWord(2, 0, 1, "3"), {{Frame("02W03+0000001"), {Frame("02WNG0")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Read/Write OK code receive Error. Need code = OK, Received code = NG"},
        {"item 0", WriteWord(2, 0, 1, "0"), {}, PROTOCOL_REPLY_REJECTED, {}, kCommandText},
        {"item 18", WriteWord(2, 0, 1, "18"), {}, PROTOCOL_REPLY_REJECTED, {}, kCommandText},
        {"no item", WriteWord(2, 0, 1, ""), {}, PROTOCOL_REPLY_REJECTED, {}, kCommandText},
        {"item 65539 is refused unsent, not written as item 3", WriteWord(2, 0, 1, "65539"), {}, PROTOCOL_REPLY_REJECTED,
         {}, kCommandText},
        {"item -65535 is refused unsent", WriteWord(2, 0, 1, "-65535"), {}, PROTOCOL_REPLY_REJECTED, {}, kCommandText},
        {"a magnitude past six digits is refused unsent", WriteWord(2, 0, -1000000, "3"), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Setting Value Error. Value = -1000000 does not fit its field of 6 characters."},
        {"silence", WriteWord(2, 0, 1, "3"), {{Frame("02W03+0000001")}}, PROTOCOL_TIMEOUT, {}},
        // Two digits cannot carry them: 100 would go out as another controller's 00, -1 malformed.
        {"station 100 is refused unsent", WriteWord(100, 0, 1, "3"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 100, Need 0 ~ 99"},
        {"a negative station is refused unsent", WriteWord(-1, 0, 1, "3"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = -1, Need 0 ~ 99"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv130, PauseAfterWrite) {
    struct Row {
        const char* option;
        uint32_t least, below;
    } rows[] = {{"", 500, 600}, {"0", 0, 100}, {"6000", 500, 600}, {"-1", 500, 600}, {"2000", 2000, 2100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        plat::ScopedFakeClock clock;
        KitPort port;
        DriverUnderTest driver(kPlugin, port, {.optionText = row.option});
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(Frame("01W01+0000001")), {Hex(Frame("01WOK0"))});
        const uint32_t before = plat::TickCount();
        EXPECT_EQ(driver.WriteWord(1, 0, 1, "1"), PROTOCOL_OK);
        const uint32_t took = plat::TickCount() - before;
        EXPECT_GE(took, row.least);
        EXPECT_LT(took, row.below);
    }
}

TEST(Pdrv130, ListLook) {
    cards::test::ExpectListLook(kPlugin, {"HanYoung MP3", 9,
                                          {"Station,", "read Command,", "start address,", "buf address,",
                                           "read Size(HanYoung Nux MP3)"},
                                          51, 101, 55, 105});
    const auto row = proc::testing::RowOf(kPlugin, Method().Start(0x1F, true));
    ASSERT_EQ(row.calls.size(), 5u);
    EXPECT_EQ(row.calls[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
