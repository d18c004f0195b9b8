// MCS 200 series through the real plug-in: polls, replies and their checks.
#include <gtest/gtest.h>

#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv219";

std::string Ascii(const std::string& text) { return ToHex(Bytes(text.begin(), text.end())); }

// The text, its byte sum as three digits (or the digits given), CR LF.
std::string Framed(const std::string& body, const char* sumDigits = nullptr) {
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", sum % 256);
    return Ascii(body + (sumDigits ? sumDigits : digits) + "\r\n");
}

// All four memories the multi-store writes at one cell.
std::vector<StoreExpect> Cell(int32_t address, double value) {
    std::vector<StoreExpect> v = WordDwordFloat(address, value);
    v.push_back({DATA_TYPE_DOUBLE, address, value});
    return v;
}

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Mcs200, ReadsByTable) {
    const std::string poll1 = Ascii("$RQ01.086\r\n");
    const Case cases[] = {
        {"mode C", Method().Station(1).Buffer(10), {{poll1, {Framed("$RP01C7xx")}}}, PROTOCOL_OK,
         Cell(10, 2) + Cell(11, 7)},
        {"mode D", Method().Station(1).Buffer(0), {{poll1, {Framed("$RP01D4xx")}}}, PROTOCOL_OK,
         Cell(0, 3) + Cell(1, 4)},
        {"mode T in tenths", Method().Station(1).Buffer(5), {{poll1, {Framed("$RP01T00987045613")}}}, PROTOCOL_OK,
         Cell(5, 1) + Cell(6, 98.7) + Cell(7, 456.1) + Cell(8, 3)},
        {"other modes store nothing", Method().Station(1).Buffer(5), {{poll1, {Framed("$RP01X0000")}}}, PROTOCOL_OK,
         {}},
        {"station 101 is polled as 01", Method().Station(101).Buffer(10), {{poll1, {Framed("$RP01C7xx")}}},
         PROTOCOL_OK, Cell(10, 2) + Cell(11, 7)},
        {"station 42", Method().Station(42).Buffer(0), {{Framed("$RQ42."), {Framed("$RP42C1xx")}}}, PROTOCOL_OK,
         Cell(0, 2) + Cell(1, 1)},
        {.name = "bytes before '$' dropped, reply in pieces",
         .call = Method().Station(1).Buffer(10),
         .exchanges = {{poll1, {"00 41", Framed("$RP01C7xx").substr(0, 12), Framed("$RP01C7xx").substr(12)}}},
         .result = PROTOCOL_OK,
         .stores = Cell(10, 2) + Cell(11, 7),
         .lineEnds = "SR"},
        {"another station's reply is passed over", Method().Station(1).Buffer(10),
         {{poll1, {Framed("$RP02C5xx"), Framed("$RP01C7xx")}}}, PROTOCOL_OK, Cell(10, 2) + Cell(11, 7)},
        {"a reply of another kind is passed over", Method().Station(1).Buffer(10),
         {{poll1, {Framed("$RQ01C5xx"), Framed("$RP01C7xx")}}}, PROTOCOL_OK, Cell(10, 2) + Cell(11, 7)},
        {"twelve bytes are too short", Method().Station(1).Buffer(10), {{poll1, {Framed("$RP01C7")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Needed Size >= 13, Received Size = 12"},
        {"wrong sum", Method().Station(1).Buffer(10), {{poll1, {Framed("$RP01C7xx", "001")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received bcc code Error. Need bcc = 145, Received bcc = 001"},
        {"sum digits read up to the first other character", Method().Station(1).Buffer(10),
         {{poll1, {Framed("$RP01C7xx", "1x4")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received bcc code Error. Need bcc = 145, Received bcc = 001"},
        // A T reply always gives its mode; a reading it does not carry whole before the sum digits
        // is left out.
        {"a T reply without whole readings stores only its mode", Method().Station(1).Buffer(10),
         {{poll1, {Framed("$RP01T0098")}}}, PROTOCOL_OK, Cell(10, 1)},
        {"a T reply with its first reading only", Method().Station(1).Buffer(10),
         {{poll1, {Framed("$RP01T009870456")}}}, PROTOCOL_OK, Cell(10, 1) + Cell(11, 98.7)},
        {"a T reply without its last digit", Method().Station(1).Buffer(10),
         {{poll1, {Framed("$RP01T0098704561")}}}, PROTOCOL_OK, Cell(10, 1) + Cell(11, 98.7) + Cell(12, 456.1)},
        {"the shortest T reply stores its mode", Method().Station(1).Buffer(10), {{poll1, {Framed("$RP01Txx")}}},
         PROTOCOL_OK, Cell(10, 1)},
        {"silence", Method().Station(1), {{poll1, {}}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Station(1), {{poll1, {"24 " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"word writes send nothing", WriteWord(1, 2, 3.0, "X"), {}, PROTOCOL_OK, {}},
        {"bit writes send nothing", WriteBit(1, 2, 1, "X"), {}, PROTOCOL_OK, {}},
        {"block writes are refused", WriteBlock(1, 2, Hex("01 02"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of another station restarts the response timer (3 s here); such replies every half
// time-out still end the read after four time-outs, leaving the right reply at 12.5 s unread.
TEST(Mcs200, ReadWaitRestartsOnAnotherStation) {
    const std::string poll1 = Ascii("$RQ01.086\r\n"), mine = Framed("$RP01C7xx"), other = Framed("$RP02C5xx");
    const std::vector<ReplyChunk> strays = other::test::StraysThenReply(other, mine);
    const Case cases[] = {
        {"the right reply 2 s after another station's", Method().Station(1).Buffer(10),
         {{poll1, {After(2500, other), After(4500, mine)}}}, PROTOCOL_OK, Cell(10, 2) + Cell(11, 7)},
        {.name = "another station every 1.5 s ends the read at 12 s",
         .call = Method().Station(1).Buffer(10),
         .exchanges = {{poll1, strays}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(mine).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Columns of 12, 15, 12, 12 and 50 units; the row's last cell 4 units in and 50 wide.
TEST(Mcs200, PresentsItselfAndItsList) {
    cards::test::ExpectListLook(kPlugin, {"MCS 200 Series", 9,
                                          {"Station,", "Command,", "Address,", "Buf address,", "Read Size(MCS 200 Series)"},
                                          51, 101, 55, 105});
}

}  // namespace
