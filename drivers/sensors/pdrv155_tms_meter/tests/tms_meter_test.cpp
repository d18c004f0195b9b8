// TMS-Meter (pdrv155): DATA, CCHK and SAMP reads with their layouts, answers ending in LF CR,
// the checks in their order, the block check turned off by option, answers too short for the
// fields their count digit announces, and the RCHK and SAMP writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

// Checks the pdrv155 driver with scripted exchanges of framed text whose checksum the tests
// compute for themselves, so a mistake in the driver's sum cannot hide in the expected bytes.
// Frame builds both requests and answers, and Cells turns a row of values into the stores expected
// at consecutive addresses. The read cases walk through the answer layouts and then through the
// size, command and sum checks; the write cases cover the two commands that can be sent.
const char* kPlugin = "pdrv155";

// STX, the text, ETX, its sum as two characters 30h + nibble, CR. The tests' own sum.
std::string Frame(const std::string& text, const std::string& end = "0D") {
    // The sum covers the text alone, without STX and ETX. For DATA it is 44h + 41h + 54h + 41h =
    // 11Ah, of which only the low byte 1Ah is sent.
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char check[16];
    // Each nibble is added to 30h and not turned into a hex digit: 1 becomes 31h, and Ah becomes
    // 3Ah, a colon.
    std::snprintf(check, sizeof check, "%02X %02X", 0x30 + ((sum >> 4) & 0x0F), 0x30 + (sum & 0x0F));
    // The ending is a parameter so that a case can put LF before the CR.
    return "02 '" + text + "' 03 " + check + " " + end;
}

using Cell = std::variant<double, std::string>;

// Consecutive cells from `first`: numbers as WORD, DWORD and FLOAT, texts as STRING.
std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<Cell> cells) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    for (const Cell& c : cells) {
        if (const double* v = std::get_if<double>(&c)) {
            for (auto& e : WordDwordFloat(a, *v)) s.push_back(e);
        } else {
            s.push_back(StoreExpect{DATA_TYPE_STRING, a, 0, std::get<std::string>(c)});
        }
        // A text takes one address like a number, whatever its length, so the cell after "TOC00"
        // is just one further on.
        ++a;
    }
    return s;
}

const std::string kStamp = "20261217193000";  // year, then five two-digit fields

// After the command come 14 characters of stamp, stored as six numbers. DATA goes on with a count
// digit, 15 characters per entry, a two-digit number and a closing text; CCHK with one digit and
// seven ten-digit numbers; SAMP with a ten-character number, two two-digit numbers and a text. A
// type text that names no command, such as xyz, reads DATA.
TEST(Pdrv155, Reads) {
    const std::string data = Frame("DATA");
    const Method dataRead = Method().Type("DATA").Buffer(10);
    // Splits as count 1, TOC00, 0000012.50, 07 and ABC.
    const std::string oneEntry = Frame("DATA" + kStamp + "1TOC000000012.5007ABC");
    // Six stamp cells at 10 to 15, the count at 16, the entry at 17 and 18, then the number and
    // text at 19 and 20.
    const auto oneEntryStores = Cells(10, {2026., 12., 17., 19., 30., 0., 1., "TOC00", 12.5, 7., "ABC"});
    // The frame around DA is 7 bytes from STX to CR, one below the minimum, and is refused for its
    // size before its command is looked at.
    const char* kTooShort = "Recvived Packet data Size Too Short. Data Size >= 8, Received Size = 07";
    // The needed size is 26 + 15 per entry: two entries need 56 bytes and the answer with one has
    // 44, so it is refused whole and no cell is stored. When the count digit itself is missing the
    // limit is 24, the frame with stamp and count but no entries or tail. In the case with a
    // doubled STX the second one is taken as the first command character, which is why the message
    // shows it before DAT.
    const Case cases[] = {
        {.name = "DATA with one entry and its tail",
         .call = dataRead,
         .exchanges = {{data, {oneEntry}}},
         .result = PROTOCOL_OK,
         .stores = oneEntryStores,
         .lineEnds = "SR"},
        {"the DATA request's sum 11Ah goes as 1 and colon", dataRead, {{"02 'DATA' 03 31 3A 0D", {oneEntry}}},
         PROTOCOL_OK, oneEntryStores},
        {"no entries: the tail follows the count", Method().Type("xyz").Buffer(0),
         {{data, {Frame("DATA" + kStamp + "012T")}}}, PROTOCOL_OK, Cells(0, {2026., 12., 17., 19., 30., 0., 0., 12., "T"})},
        {"samp in lower case asks SAMP10 and reads the SAMP layout", Method().Type("samp").Buffer(0),
         {{Frame("SAMP10"), {Frame("SAMP" + kStamp + "00012345.9" + "0311X")}}}, PROTOCOL_OK,
         Cells(0, {2026., 12., 17., 19., 30., 0., 12345.9, 3., 11., "X"})},
        {"CCHK layout", Method().Type("cchk").Buffer(0),
         {{Frame("CCHK"), {Frame("CCHK" + kStamp + "1" + "0000000001000000000200000000030000000004"
                                   "000000000500000000060000000007")}}},
         PROTOCOL_OK, Cells(0, {2026., 12., 17., 19., 30., 0., 1., 1., 2., 3., 4., 5., 6., 7.})},
        {"an answer ending in LF CR and stray bytes before it", dataRead,
         {{data, {"41", Frame("DATA" + kStamp + "007OK", "0A 0D")}}}, PROTOCOL_OK,
         Cells(10, {2026., 12., 17., 19., 30., 0., 0., 7., "OK"})},
        {.name = "a stray byte before STX is dropped and the read goes on at the next call",
         .call = dataRead,
         .exchanges = {{data, {"41 " + oneEntry}}},
         .stores = oneEntryStores,
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"seven bytes", dataRead, {{data, {"02 'DA' 03 31 31 0D"}}}, PROTOCOL_DRIVER_ERROR, {}, kTooShort},
        {"no STX at the start", dataRead, {{data, {"02 02 'DATA' 03 31 3A 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recvived Command Data Mismatched. Read Command = \x02" "DAT, Need Command = DATA"},
        {"another command", dataRead, {{data, {Frame("CCHK" + kStamp + "0")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recvived Command Data Mismatched. Read Command = CCHK, Need Command = DATA"},
        {"a bad sum", dataRead, {{data, {"02 'DATA' 03 31 3B 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recvived Packet Bcc Code Error. Need Bcc = 1ah, Received Bcc = 1bh"},
        {.name = "option 0: the sum is not checked",
         .call = dataRead,
         .exchanges = {{data, {"02 'DATA" + kStamp + "007OK' 03 30 30 0D"}}},
         .result = PROTOCOL_OK,
         .stores = Cells(10, {2026., 12., 17., 19., 30., 0., 0., 7., "OK"}),
         .option = "0"},
        // The count digit announces two entries; the answer holds one: nothing is stored.
        {"fewer entries than the count", dataRead, {{data, {Frame("DATA" + kStamp + "2TOC000000012.5007ABC")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recvived Packet data Size Too Short. Data Size >= 56, Received Size = 44"},
        {"an answer without its count", dataRead, {{data, {Frame("DATA2026")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recvived Packet data Size Too Short. Data Size >= 24, Received Size = 13"},
        {"silence", dataRead, {{data}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR", dataRead, {{data, {"02 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv155, Writes) {
    // The same keyword sends SAMP00 here and SAMP10 in a read. SAMPLE is accepted for SAMP, but
    // RCH is too short for RCHK and is refused with nothing sent. The answer may carry text after
    // its command, as SAMP00 ok does.
    const Case cases[] = {
        {"RCHK", WriteWord(1, 0, 0, "rchk"), {{Frame("RCHK"), {Frame("RCHK")}}}, PROTOCOL_OK, {}},
        {"SAMP sends SAMP00", WriteBit(1, 0, 1, "SAMPLE"), {{Frame("SAMP00"), {Frame("SAMP00 ok")}}}, PROTOCOL_OK, {}},
        {"an answer of another command", WriteWord(1, 0, 0, "RCHK"), {{Frame("RCHK"), {Frame("DATA")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recvived Command Data Mismatched. Read Command = DATA, Need Command = RCHK"},
        {"silence", WriteWord(1, 0, 0, "RCHK"), {{Frame("RCHK")}}, PROTOCOL_TIMEOUT, {}},
        {"another command text", WriteWord(1, 0, 0, "RCH"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. Command = RCHK, SAMP"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv155, TitleAndList) {
    cards::test::ExpectListLook(kPlugin, {"TMS-Meter", 7,
                                          {"station,", "Command,", "start address,", "buf address,",
                                           "read size(TMS-Meter)"},
                                          56, 106, 60, 110});
    // The start address cell is expected in hex here too, although the requests of this driver
    // carry no address.
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
