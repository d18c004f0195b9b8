// Ingersoll-Rand MP3/MVP controllers (pdrv138): the ten-byte frames and their checksum, replies of
// several frames, acknowledgements and the requests sent twice, the decoding forms, and the
// operator commands with their acknowledged steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"

namespace {

using namespace vl::testkit;
using Stores = std::vector<StoreExpect>;

const char* kPlugin = "pdrv138";

// STX, seven characters and their checksum (digits count their value, other bytes themselves;
// C = -sum, low digit first).
std::string F(const std::string& seven) {
    unsigned sum = 2;
    for (char c : seven) sum += (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : static_cast<unsigned char>(c);
    const unsigned cs = (0u - sum) & 0xFF;
    const char* hex = "0123456789ABCDEF";
    return "02 '" + seven + hex[cs & 15] + hex[cs >> 4] + "'";
}
std::string Frames(const std::string& data) {  // data characters, six a frame, byte 1 '0'
    std::string s;
    for (size_t i = 0; i < data.size(); i += 6) s += F("0" + data.substr(i, 6)) + " ";
    return s;
}
std::string Ack(const std::string& first = "0000000") { return F(first) + " " + F("2010000"); }
std::string MvpAck() { return F("0000000") + " " + F("2310000"); }
Stores Words(int first, std::initializer_list<double> v) { return Values(DATA_TYPE_WORD, first, v); }

TEST(Mp3Mvp, Reads) {
    ASSERT_EQ(Hex(F("1310100")), Hex("02 31 33 31 30 31 30 30 38 46")) << "the STATUS request to station 1";
    const std::string status = F("1310100");
    // ACTUAL: 51 words; 31 and 49 of 9123 lose 9000, 30 keeps it.
    std::string actual(204, '0');
    for (int k : {30, 31, 49}) actual.replace(4 * k, 4, "3A32");  // 9123 = 23A3h, low digit first
    std::vector<double> actualCells(51, 0.0);
    actualCells[30] = 9123, actualCells[31] = 123, actualCells[49] = 123;
    Stores actualStores;
    for (int k = 0; k < 51; ++k) actualStores.push_back({DATA_TYPE_WORD, 10 + k, actualCells[k], {}});
    const Case cases[] = {
        {"STATUS decoded from its acknowledged pair", Method().Station(1).Type("STATUS").Buffer(10),
         {{status, {F("0563412"), F("2010000")}}}, PROTOCOL_OK, Words(10, {33, 16, 13, 37})},
        {"noise before STX; a station past 12 bits", Method().Station(0x1001).Type("STATUS").Buffer(10),
         {{status, {"41 0D " + Ack("0563412")}}}, PROTOCOL_OK, Words(10, {33, 16, 13, 37})},
        {"STATUS without its mark ends after 14 frames, storing nothing", Method().Station(1).Type("STATUS").Buffer(10),
         {{status, {Frames(std::string(84, '0'))}}}, PROTOCOL_OK},
        {"ACTUAL: 34 frames, 51 words", Method().Station(1).Type("ACTUAL").Buffer(10),
         {{F("1360100"), {Frames(actual)}}}, PROTOCOL_OK, actualStores},
        {"ACTUAL answered by an acknowledgement", Method().Station(1).Type("ACTUAL").Buffer(10),
         {{F("1360100"), {Ack()}}}, PROTOCOL_CODE_BAD},
        {"an acknowledgement as the first frame", Method().Station(1).Type("STATUS").Buffer(10),
         {{status, {F("2010000")}}}, PROTOCOL_CODE_BAD},
        {"BYPASS", Method().Station(1).Type("BYPASS").Buffer(10),
         {{F("13B0100"), {Frames("10" "2100" "3200" "43")}}}, PROTOCOL_OK, Words(10, {1, 0x12, 0x23, 0x34})},
        {"a wrong checksum", Method().Station(1).Type("BYPASS").Buffer(10),
         {{F("13B0100"), {F("0000000"), "02 '000000000'"}}}, PROTOCOL_CODE_BAD},
        {"NAK", Method().Station(1).Type("STATUS").Buffer(10), {{status, {"15"}}}, PROTOCOL_CODE_BAD},
        {"M_FLAG: three frames, status form and three bytes", Method().Station(2).Type("M_FLAG").Buffer(10),
         {{F("1320200"), {Frames("563412" "000000" "000000")}}}, PROTOCOL_OK,
         Words(10, {33, 16, 13, 37, 0x65, 0x43, 0x21})},
        {"M_EXT completes on its MVP mark", Method().Station(2).Type("M_EXT").Buffer(10),
         {{F("1301200"), {F("0563412"), F("2310000")}}}, PROTOCOL_OK, Words(10, {33, 16, 13, 37})},
        {"silence", Method().Station(1).Type("STATUS").Buffer(10), {{status}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Frames without the acknowledgement mark restart the time-out of STATUS and M_EXT (3 s here);
// such frames every half time-out still end the read after four time-outs. Only STATUS gives up
// after 14 of them: M_EXT waits on for its mark.
TEST(Mp3Mvp, AcknowledgedReadsWaitOnPastOtherFrames) {
    const Method ext = Method().Station(2).Type("M_EXT").Buffer(10);
    const std::string request = F("1301200");
    const Case cases[] = {
        {"M_EXT: its mark 2 s after the first frame", ext,
         {{request, {After(2500, F("0563412")), After(4500, F("2310000"))}}}, PROTOCOL_OK,
         Words(10, {33, 16, 13, 37})},
        {.name = "M_EXT: a frame every 1.5 s ends the read at 12 s",
         .call = ext,
         .exchanges = {{request, other::test::StraysThenReply(F("0563412"), F("2310000"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(F("2310000")).size()},
        {"M_EXT: 14 frames without the mark, then silence", ext,
         {{request, {Frames(std::string(84, '0'))}}}, PROTOCOL_TIMEOUT},
        {.name = "STATUS: a frame every 1.5 s ends the read at 12 s",
         .call = Method().Station(1).Type("STATUS").Buffer(10),
         .exchanges = {{F("1310100"), other::test::StraysThenReply(F("0563412"), F("2010000"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(F("2010000")).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Mp3Mvp, FlagIsSentAgainAfterItsAcknowledgement) {
    std::string data(84, '0');
    data.replace(0, 2, "10");    // byte 0 = 1
    data.replace(70, 6, "43210A");  // word 70 = 1234h, byte 74 = A0h
    data.replace(82, 2, "F0");   // byte 82 = 0Fh (cell 39)
    Stores full;
    for (int k = 0; k <= 39; ++k) {
        const double v = k == 0 ? 1 : k == 35 ? 0xA01234 : k == 39 ? 0x0F : 0;
        full.push_back({DATA_TYPE_WORD, k, k == 35 ? 0x1234 : v, {}});  // WORD keeps the low 16 bits
        if (k == 35) full.push_back({DATA_TYPE_DWORD, 35, v, {}});
    }
    const std::string flag = F("1310100");
    RunCase(kPlugin, {"FLAG: acknowledged, sent again, 14 frames", Method().Station(1).Type("FLAG").Buffer(0),
                      {{flag, {Ack()}}, {flag, {Frames(data)}}}, PROTOCOL_OK, full});
    Stores shortForm(full.begin(), full.begin() + 38);  // cells 0..36 with the DWORD of 35
    RunCase(kPlugin, {"any other text reads FLAG; size 13 takes 13 frames",
                      Method().Station(1).Type("X").Size(13).Buffer(0),
                      {{flag, {Ack()}}, {flag, {Frames(data.substr(0, 78))}}}, PROTOCOL_OK, shortForm});
}

TEST(Mp3Mvp, Writes) {
    const std::string stop = F("1320100");
    const std::string sendCommand = F("13F0100");
    ASSERT_EQ(Hex(sendCommand), Hex("02 31 33 46 30 31 30 30 41 45"));
    const std::string sendData = "02 30 44 32 37 31 31 32 34 45";
    const Case cases[] = {
        {"STOP is sent twice", WriteWord(1, 0, 0, "STOP"), {{stop, {Ack()}}, {stop, {Ack()}}}, PROTOCOL_OK},
        {"RESETX is RESET", WriteBit(1, 0, 1, "RESETX"), {{F("1330100"), {Ack()}}, {F("1330100"), {Ack()}}},
         PROTOCOL_OK},
        {"SEND: the command, then the data frame twice", WriteWord(1, 0x21, 2345, "SEND"),
         {{sendCommand, {Ack()}}, {sendData, {Ack()}}, {sendData, {Ack()}}}, PROTOCOL_OK},
        {"STOP answered with data frames", WriteWord(1, 0, 0, "STOP"), {{stop, {F("0000000"), F("0000000")}}},
         PROTOCOL_CODE_BAD},
        {"M_HIGH: the command, then its data frame", WriteWord(2, 0, 0x1234, "M_HIGH"),
         {{F("1330200"), {MvpAck()}}, {F("0432100"), {MvpAck()}}}, PROTOCOL_OK},
        {"M_START: one step", WriteWord(2, 0, 0, "M_START"), {{F("1310200"), {MvpAck()}}}, PROTOCOL_OK},
        {"SEND to 0026h is refused unsent", WriteWord(1, 0x26, 1, "SEND"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Send Data Address Error. Address = 001E ~ 0025, 002D, 002E, 0064, 00A4"},
        // Cut to 16 bits, 1001Eh would pass as 1Eh.
        {"SEND to 1001Eh is refused unsent", WriteWord(1, 0x1001E, 1, "SEND"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Send Data Address Error. Address = 001E ~ 0025, 002D, 002E, 0064, 00A4"},
        {"RESE is no command", WriteWord(1, 0, 0, "RESE"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = STOP, RESET, ACK, START, UNLOAD, MOD, DUAL, SEND,\n"
         " M_START, M_STOP, M_LOAD, M_UNLOAD, M_RESET, M_HIGH, M_LOW"},
        {"a SEND value past 25599 is refused unsent", WriteWord(1, 0x21, 30000, "SEND"), {}, PROTOCOL_SIZE_TOO_BIG},
        {"a SEND value that is no number is refused unsent", WriteWord(1, 0x21, std::nan(""), "SEND"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"an M_LOW value of infinity is refused unsent", WriteWord(2, 0, HUGE_VAL, "M_LOW"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = inf is not a finite number."},
        {"SEND 25599, the most its two digits of hundreds carry", WriteWord(1, 0x21, 25599, "SEND"),
         {{sendCommand, {Ack()}}, {F("036FF12"), {Ack()}}, {F("036FF12"), {Ack()}}}, PROTOCOL_OK},
        // The value is held as written against that top: its low 16 bits would send 65536 + 2345 and
        // -65536 + 2345 as 2345.
        {"SEND 67881 is refused unsent, not sent as 2345", WriteWord(1, 0x21, 67881, "SEND"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Send Value = 67881, Limit = 25599"},
        {"SEND -63191 is refused unsent, not sent as 2345", WriteWord(1, 0x21, -63191, "SEND"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Send Value = -63191, Limit = 25599"},
        {"silence", WriteWord(1, 0, 0, "STOP"), {{stop}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Mp3Mvp, PresentsItselfAndItsList) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(4).Type("ANY").Start(0x1A, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "INGERSOLL-RAND MP3/MVP");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station, read data type, address, buf address, read size (INGERSOLL-RAND MP3/MVP Seriel)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[4].x, 38 * row.Calls()[1].x / 8);
    // Every number "%3d", the start address too although it was written in hexadecimal.
    const char* const cells[] = {"  4", "ANY", " 26", " 10", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
}

}  // namespace
