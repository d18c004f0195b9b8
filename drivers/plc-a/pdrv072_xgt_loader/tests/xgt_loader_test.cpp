// XGT loader protocol (pdrv072) through the real plug-in: reads of every element size, the reply
// checks in their order, bit writes in both address forms and word writes.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv072";

std::string SumDigits(const std::string& chars) {
    unsigned sum = 0;
    for (unsigned char c : chars) sum += c;
    char t[4];
    std::snprintf(t, sizeof t, "%02X", sum & 0xFF);
    return t;
}
// A request: STX, the characters and their sum, ETX.
std::string Stx(const std::string& chars) { return "02 '" + chars + SumDigits(chars) + "' 03"; }
// A reply: ACK (or NAK), the characters and their sum, EOT.
std::string Ack(const std::string& chars, const std::string& start = "06") {
    return start + " '" + chars + SumDigits(chars) + "' 04";
}

TEST(XgtLoader, ReadsEveryElementSize) {
    const Case cases[] = {
        {"MW 100 x 10: offset C8h, 20 bytes, a 45-byte reply", Method().Type("MW").Start(100).Size(10).Buffer(3),
         {{Stx("riC8000014"), {Ack("r010002000300040005000600070008000900FFFF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535})},
        {"DD 2: memory code a, offset 8, four bytes", Method().Type("DD").Start(2).Data(DATA_TYPE_DWORD),
         {{Stx("ra08000004"), {Ack("r78563412")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {0x12345678})},
        {"MF: least significant byte first", Method().Type("MF").Data(DATA_TYPE_FLOAT),
         {{Stx("ri00000004"), {Ack("r0000C03F")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"MF2: most significant byte first", Method().Type("MF2").Data(DATA_TYPE_FLOAT),
         {{Stx("ri00000004"), {Ack("r3FC00000")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"dd: the suffix in any case, double words", Method().Type("dd").Start(2).Data(DATA_TYPE_DWORD),
         {{Stx("ra08000004"), {Ack("r78563412")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {0x12345678})},
        {"mf2: most significant byte first", Method().Type("mf2").Data(DATA_TYPE_FLOAT),
         {{Stx("ri00000004"), {Ack("r3FC00000")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"ZR: memory code {", Method().Type("ZR"), {{Stx("r{00000002"), {Ack("r0700")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"Q: no table letter reads M", Method().Type("Q"), {{Stx("ri00000002"), {Ack("r0700")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"PX 1 x 2: ten bits each from bit 2, by the data type",
         Method().Type("PX").Start(1).Size(2).Data(DATA_TYPE_DWORD), {{Stx("rh01000003"), {Ack("rFC0F30")}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {1023, 768})},
        {"a byte before ACK is dropped", Method().Type("MW"), {{Stx("ri00000002"), {"41 " + Ack("r0700")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {.name = "a reply in pieces",
         .call = Method().Type("MW"),
         .exchanges = {{Stx("ri00000002"), {"06 'r07'", "'00" + SumDigits("r0700") + "'", "04"}}},
         .stores = Values(DATA_TYPE_WORD, 0, {7}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(XgtLoader, ReplyChecksAndRefusals) {
    const std::string mw = Stx("ri00000002");
    const Case cases[] = {
        {"NAK, whatever follows", Method().Type("MW"), {{mw, {Ack("r0700", "15")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Start Code is NAK. Need Start = ACK(06h), Received Start = NAK(15h)"},
        {"a wrong sum", Method().Type("MW"), {{mw, {"06 'r070000' 04"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Bcc Code Error. Need Bcc = " + SumDigits("r0700") + "h, Received Bcc = 00h"},
        {"fewer data than asked", Method().Type("MW").Size(2), {{Stx("ri00000004"), {Ack("r0700")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Mismatched. Need Size = 13, Received Size = 9"},
        {"silence", Method().Type("MW"), {{mw}}, PROTOCOL_TIMEOUT, {}},
        {"a byte count past two digits, unsent", Method().Type("MW").Size(128), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Byte Count = 256, Limit = 255"},
        {"a byte offset past 16 bits, unsent", Method().Type("MW").Start(32768), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Byte Offset = 65536, Limit = 65535"},
        {"a negative start, unsent", Method().Type("MW").Start(-1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Read Address Error. Address = -1, Need 0 or more"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(XgtLoader, Writes) {
    const std::string on = Ack("o");
    const Case cases[] = {
        {"bit 100 of M on: offset 12, mask 1 << 4", WriteBit(0, 0x100, 1, "M"), {{Stx("oi0C00001000"), {on}}},
         PROTOCOL_OK, {}},
        {"bit 108: the word's offset, bit 12 of it", WriteBit(0, 0x108, 1, "M"), {{Stx("oi0C00000010"), {on}}},
         PROTOCOL_OK, {}},
        {"FIX_BIT_W, 0123h: word 12, bit 3", WriteBit(0, 0x123, 1, "M"), {{Stx("oi1800000800"), {on}}}, PROTOCOL_OK,
         {}, "", "FIX_BIT_W"},
        {"FIX_BIT_X turns it on too; off: n and the complement", WriteBit(0, 0x123, 0, "M"),
         {{Stx("ni180000F7FF"), {Ack("n")}}}, PROTOCOL_OK, {}, "", "FIX_BIT_X"},
        {"fix_bit_w in lower case is the option too", WriteBit(0, 0x123, 1, "M"), {{Stx("oi1800000800"), {on}}},
         PROTOCOL_OK, {}, "", "fix_bit_w"},
        {"and Fix_Bit_x: off, n and the complement", WriteBit(0, 0x123, 0, "M"),
         {{Stx("ni180000F7FF"), {Ack("n")}}}, PROTOCOL_OK, {}, "", "Fix_Bit_x"},
        {"FIX_BIT is not the option", WriteBit(0, 0x123, 1, "D"), {{Stx("oa0E00000008"), {on}}}, PROTOCOL_OK, {}, "",
         "FIX_BIT"},
        {"MD 70000: count 04, least significant first", WriteWord(0, 0, 70000, "MD"),
         {{Stx("wi0000000470110100"), {Ack("w")}}}, PROTOCOL_OK, {}},
        {"MF2 1.0", WriteWord(0, 0x3, 1.0, "MF2"), {{Stx("wi0C0000043F800000"), {Ack("w")}}}, PROTOCOL_OK, {}},
        {"md 70000: double words in any case", WriteWord(0, 0, 70000, "md"),
         {{Stx("wi0000000470110100"), {Ack("w")}}}, PROTOCOL_OK, {}},
        {"NaN to DW is refused unsent", WriteWord(0, 0x100, std::nan(""), "DW"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"minus infinity to MD is refused unsent", WriteWord(0, 0, -HUGE_VAL, "MD"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"MF 1.0", WriteWord(0, 0, 1.0, "MF"), {{Stx("wi000000040000803F"), {Ack("w")}}}, PROTOCOL_OK, {}},
        {"DW typed 100: offset 200", WriteWord(0, 0x100, -1, "DW"), {{Stx("waC8000002FFFF"), {Ack("w")}}},
         PROTOCOL_OK, {}},
        {"MX: one byte of the value", WriteWord(0, 0x4, 0x1FF, "MX"), {{Stx("wi05000002FF"), {Ack("w")}}},
         PROTOCOL_OK, {}},
        {"a NAK", WriteWord(0, 0, 1, "MW"), {{Stx("wi000000020100"), {Ack("w", "15")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Start Code is NAK. Need Start = ACK(06h), Received Start = NAK(15h)"},
        {"a write reply with a wrong sum", WriteBit(0, 0x100, 1, "M"), {{Stx("oi0C00001000"), {"06 'o00' 04"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Bcc Code Error. Need Bcc = 6Fh, Received Bcc = 00h"},
        {"silence", WriteBit(0, 0x100, 1, "M"), {{Stx("oi0C00001000")}}, PROTOCOL_TIMEOUT, {}},
        {"Q: no table letter, refused unsent", WriteWord(0, 0, 1, "Q"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Memory Type Input Error. Memory Type = P, M, K, T, C, U, Z, S, L, N, D, R, ZR"},
        {"a bit number with a letter", WriteBit(0, 0x10A, 1, "M"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 010A is not a decimal device number."},
        {"MW typed 10005: the whole address is read, offset 20010", WriteWord(0, 0x10005, 1, "MW"),
         {{Stx("wi2A4E00020100"), {Ack("w")}}}, PROTOCOL_OK, {}},
        {"bit 100053: word 6253, bit 5", WriteBit(0, 0x100053, 1, "M"), {{Stx("oiDA30002000"), {on}}}, PROTOCOL_OK,
         {}},
        {"FIX_BIT_W, 100053h: word 10005, bit 3", WriteBit(0, 0x100053, 1, "M"), {{Stx("oi2A4E000800"), {on}}},
         PROTOCOL_OK, {}, "", "FIX_BIT_W"},
        {"a word offset past 16 bits", WriteWord(0, 0x40000, 1, "MD"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Byte Offset = 160000, Limit = 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(XgtLoader, IsTheInfoGenerationAndDrawsItsColumns) {
    KitPort port;
    int m = port.AddMethod(Method().Station(3).Type("MW").Start(100).Buffer(10).Size(2));
    int hex = port.AddMethod(Method().Station(3).Type("MW").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "XGT Loader");
    EXPECT_EQ(driver.MinorVersion(), 9);
    EXPECT_EQ(driver.WriteBlock(0, 0, "ab", 2, BLOCK_WRITE_BYTE), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(),
              "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=1(byte))");
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "Command,", "start address,", "buf address,", "read size(XGT Loader)"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(title.Calls()[i].text, captions[i]);
    EXPECT_EQ(plca_test::RowTexts(driver, m), (std::vector<std::string>{"3", "MW", "100", " 10", "  2"}));
    EXPECT_EQ(plca_test::RowTexts(driver, hex), (std::vector<std::string>{"3", "MW", " 1Fh", " 10", "  2"}));
    // The row's cells lie in the caption's columns: the read size from the fifth column's edge.
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[4].rect.left, 504);
    EXPECT_EQ(row.Calls()[4].rect.right, 954);
}

}  // namespace
