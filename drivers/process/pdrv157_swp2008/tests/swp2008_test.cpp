// SWP 2008 (pdrv157): the read sent and collected in one call, its three words into WORD, DWORD
// and FLOAT cells, answers of other stations, lengths or echoes passed over, the size and check
// refusals, the check turned off by option, and writes that do nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"
#include "drivers/process/common/tests/stray_frames.h"

namespace {

using namespace vl::testkit;
using proc::testing::kWaitBoundMs;
using proc::testing::StrayFrames;

const char* kPlugin = "pdrv157";

// '@', the body, its XOR as two hexadecimal characters, CR.
std::string Frame(const std::string& body) {
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char check[3];
    std::snprintf(check, sizeof check, "%02X", x);
    return "40 '" + body + check + "' 0D";
}

std::vector<StoreExpect> Words(int32_t first, double a, double b, double c) {
    auto s = WordDwordFloat(first, a);
    for (const auto& e : WordDwordFloat(first + 1, b)) s.push_back(e);
    for (const auto& e : WordDwordFloat(first + 2, c)) s.push_back(e);
    return s;
}

TEST(Pdrv157, Reads) {
    const Method five = Method().Station(5).Type("READ").Buffer(10);
    const std::string q = "40 '05RD13' 0D";
    const std::string good = Frame("05RD0000FF2345FFFF");
    const Case cases[] = {
        {.name = "station 5: sent and collected in one call, the words into three cells",
         .call = five,
         .exchanges = {{q, {"41 42 " + good}}},
         .result = PROTOCOL_OK,
         .stores = Words(10, 255, 9029, 65535),
         .results = {PROTOCOL_OK},
         .lineEnds = "SR"},
        {.name = "station 12 echoed in decimal; lower-case letters and other characters count as 0",
         .call = Method().Station(12).Buffer(0),
         .exchanges = {{Frame("12RD"), {Frame("12RD00abcdXY12A0F0")}}},
         .result = PROTOCOL_OK,
         .stores = Words(0, 0, 0x0012, 0xA0F0)},
        {"station 112 is refused unsent: asked as 12, its answer would never be of 112", Method().Station(112), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 112, Need 0 ~ 99"},
        {"station 6405 is refused unsent: controller 05 would answer for it", Method().Station(6405).Buffer(10), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 6405, Need 0 ~ 99"},
        {.name = "station 99",
         .call = Method().Station(99).Buffer(0),
         .exchanges = {{Frame("99RD"), {Frame("99RD0000FF2345FFFF")}}},
         .result = PROTOCOL_OK,
         .stores = Words(0, 255, 9029, 65535)},
        {.name = "buffer 65535: the words go to the memory's cells 65535 to 65537",
         .call = Method().Station(5).Buffer(65535),
         .exchanges = {{q, {good}}},
         .result = PROTOCOL_OK,
         .stores = Words(65535, 255, 9029, 65535),
         .sizes = {.words = 70000, .floats = 70000, .dwords = 70000}},
        {.name = "another station, 23 bytes and another echo are passed over",
         .call = five,
         .exchanges = {{q, {Frame("06RD0000FF2345FFFF") + Frame("05RD0000FF2345FFFF0") + Frame("05XX0000FF2345FFFF") +
                                good}}},
         .result = PROTOCOL_OK,
         .stores = Words(10, 255, 9029, 65535)},
        {"only frames of others: the time-out", five, {{q, {Frame("06RD0000FF2345FFFF")}}}, PROTOCOL_TIMEOUT, {}},
        {"another station's answer restarts the time-out: the late answer is taken", five,
         {{q, {After(2500, Frame("06RD0000FF2345FFFF")), After(4500, good)}}}, PROTOCOL_OK,
         Words(10, 255, 9029, 65535)},
        {.name = "other stations' answers every half time-out end the read within four time-outs",
         .call = five,
         .exchanges = {{q, StrayFrames{Frame("06RD0000FF2345FFFF")}.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = StrayFrames{Frame("06RD0000FF2345FFFF")}.BytesAfter(kWaitBoundMs)},
        {"a bad check", five, {{q, {"40 '05RD0000FF2345FFFF' '00' 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Check Sum Error. Recv Sum = 00h, Need Sum = 13h"},
        {.name = "option 0 takes a bad check",
         .call = five,
         .exchanges = {{q, {"40 '05RD0000FF2345FFFF' '00' 0D"}}},
         .result = PROTOCOL_OK,
         .stores = Words(10, 255, 9029, 65535),
         .option = "0"},
        {"silence", five, {{q}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", five, {{q, {"40 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv157, Writes) {
    const Case cases[] = {
        {"a word write does nothing", WriteWord(5, 1, 7, "x"), {}, PROTOCOL_OK, {}},
        {"a bit write does nothing", WriteBit(5, 1, 1), {}, PROTOCOL_OK, {}},
        {"a block write is refused", WriteBlock(5, 0, Bytes{1}, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv157, MethodRow) {
    const auto row =
        proc::testing::RowOf(kPlugin, Method().Station(5, "5").Type("READ").Start(0x1F, true).Buffer(10).Size(3));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{"5", "READ", " 1Fh", " 10", "  3"}));
}

}  // namespace
