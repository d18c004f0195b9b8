// ACR120 card reader (pdrv081): card detection, login and the three block or value-block reads,
// the reply checks, the login key from the option text, and every write command with its
// preceding detection, login and block read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/cards/common/tests/strays.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv081";

// A frame of station 1: STX, station, the count of the bytes, the bytes, their BCC (station
// through the last byte), ETX.
std::string F(const std::string& bytes) {
    char head[16];
    std::snprintf(head, sizeof head, "02 01 %02zX ", Hex(bytes).size());
    return WithXor(head + bytes, 1) + " 03";
}

Stores N(int32_t cell, double value) { return Number(cell, value, kWordDwordFloat); }
Stores Ns(int32_t first, std::initializer_list<double> values) { return Numbers(first, values, kWordDwordFloat); }

const std::string kDetect = F("73");
const std::string kCard = F("DE AD BE EF");
const std::string kLogin = F("6C 05 AA FF FF FF FF FF FF");  // sector 5, the factory key
const std::string kLoggedIn = F("'L'");
const std::string kNoCard = F("'N'");
const std::string kBlock = "'ABCD' 00 00 00 01 00 00 00 02 00 00 00 03";

// Sector 5 (start address 45), cells from 10.
Method Reader(const char* type) { return Method().Station(1).Type(type).Start(45).Buffer(10); }
Stores Found(int32_t k) { return N(k, 1) + N(k + 1, 0xDEADBEEF) + N(k + 2, 1); }
Stores Cleared(int32_t k) {
    Stores s;
    for (int i = 0; i < 3; ++i) s = s + N(k + i, 0) + Text(k + i, "");
    return s;
}
Stores Block(int32_t cell) { return Text(cell, "ABCD") + Ns(cell, {0x41424344, 1, 2, 3}); }
std::vector<Exchange> LoggedIn(std::vector<Exchange> then) {
    std::vector<Exchange> e = {{kDetect, {kCard}}, {kLogin, {kLoggedIn}}};
    e.insert(e.end(), then.begin(), then.end());
    return e;
}

TEST(Acr120, Reads) {
    const std::string values = F("00 00 01 00");
    const Case cases[] = {
        {.name = "r: blocks 20, 21 and 22 of sector 5",
         .call = Reader("R"),
         .exchanges = LoggedIn({{F("72 14"), {F(kBlock)}}, {F("72 15"), {F(kBlock)}}, {F("72 16"), {F(kBlock)}}}),
         .result = PROTOCOL_OK,
         .stores = Found(10) + Block(13) + Block(17) + Block(21),
         .lineEnds = "SRSRSRSRSR"},
        {"rv: the value blocks", Reader("rv"),
         LoggedIn({{F("72 76 14"), {values}}, {F("72 76 15"), {values}}, {F("72 76 16"), {values}}}), PROTOCOL_OK,
         Found(10) + Ns(13, {256, 256, 256})},
        {"any other text reads value blocks; replies of another length store nothing", Reader("xy"),
         LoggedIn({{F("72 76 14"), {F("01")}}, {F("72 76 15"), {F("01")}}, {F("72 76 16"), {F("01")}}}), PROTOCOL_OK,
         Found(10)},
        {"a detection reply of another length is skipped", Reader("rv"),
         {{kDetect, {F("01 02"), kNoCard}}}, PROTOCOL_NOT_COUNTED, Cleared(10)},
        {"no card", Reader("r"), {{kDetect, {kNoCard}}}, PROTOCOL_NOT_COUNTED, Cleared(10)},
        {"login refused", Reader("r"), {{kDetect, {kCard}}, {kLogin, {F("'E'")}}}, PROTOCOL_REPLY_REJECTED,
         N(10, 1) + N(11, 0xDEADBEEF), "Login Error. Check Login Type or Password."},
        {"a wrong BCC", Reader("r"), {{kDetect, {"02 01 04 DE AD BE EF 00 03"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Bcc Data Error. Need Bcc = 27h, Received Bcc = 00h"},
        {"a frame that does not end in 03h waits on; noise before the STX", Reader("r"),
         {{kDetect, {"7F 02 01 04 DE AD BE EF 27 00"}}}, PROTOCOL_TIMEOUT, Cleared(10)},
        {"silence", Reader("r"), {{kDetect}}, PROTOCOL_TIMEOUT, Cleared(10)},
        {"receive area full", Reader("r"), {{kDetect, {"02 01 FF " + Repeat(0x41, 1021)}}}, PROTOCOL_SIZE_TOO_BIG,
         Cleared(10)},
        {"the option's twelve digits are the key", Reader("r"),
         {{kDetect, {kCard}}, {F("6C 05 AA A0 A1 A2 A3 A4 A5"), {F("'E'")}}}, PROTOCOL_REPLY_REJECTED,
         N(10, 1) + N(11, 0xDEADBEEF), "", "A0A1A2A3A4A5"},
        {"four digits change the first two key bytes", Reader("r"),
         {{kDetect, {kCard}}, {F("6C 05 AA 12 34 FF FF FF FF"), {F("'E'")}}}, PROTOCOL_REPLY_REJECTED,
         N(10, 1) + N(11, 0xDEADBEEF), "", "1234"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A detection reply of another length is skipped and the wait starts again (time-out 3 s), in a
// read and in the sector read of a write: the card 2 s after it is taken; such replies every half
// time-out end the wait with the time-out after four time-outs. The detection before a write
// command keeps its one time-out.
TEST(Acr120, SkippedRepliesRestartTheWait) {
    const std::string other = F("01 02");
    const std::vector<Exchange> blocks = {
        {kLogin, {kLoggedIn}}, {F("72 14"), {F(kBlock)}}, {F("72 15"), {F(kBlock)}}, {F("72 16"), {F(kBlock)}}};
    auto lateCard = [&] {
        std::vector<Exchange> e = {{kDetect, {After(2500, other), After(4500, kCard)}}};
        e.insert(e.end(), blocks.begin(), blocks.end());
        return e;
    };
    const Case cases[] = {
        {"a read: the card 2 s after a skipped reply", Reader("R"), lateCard(), PROTOCOL_OK,
         Found(10) + Block(13) + Block(17) + Block(21)},
        {.name = "a read: skipped replies every half time-out",
         .call = Reader("R"),
         .exchanges = {{kDetect, StraysEvery(other, 1500, 30000)}},
         .result = PROTOCOL_TIMEOUT,
         .stores = Cleared(10),
         .unread = StrayBytesAfter(other, 1500, 30000, 12000)},
        {"r through a write: the card 2 s after a skipped reply", WriteWord(1, 0x5, 0, "r", 40), lateCard(),
         PROTOCOL_OK, Found(40) + Block(43) + Block(47) + Block(51)},
        {.name = "r through a write: skipped replies every half time-out",
         .call = WriteWord(1, 0x5, 0, "r", 40),
         .exchanges = {{kDetect, StraysEvery(other, 1500, 30000)}},
         .result = PROTOCOL_TIMEOUT,
         .stores = Cleared(40),
         .unread = StrayBytesAfter(other, 1500, 30000, 12000)},
        {.name = "the detection before a write command keeps its one time-out",
         .call = WriteWord(1, 0x5, 1000, "wv1"),
         .exchanges = {{kDetect, {After(2500, other), After(4500, kCard)}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(kCard).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Acr120, Writes) {
    const std::string done = F("'W'");
    const std::string readBlock = F("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    const Case cases[] = {
        {"w0: the block read first, word 2 replaced", WriteWord(1, 0x5, 0xA1B2C3D4, "w0", 2),
         LoggedIn({{F("72 14"), {readBlock}},
                   {kDetect, {kCard}},
                   {kLogin, {kLoggedIn}},
                   {F("77 14 00 01 02 03 04 05 06 07 A1 B2 C3 D4 0C 0D 0E 0F"), {done}}}),
         PROTOCOL_OK},
        {"w1 with a word past 3 is refused unsent", WriteWord(1, 0x5, 1, "w1", 4), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Block Pos Input Error. Pos(Extra2) = 0 ~ 3"},
        {"a block reply of another size before a block write", WriteWord(1, 0x5, 1, "W2", 0),
         LoggedIn({{F("72 16"), {F("01")}}}), PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Mismatched. Need size = 21, Received size = 6"},
        {"wv1", WriteWord(1, 0x5, 1000, "wv1"), LoggedIn({{F("77 76 15 00 00 03 E8"), {done}}}), PROTOCOL_OK},
        {"+2", WriteWord(1, 0x5, 7, "+2"), LoggedIn({{F("2B 16 00 00 00 07"), {done}}}), PROTOCOL_OK},
        {"-0", WriteWord(1, 0x5, 7, "-0"), LoggedIn({{F("2D 14 00 00 00 07"), {done}}}), PROTOCOL_OK},
        // A value that is no number has no 32 bits for the card: refused before the card is
        // even looked for, where it went out as 0 (FFFFFFFFh for infinity).
        {"w0 with NaN is refused unsent", WriteWord(1, 0x5, std::nan(""), "w0", 2), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"wv1 with infinity is refused unsent", WriteWord(1, 0x5, HUGE_VAL, "wv1"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"-0 with NaN is refused unsent", WriteWord(1, 0x5, -std::nan(""), "-0"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -nan is not a finite number."},
        {"a command answered N", WriteWord(1, 0x5, 7, "-0"), LoggedIn({{F("2D 14 00 00 00 07"), {kNoCard}}}),
         PROTOCOL_REPLY_REJECTED, {}, "Card Detection Error. Please Input Card to ACR120 Reader."},
        {"no card before a command", WriteWord(1, 0x5, 7, "wv0"), {{kDetect, {F("01 02"), kNoCard}}},
         PROTOCOL_REPLY_REJECTED, {}, "Card Detection Error. Please Input Card to ACR120 Reader."},
        {"pw of 7 sends 0, directly", WriteWord(1, 0, 7, "PW"), {{F("70 77 00"), {done}}}, PROTOCOL_OK},
        {"pf", WriteBit(1, 0, 1, "pf"), {{F("70 66 01"), {done}}}, PROTOCOL_OK},
        {"pon", WriteWord(1, 0, 0, "pon"), {{F("'pon'"), {done}}}, PROTOCOL_OK},
        {"poff", WriteWord(1, 0, 0, "poff"), {{F("'poff'"), {done}}}, PROTOCOL_OK},
        {"x awaits nothing", WriteWord(1, 0, 0, "x"), {{F("78")}}, PROTOCOL_OK},
        {"bin: EOT, the command unframed, then x unframed", WriteWord(1, 0, 0, "bin"),
         {{"04 'we0542'", {"55 AA 55 AA"}}, {"78"}}, PROTOCOL_OK},
        {"r through a write stores from extra2", WriteWord(1, 0x5, 0, "r", 40),
         LoggedIn({{F("72 14"), {F(kBlock)}}, {F("72 15"), {F(kBlock)}}, {F("72 16"), {F(kBlock)}}}), PROTOCOL_OK,
         Found(40) + Block(43) + Block(47) + Block(51)},
        {"rv through a write: no card clears its cells", WriteWord(1, 0x5, 0, "RV", 40), {{kDetect, {kNoCard}}},
         PROTOCOL_NOT_COUNTED, Cleared(40)},
        {"an unknown command", WriteWord(1, 0, 0, "w3"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Read/Write Command Input Error. \nCommand = r, rv, w0 ~ w2, wv0 ~ wv2, +0 ~ +2, -0~ -2, pw, pf, pon, poff, x, "
         "bin."},
        {"a sector address with a digit A-F is refused unsent", WriteWord(1, 0x1A, 0, "wv0"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Address Error. Address = 001A is not a decimal device number."},
        {"the reader's own commands take no sector: pw at 1Ah", WriteWord(1, 0x1A, 7, "PW"), {{F("70 77 00"), {done}}},
         PROTOCOL_OK},
        {"sector argument 10005 read whole: its low 8 bits, 21", WriteWord(1, 0x10005, 1000, "wv0"),
         {{kDetect, {kCard}}, {F("6C 15 AA FF FF FF FF FF FF"), {kLoggedIn}}, {F("77 76 54 00 00 03 E8"), {done}}},
         PROTOCOL_OK},
        {"silence", WriteWord(1, 0, 0, "pon"), {{F("'pon'")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Acr120, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"ACR120 Card Reader", 7,
                             {"Station,", "Device,", "Read Start,", "buf address,",
                              "read size(ACR120 Card Reader)"},
                             56, 106, 60, 114});
}

}  // namespace
