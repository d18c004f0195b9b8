// Particle counter C10/77 (pdrv191): the three-character poll, the answer line's size and
// station checks, the blank-separated hexadecimal counts and the writes that send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv191";

// An answer line: "=", the station, one character not read, the items joined by blanks, CR LF.
std::string Answer(const std::string& station, const std::vector<std::string>& items) {
    std::string text = "=" + station + " ";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? " " : "") + items[i];
    return "'" + text + "' 0D 0A";
}

// Seven eight-digit items make the shortest answer the counter sends (67 bytes).
const std::vector<std::string> kSeven = {"00000FFF", "0000001G", "00000000", "00000001",
                                         "FFFFFFFF", "00000010", "000ABCD"};

std::vector<StoreExpect> Counts(int32_t first, const std::vector<double>& values) {
    std::vector<StoreExpect> out;
    for (size_t i = 0; i < values.size(); ++i)
        for (auto& s : WordDwordFloat(first + static_cast<int32_t>(i), values[i])) out.push_back(s);
    return out;
}

const std::vector<double> kSevenValues = {4095, 16, 0, 1, 4294967295.0, 16, 0xABCD};

std::vector<std::string> Items(int n) {
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) {
        char t[12];
        std::snprintf(t, sizeof t, "%X", i);
        items.push_back(t);
    }
    return items;
}

std::vector<double> ValuesUpTo(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

TEST(Pdrv191, Reads) {
    const std::string good = Answer("1A", kSeven);  // 'text' 0D 0A, cut inside the text
    const Case cases[] = {
        {.name = "station 26 in two pieces, counts from the buffer address",
         .call = Method().Station(26).Buffer(10),
         .exchanges = {{"'S1A'", {good.substr(0, 20) + "'", "'" + good.substr(20)}}},
         .stores = Counts(10, kSevenValues),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"option 1 polls station 00 whatever the method's", Method().Station(26), {{"'S00'", {Answer("00", kSeven)}}},
         PROTOCOL_OK, Counts(0, kSevenValues), {}, "1"},
        {"option 0 keeps the station; only its low byte is sent", Method().Station(0x11A),
         {{"'S1A'", {Answer("1A", kSeven)}}}, PROTOCOL_OK, Counts(0, kSevenValues), {}, "0"},
        {"the answer's station in lower case passes", Method().Station(26), {{"'S1A'", {Answer("1a", kSeven)}}},
         PROTOCOL_OK, Counts(0, kSevenValues)},
        {"bytes before the = are dropped", Method().Station(1), {{"'S01'", {"'xy' 0D 0A", Answer("01", kSeven)}}},
         PROTOCOL_OK, Counts(0, kSevenValues)},
        // Several blanks between counts are one separator: the count after them keeps its cell.
        {"a run of blanks counts as one", Method().Station(2).Buffer(10),
         {{"'S02'", {"'=02   00000FFF  0000001G   00000000 00000001    FFFFFFFF 00000010  000ABCD  ' 0D 0A"}}},
         PROTOCOL_OK, Counts(10, kSevenValues)},
        {"items past 101 are left out", Method().Station(2).Buffer(10), {{"'S02'", {Answer("02", Items(120))}}},
         PROTOCOL_OK, Counts(10, ValuesUpTo(101))},
        // Cells past 65535 would wrap onto the first cells of memory: they are not stored.
        {"counts past the last cell are left out", Method().Station(2).Buffer(65533),
         {{"'S02'", {Answer("02", kSeven)}}}, PROTOCOL_OK, Counts(65533, {4095, 16, 0})},
        {"an answer of 66 bytes", Method().Station(26),
         {{"'S1A'", {Answer("1A", {"00000FFF", "0000001G", "00000000", "00000001", "FFFFFFFF", "00000010", "00ABCD"})}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Need Size >= 67, Received Size = 66"},
        {"another station's answer", Method().Station(26), {{"'S1A'", {Answer("1B", kSeven)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Error. Need Station = 1A, Received Station = 1B"},
        {"option 1 checks the answer against 00", Method().Station(26), {{"'S00'", {Answer("1A", kSeven)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Error. Need Station = 00, Received Station = 1A", "1"},
        {"a silent counter", Method().Station(26), {{"'S1A'"}}, PROTOCOL_TIMEOUT},
        {"a line without CR LF fills the receive area", Method().Station(26),
         {{"'S1A'", {"'=1A ' " + Repeat('0', 1020)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv191, WritesSendNothing) {
    RunCase(kPlugin, {"bit", WriteBit(1, 2, 1), {}, PROTOCOL_OK});
    RunCase(kPlugin, {"word", WriteWord(1, 2, 5.5, "X"), {}, PROTOCOL_OK});
}

TEST(Pdrv191, TitleGenerationAndList) {
    cards::test::ExpectListLook(kPlugin, {"Particle Counter C10/77", 7,
                                          {"Station,", "read type,", "start address,", "buf address,",
                                           "read Size(Particle Counter C10/77)"},
                                          51, 101, 55, 105});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
