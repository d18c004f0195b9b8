// Water telemetry receive (pdrv185): the 7-byte poll, the 16-byte answer's station, command and
// optional CRC checks, and the four values stored by the method's data type.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv185";

std::string Poll(const char* station) { return WithCrcHighFirst(std::string("02 ") + station + " 53 00 00"); }
// STX, station, command, three bytes not read, the four values; CRC low byte first.
std::string Answer(const char* station, const char* command = "73") {
    return WithCrc(std::string("02 ") + station + " " + command + " AA BB CC 00 01 02 03 FF FF 00 00");
}
std::string Corrupted(std::string answer) {
    answer.back() = answer.back() == '0' ? '1' : '0';
    return answer;
}

TEST(Pdrv185, Reads) {
    const std::string good = Answer("03");
    const Case cases[] = {
        {.name = "station 3 in pieces after a stray byte, WORD",
         .call = Method().Station(3).Buffer(20).Data(DATA_TYPE_WORD),
         .exchanges = {{Poll("03"), {"55", good.substr(0, 12), good.substr(12)}}},
         .stores = Values(DATA_TYPE_WORD, 20, {1, 515, 65535, 0}),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"DWORD memory; the station's low byte", Method().Station(0x103).Data(DATA_TYPE_DWORD),
         {{Poll("03"), {good}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {1, 515, 65535, 0})},
        {"a corrupted CRC passes by default", Method().Station(3), {{Poll("03"), {Corrupted(good)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 515, 65535, 0}), {}, "0"},
        {"values past cell 65535 are left out", Method().Station(3).Buffer(65534), {{Poll("03"), {good}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 65534, {1, 515})},
        {"another station", Method().Station(4), {{Poll("04"), {good}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station No. Error. Need Station = 4, Received Station = 3"},
        {"S in place of s", Method().Station(3), {{Poll("03"), {Answer("03", "53")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Command Code Error. Need Command = s, Received Command = S(83)"},
        {"a silent station", Method().Station(3), {{Poll("03")}}, PROTOCOL_TIMEOUT},
        {"a short answer", Method().Station(3), {{Poll("03"), {good.substr(0, 20)}}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv185, CrcCheckedWithOption) {
    const std::string bad = Corrupted(Answer("03"));
    // The text names both CRCs: the received one from the answer's last two bytes, low first.
    const Bytes b = Hex(bad);
    char text[80];
    const unsigned received = b[14] | (b[15] << 8);
    const unsigned need = Hex(Answer("03"))[14] | (Hex(Answer("03"))[15] << 8);
    std::snprintf(text, sizeof text, "Received CRC Error. Recv CRC = %04X, Need CRC = %04X", received, need);
    RunCase(kPlugin, {"a corrupted CRC with option 1", Method().Station(3), {{Poll("03"), {bad}}},
                      PROTOCOL_DRIVER_ERROR, {}, text, "1"});
    RunCase(kPlugin, {"a good CRC with option 1", Method().Station(3), {{Poll("03"), {Answer("03")}}}, PROTOCOL_OK,
                      Values(DATA_TYPE_WORD, 0, {1, 515, 65535, 0}), {}, "1"});
}

TEST(Pdrv185, WritesSendNothing) {
    RunCase(kPlugin, {"bit", WriteBit(1, 2, 1), {}, PROTOCOL_OK});
    RunCase(kPlugin, {"word", WriteWord(1, 2, 5), {}, PROTOCOL_OK});
}

TEST(Pdrv185, TitleGenerationAndList) {
    cards::test::ExpectListLook(kPlugin, {"Water Receive Data", 7,
                                          {"Station,", "Command,", "start address,", "buf address,",
                                           "read size(Water Receive Data)"},
                                          56, 106, 60, 110});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
