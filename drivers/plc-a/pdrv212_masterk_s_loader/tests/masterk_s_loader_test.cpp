// MASTER-K S loader (pdrv212) through the real plug-in: word and double-word reads by byte
// address, the reply checks in their order, word and bit writes, and what is refused unsent.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

// Table-driven tests that play the controller's side of the line: a case names one host call, the
// exact request it must send, the reply bytes fed back, and the result, stored values or failure
// text that must follow. The small builders before the tests put together requests and replies
// with a correct sum, so a case spells out bytes by hand only where the framing itself is meant to
// be wrong. An empty exchange list means that the call must end without sending. The last test
// leaves the line alone and checks what the driver draws.
const char* kPlugin = "pdrv212";

std::string SumDigits(const std::string& text) {
    // The sum runs over the character codes, not over the values of the hex digits, and only its
    // low byte is kept. For "E1" that is 45h + 31h = 76h, giving "76".
    unsigned s = 0;
    for (unsigned char c : text) s += c;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", s & 0xFF);
    return digits;
}

// STX, the characters, their sum as two digits, ETX.
std::string Request(const std::string& text) { return "02 '" + text + SumDigits(text) + "' 03"; }
// The start byte, the characters after it, the sum of those characters, EOT.
std::string Reply(const std::string& text, const std::string& start = "06") {
    // The start byte stays outside the quotes and the sum, so the same text can follow ACK or NAK:
    // Reply("E1", "15") gives 15 'E176' 04.
    return start + " '" + text + SumDigits(text) + "' 04";
}

// Station 7 appears in none of the expected requests; it shows only in the drawn method row.
Method Read(const char* type, int start, int size) { return Method().Station(7).Type(type).Start(start).Size(size); }

// DW 100 starts at byte 200 = C8h, sent low byte first as C800, then 00 and the byte count 04 for
// two words. The characters add up to 25Eh, so the request ends in 5E before ETX.
const std::string kDw100x2 = Request("rMC8000004");

TEST(MasterKSLoader, Reads) {
    std::string twenty;
    for (int i = 1; i <= 10; ++i) {
        char w[5];
        // Each word goes low byte first, so 1 is "0100" and 10 is "0A00"; four digits and the
        // terminator fill the five characters.
        std::snprintf(w, sizeof w, "%02X00", i);
        twenty += w;
    }
    // In a good reply one '0' stands between ACK and the data: "03412" is that '0' and the word
    // 1234h. M starts at byte 5D00h here, so MD 2 lies at 5D00h + 2 x 4 = 5D08h. The full-area
    // case sends ACK and 1023 more bytes without EOT, which must end as too big and not as a
    // time-out.
    const Case cases[] = {
        {"DW 100 x 10 words, least significant byte first", Read("DW", 100, 10), {{Request("rMC8000014"),
         {Reply("0" + twenty)}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"MD 2: byte address 5D08h, four bytes an element", Method().Type("MD").Start(2).Size(1).Data(DATA_TYPE_DWORD),
         {{Request("rM085D0004"), {Reply("078563412")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {0x12345678})},
        {"xw reads M in words", Read("xw", 0, 1), {{Request("rM005D0002"), {Reply("03412")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x1234})},
        {"lower-case p is P", Read("p", 1, 1), {{Request("rM025C0002"), {Reply("0FFFF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0xFFFF})},
        {.name = "reply in pieces, noise before ACK dropped",
         .call = Read("DW", 100, 2),
         .exchanges = {{kDw100x2, {"31 32 06 '0'", "'01000200'", "'" + SumDigits("001000200") + "' 04"}}},
         .stores = Values(DATA_TYPE_WORD, 0, {1, 2}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
        {"reply without EOT ends in the time-out", Read("DW", 100, 2),
         {{kDw100x2, {"06 '00100020000'"}}}, PROTOCOL_TIMEOUT, {}},
        {"silence", Read("DW", 100, 2), {{kDw100x2}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Read("DW", 100, 2), {{kDw100x2, {"06 " + Repeat(0x30, 1023)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MasterKSLoader, ReplyChecksInOrder) {
    // The sum is checked before the start byte is acted on: a NAK whose sum is wrong gives a bad
    // code, not the controller's error. Only then is the data length compared: "00100" leaves 4
    // digits after the leading '0', while two words need 8, and neither word is stored.
    const Case cases[] = {
        {"two bytes", Read("DW", 100, 2), {{kDw100x2, {"06 04"}}}, PROTOCOL_CODE_BAD, {}},
        {"BCC wrong", Read("DW", 100, 2), {{kDw100x2, {"06 '0010002000FF' 04"}}}, PROTOCOL_CODE_BAD, {}},
        {"NAK with its code", Read("DW", 100, 2), {{kDw100x2, {Reply("E1", "15")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Master-K S Loader Communication Error. Error Code = E1."},
        {"NAK with a wrong BCC is a bad code", Read("DW", 100, 2), {{kDw100x2, {"15 'E100' 04"}}},
         PROTOCOL_CODE_BAD, {}},
        {"fewer digits than asked for store nothing", Read("DW", 100, 2), {{kDw100x2, {Reply("00100")}}},
         PROTOCOL_CODE_BAD, {}, "Received Data Size Error. Recv Size = 4, Need Size = 8"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MasterKSLoader, ReadsRefusedUnsent) {
    // The byte count has two hex digits, so 127 words (254 = FEh) is the largest read and 128
    // words (256) is refused. The accepted case sits beside the refused one to pin the limit from
    // both sides; its reply holds 127 x 4 = 508 digits.
    const Case cases[] = {
        {"128 words do not fit the byte count", Read("DW", 0, 128), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Byte Count = 256, Limit = 255"},
        {"127 words do", Read("DW", 0, 127), {{Request("rM000000FE"), {Reply("0" + std::string(508, '0'))}}},
         PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 127, 0)},
        {"an element past the address space", Read("S", 0x4E00, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Byte Address = 65537, Limit = 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MasterKSLoader, Writes) {
    // A write is acknowledged by ACK, a single '0' and its sum 30; the bad BCC case sends 00 in
    // place of that 30.
    const std::string ok = Reply("0");
    // Write addresses carry decimal digits in a hexadecimal number: 0010h is word 10, byte 20 =
    // 14h. For a bit the last digit is the bit number, so 0105h is word 10, bit 5, at 5D00h + 20 =
    // 5D14h. Setting sends 'o' with the mask 0020h, clearing sends 'n' with its complement FFDFh,
    // both low byte first. Bit addresses count 16-bit words even for LD: word 2 lies 4 bytes past
    // 5F00h, not 8.
    const Case cases[] = {
        {"word 2A5Fh to DW 1", WriteWord(1, 0x0001, 0x2A5F, "DW"), {{Request("wM020000025F2A"), {ok}}}, PROTOCOL_OK,
         {}},
        {"double word to MD 3, fraction dropped", WriteWord(1, 0x0003, 305419896.7, "MD"),
         {{Request("wM0C5D000478563412"), {ok}}}, PROTOCOL_OK, {}},
        {"NaN to DW is refused unsent", WriteWord(1, 0x0001, std::nan(""), "DW"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"infinity to MD is refused unsent", WriteWord(1, 0x0003, HUGE_VAL, "MD"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"address digits read as decimal", WriteWord(1, 0x0010, 1, "D"), {{Request("wM140000020100"), {ok}}},
         PROTOCOL_OK, {}},
        {"bit set: word 10 bit 5 of M", WriteBit(1, 0x0105, 1, "M"), {{Request("oM145D002000"), {ok}}}, PROTOCOL_OK,
         {}},
        {"bit clear", WriteBit(1, 0x0105, 0, "M"), {{Request("nM145D00DFFF"), {ok}}}, PROTOCOL_OK, {}},
        {"bit F of a double-word text still counts words", WriteBit(1, 0x002F, 1, "LD"),
         {{Request("oM045F000080"), {ok}}}, PROTOCOL_OK, {}},
        {"NAK", WriteWord(1, 1, 1, "DW"), {{Request("wM020000020100"), {Reply("45", "15")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Master-K S Loader Communication Error. Error Code = 45."},
        {"bad BCC", WriteWord(1, 1, 1, "DW"), {{Request("wM020000020100"), {"06 '000' 04"}}}, PROTOCOL_CODE_BAD, {}},
        {"silence", WriteWord(1, 1, 1, "DW"), {{Request("wM020000020100")}}, PROTOCOL_TIMEOUT, {}},
        {"DW 10005: the whole address is read", WriteWord(1, 0x10005, 1, "DW"), {{Request("wM2A4E00020100"), {ok}}},
         PROTOCOL_OK, {}},
        {"bit 3 of DW word 10005", WriteBit(1, 0x100053, 1, "DW"), {{Request("oM2A4E000800"), {ok}}}, PROTOCOL_OK, {}},
        {"word address with a letter", WriteWord(1, 0x001A, 1, "DW"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"bit address with a letter before the bit", WriteBit(1, 0x01A5, 1, "M"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"word past the address space", WriteWord(1, 0x9999, 1, "SD"), {}, PROTOCOL_BAD_ADDRESS, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MasterKSLoader, TitleGenerationAndList) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(7).Type("DW").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    // Nothing after this can work on a driver that did not bind, so the test stops here.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MASTER-K S Series Loader");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 10, 20);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "Station, MemoryType, Read Address, Buf Address, Read Size (MASTER-K 200S, 300S, 1000S Loader)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 10, 20);
    // The loop below indexes five calls, so a different count has to end the test first.
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  7", "DW", " 1Fh", " 10", "  2"};
    const int xs[] = {2, 12, 21, 33, 45};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        // Columns are counted in character units of 9 from the row's x of 10; the type, at column
        // 12, lands at 10 + 108 = 118.
        EXPECT_EQ(row.Calls()[i].x, 10 + 9 * xs[i]);
    }
}

}  // namespace
