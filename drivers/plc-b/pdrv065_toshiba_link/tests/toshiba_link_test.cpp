// Toshiba computer link (pdrv065) through the real plug-in: DR reads of every device kind and
// access mode, the reply checks in their order, DW word and bit writes, the read-modify-write.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv065";

// A frame as the kit writes bytes: the text from "(" through "&", its 8-bit sum in two
// hexadecimal digits, ")" and CR.
std::string Link(const std::string& text) {
    // For "(A01DR0001" the characters up to and including "&" add up to 247h, which leaves 47 as
    // the check digits. The closing bracket and the CR come after the sum and are not part of it.
    unsigned sum = 0;
    for (unsigned char c : text + "&") sum += c;
    char tail[8];
    // The mask keeps the low byte; without it a sum such as 247h would print three digits and
    // shift the end of the frame.
    std::snprintf(tail, sizeof tail, "%02X", sum & 0xFF);
    // The quotes are the kit's notation for characters and are not sent. Cases that damage a frame
    // on purpose, or cut it into pieces, write this notation by hand.
    return "'" + text + "&" + tail + ")' 0D";
}

// Repeats one four-digit register, so Words(32) gives the 128 digits of the longest reply a read
// asks for.
std::string Words(int count, const char* word = "0001") {
    std::string s;
    for (int i = 0; i < count; ++i) s += word;
    return s;
}

// Sets the sixth field of a method, which makes a T read store its status bytes after the words.
// The method comes in by value, so the caller's own copy is not changed.
Method WithStatus(Method m) {
    m.m.extraParam[0] = 1;
    return m;
}

// The good answer to a write from station 01, 15 characters long with its check digits, bracket
// and CR. The station is part of the text, so the case for station 15 builds its own.
const std::string kWriteOk = Link("(A01DW0000");

// Four hexadecimal digits make one register and two registers make a 32-bit value, low word first:
// 5678 then 0001 is 15678h, and 0000 then 3FC0 is the float 1.5.
TEST(ToshibaLink, Reads) {
    // The request counts registers and not values, with a ceiling of 32: DD with size 20 would
    // need 40, so it asks for 32 and stores 16 values. Size 0 is raised to one. A T reply carries
    // two status digits per word after the last word; without the sixth field they are received
    // but not stored, and with it 01, 02 and 0F land in cells 13 to 15, right behind the three
    // words.
    const Case cases[] = {
        {"D 100 x 10", Method().Station(1).Type("D").Start(100).Size(10).Buffer(4),
         {{"'(A01DRD0100,10&18)' 0D", {Link("(A01DR00010002000300040005000600070008FFFF000A")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 4, {1, 2, 3, 4, 5, 6, 7, 8, 65535, 10})},
        {"no text reads D", Method().Station(1).Type("").Start(7), {{Link("(A01DRD0007,01"), {Link("(A01DR002A")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"XD 10 x 2: four registers, low word first", Method().Station(1).Type("XD").Start(10).Size(2).Data(DATA_TYPE_DWORD),
         {{Link("(A01DRXW0010,04"), {Link("(A01DR5678000100008000")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x15678, 0x80000000u})},
        {"df: a float over two registers", Method().Station(2).Type("df").Data(DATA_TYPE_FLOAT),
         {{Link("(A02DRD0000,02"), {Link("(A02DR00003FC0")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"size 0 reads one word", Method().Station(1).Type("R").Size(0), {{Link("(A01DRRW0000,01"), {Link("(A01DR0009")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"size 40 asks for 32 words", Method().Station(1).Type("W").Size(40),
         {{Link("(A01DRW0000,32"), {Link("(A01DR" + Words(32))}}}, PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 32, 1)},
        {"DD size 20 asks for 32 words, stores 16", Method().Station(1).Type("DD").Size(20).Data(DATA_TYPE_DWORD),
         {{Link("(A01DRD0000,32"), {Link("(A01DR" + Words(32))}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_DWORD, 0, 16, 0x10001)},
        {"T: the words only", Method().Station(1).Type("T").Size(3),
         {{Link("(A01DRT0000,03"), {Link("(A01DR000100020003010203")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2, 3})},
        {"T with its sixth field: then the status bytes", WithStatus(Method().Station(1).Type("T").Size(3).Buffer(10)),
         {{Link("(A01DRT0000,03"), {Link("(A01DR00010002000301020F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2, 3, 1, 2, 15})},
        {"another letter goes out with the whole text", Method().Station(1).Type("Q").Start(100),
         {{Link("(A01DRQ0100,01"), {Link("(A01DR0001")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {.name = "a reply in pieces",
         .call = Method().Station(1).Type("D"),
         .exchanges = {{Link("(A01DRD0000,01"), {"'(A01'", "'DR0001&47'", "')' 0D"}}},
         .stores = Values(DATA_TYPE_WORD, 0, {1}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
        {.name = "bytes after ) CR stay unread",
         .call = Method().Station(1).Type("D"),
         .exchanges = {{Link("(A01DRD0000,01"), {Link("(A01DR0001") + " 'XY'"}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {1}),
         .unread = 2},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Shows which register name each method text puts into the request. Different letters can share a
// name, as O and Y do, and the lower-case y works like the capital.
TEST(ToshibaLink, DeviceLettersNameTheirRegisters) {
    // A row pairs the text given to the method with the name expected in the frame.
    const struct {
        const char* text;
        const char* name;
    } rows[] = {{"I", "XW"}, {"y", "YW"}, {"O", "YW"}, {"L", "LW"}, {"Z", "W"}, {"F", "F"}, {"S", "SW"}, {"C", "C"}};
    for (const auto& row : rows) {
        // A counter reply has two status digits for its word, as a T reply does, so 000700 is the
        // value 7 and status 00. Adding a T row would need the same treatment here, or the size
        // check would refuse the reply.
        const bool status = row.text[0] == 'C';
        // The case is built inside the loop because its frames depend on the row. Register 12 is
        // sent as four digits, 0012, and the stored value is 7 with or without status digits.
        const Case c{row.text, Method().Station(1).Type(row.text).Start(12),
                     {{Link(std::string("(A01DR") + row.name + "0012,01"),
                       {Link(status ? "(A01DR000700" : "(A01DR0007")}}},
                     PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})};
        RunCase(kPlugin, c);
    }
}

// The order decides which message the user sees when a reply has more than one fault: start code,
// sum, EE or CE error, station and type, then size.
TEST(ToshibaLink, ReplyChecksInTheirOrder) {
    // The request shared by most cases, two words from D0. Its good reply has 19 characters: 6 up
    // to DR, 8 digits, and 5 for "&", the sum, the bracket and CR.
    const std::string d = Link("(A01DRD0000,02");
    // The damaged EE 09 reply really sums to E3, so the sum is reported and its error number is
    // not trusted. EE and CE have separate texts for their numbers, and a number without a text
    // gives "New Error". One T word needs 17 characters, 4 digits and 2 status digits, so a reply
    // of 15 is refused. The last two cases have no exchange, since a value too wide for its field
    // must be refused before sending.
    const Case cases[] = {
        {"start code", Method().Station(1).Type("D").Size(2), {{d, {Link("X(A01DR00010002")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received Start Code Error. Need = 28, Received = 58"},
        {"a damaged error reply reports its sum", Method().Station(1).Type("D").Size(2),
         {{d, {"'(A01EE09&00)' 0D"}}}, PROTOCOL_DRIVER_ERROR, {}, "Received Bcc Code Error. Need = E3, Received = 00"},
        {"EE 09", Method().Station(1).Type("D").Size(2), {{d, {Link("(A01EE09")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Erroneous Register Number/Size. Error Number = 09"},
        {"EE 14", Method().Station(1).Type("D").Size(2), {{d, {Link("(A01EE14")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Page Full. Error Number = 14"},
        {"EE 15", Method().Station(1).Type("D").Size(2), {{d, {Link("(A01EE15")}}}, PROTOCOL_DRIVER_ERROR, {},
         "New Error. Error Number = 15"},
        {"CE 05", Method().Station(1).Type("D").Size(2), {{d, {Link("(A01CE05")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Excessive text length Error. Error Number = 05"},
        {"CE 08", Method().Station(1).Type("D").Size(2), {{d, {Link("(A01CE08")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Timeout Error. Error Number = 08"},
        {"CE 07", Method().Station(1).Type("D").Size(2), {{d, {Link("(A01CE07")}}}, PROTOCOL_DRIVER_ERROR, {},
         "New Error. Error Number = 07"},
        {"another station", Method().Station(1).Type("D").Size(2), {{d, {Link("(A02DR00010002")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Type Code Error. Need = A01DR, Received = A02DR"},
        {"one character short", Method().Station(1).Type("D").Size(2), {{d, {Link("(A01DR0001000")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Need Size = 19, Received Size = 18"},
        {"T replies carry status digits", Method().Station(1).Type("T"), {{Link("(A01DRT0000,01"), {Link("(A01DR0001")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Need Size = 17, Received Size = 15"},
        {"silence", Method().Station(1).Type("D").Size(2), {{d}}, PROTOCOL_TIMEOUT, {}},
        {"no end within the receive area", Method().Station(1).Type("D").Size(2), {{d, {Repeat(0x30, 1024)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"a station past two digits", Method().Station(100).Type("D"), {}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Station Number Range Error.\n Station Number = 0 ~ 99."},
        {"a register past four digits", Method().Station(1).Type("D").Start(10000), {}, PROTOCOL_BAD_ADDRESS, {},
         "Register Number Range Error. Register Number = 10000, Need 0 ~ 9999"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// In a bit address the last hexadecimal digit is the bit and the digits before it are the decimal
// register: 54h is bit 4 of register 5, and 12Ah is bit 10 of register 12.
TEST(ToshibaLink, Writes) {
    // The read that goes ahead of a bit write to D100, used by the good case and by both cases
    // where the read-back fails.
    const std::string readD100 = Link("(A01DRD0100,01");
    // X-, Y- and Z-style bits have a frame of their own, with three register digits and the bit,
    // hence the limit of 999. D and F have none, so the driver reads the word, changes one bit and
    // writes it back: 8001 with bit 3 set is 8009. If that read fails, no write may follow, or the
    // other 15 bits would be overwritten with unknown values. Reads accept stations up to 99 and
    // writes up to 15, so station 16 gets as far as the read.
    const Case cases[] = {
        {"1000 to D100", WriteWord(1, 0x100, 1000, "D"), {{"'(A01DWD0100,1,03E8&F9)' 0D", {kWriteOk}}}, PROTOCOL_OK, {}},
        {"bit 4 of Y register 5", WriteBit(1, 0x54, 1, "Y"), {{"'(A01DWY0054,1,0001&F7)' 0D", {kWriteOk}}}, PROTOCOL_OK,
         {}},
        {"bit A of Z register 12", WriteBit(1, 0x12A, 0, "W"), {{Link("(A01DWZ012A,1,0000"), {kWriteOk}}}, PROTOCOL_OK,
         {}},
        {"XW: the bit's value into the whole register", WriteBit(1, 0x54, 1, "XW"),
         {{Link("(A01DWXW0005,1,0001"), {kWriteOk}}}, PROTOCOL_OK, {}},
        {"bit 3 of D100: read, change, write", WriteBit(1, 0x1003, 1, "D"),
         {{readD100, {Link("(A01DR8001")}}, {Link("(A01DWD0100,1,8009"), {kWriteOk}}}, PROTOCOL_OK, {}},
        {"bit 15 of F7 cleared", WriteBit(1, 0x7F, 0, "F"),
         {{Link("(A01DRF0007,01"), {Link("(A01DRFFFF")}}, {Link("(A01DWF0007,1,7FFF"), {kWriteOk}}}, PROTOCOL_OK, {}},
        {"a silent read-back writes nothing", WriteBit(1, 0x1003, 1, "D"), {{readD100}}, PROTOCOL_TIMEOUT, {}},
        {"a failed read-back writes nothing", WriteBit(1, 0x1003, 1, "D"), {{readD100, {Link("(A01EE08")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Operand Error. Error Number = 08"},
        {"DF 1.5: two registers, low word first", WriteWord(1, 0, 1.5, "DF"), {{Link("(A01DWD0000,2,0000,3FC0"),
         {kWriteOk}}}, PROTOCOL_OK, {}},
        {"DD 70000", WriteWord(1, 0, 70000, "DD"), {{Link("(A01DWD0000,2,1170,0001"), {kWriteOk}}}, PROTOCOL_OK, {}},
        {"-1 to a word", WriteWord(1, 0, -1, "D"), {{Link("(A01DWD0000,1,FFFF"), {kWriteOk}}}, PROTOCOL_OK, {}},
        // No finite number, no digits for a word or a 32-bit integer (a float carries its bits).
        {"NaN to a word is refused unsent", WriteWord(1, 0, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to DD is refused unsent", WriteWord(1, 0, HUGE_VAL, "DD"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"C: the value and a status field", WriteWord(1, 0x5, 7, "C"), {{Link("(A01DWC0005,1,0007,00"), {kWriteOk}}},
         PROTOCOL_OK, {}},
        {"TF: two status fields", WriteWord(1, 0, 1.5, "TF"), {{Link("(A01DWT0000,2,0000,3FC0,00,00"), {kWriteOk}}},
         PROTOCOL_OK, {}},
        {"another letter, the whole text", WriteWord(1, 0x100, 1, "Q"), {{Link("(A01DWQ0100,1,0001"), {kWriteOk}}},
         PROTOCOL_OK, {}},
        {"station 15", WriteWord(15, 0, 1, "D"), {{Link("(A15DWD0000,1,0001"), {Link("(A15DW0000")}}}, PROTOCOL_OK, {}},
        {"station 16 refused unsent", WriteWord(16, 0, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Station Number Range Error.\n Station Number = 0 ~ 15."},
        {"station 16 in a read-modify-write: the read goes first", WriteBit(16, 0x1003, 1, "D"),
         {{Link("(A16DRD0100,01"), {Link("(A16DR0000")}}}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Station Number Range Error.\n Station Number = 0 ~ 15."},
        {"no text", WriteWord(1, 0, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. Write Command = X, I, Y, O, L, W, Z, F, R, S, C, T, D..."},
        {"no text for a bit", WriteBit(1, 0, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. Write Command = X, I, Y, O, L, W, Z, F, R, S, C, T, D..."},
        {"a word address with a letter", WriteWord(1, 0x1A5, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 01A5 is not a decimal device number."},
        {"a bit address with a letter before the bit", WriteBit(1, 0x1A5, 1, "Y"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 01A5 is not a decimal device number."},
        {"a bit register past three digits", WriteBit(1, 0x10005, 1, "Y"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Register Number Range Error. Register Number = 1000, Need 0 ~ 999"},
        {"a word register past four digits", WriteWord(1, 0x10000, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Register Number Range Error. Register Number = 10000, Need 0 ~ 9999"},
        {"a reply of another length", WriteWord(1, 0, 1, "D"), {{Link("(A01DWD0000,1,0001"), {Link("(A01DW")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Need Size = 15, Received Size = 11"},
        {"a reply from another station", WriteWord(1, 0, 1, "D"), {{Link("(A01DWD0000,1,0001"), {Link("(A02DW0000")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Type Code Error. Need = A01, Received = A02"},
        {"CE 03", WriteWord(1, 0, 1, "D"), {{Link("(A01DWD0000,1,0001"), {Link("(A01CE03")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Checksum Error. Error Number = 03"},
        {"silence", WriteWord(1, 0, 1, "D"), {{Link("(A01DWD0000,1,0001")}}, PROTOCOL_TIMEOUT, {}},
    };
    // RunCase plays the listed exchanges in order, so a read-modify-write must show its read
    // before its write.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Besides the title and version, this pins the missing block write entry in the driver table and
// the layout of the list columns.
TEST(ToshibaLink, IsTheOldGenerationAndDrawsItsColumns) {
    KitPort port;
    // The true flag marks the address as hexadecimal, which the row shows as 1Fh. The returned
    // index is what DrawMethod and the offset check use to find this method.
    int m = port.AddMethod(Method().Station(3).Type("D").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    // The test stops here if the plug-in did not bind, because the calls below go through its
    // table.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "TOSHIBA T2/T3 Ethernet/Serial");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Table().writeBlock, nullptr);

    // Title and row go to separate recorders, so that column i of one can be compared with column
    // i of the other.
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // Asserted and not just expected, since the loop below indexes five calls and would run past
    // the end of a shorter list. The same holds for the row.
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"ID,", "Read DataType,", "Read Address,", "Buf address,",
                              "Read size(TOSHABA T2/T3/T3H Ethernet/Serial)"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(title.Calls()[i].text, captions[i]);
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // The station is drawn without padding, while the address, buffer and size are padded on the
    // left to three places.
    const char* texts[] = {"3", "D", " 1Fh", " 10", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, texts[i]);
    // The row lies in the captions' own cells: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // Equal offsets compare the cells by their position; this adds that the last column also ends
    // where its caption ends.
    EXPECT_EQ(row.Calls()[4].rect.right, title.Calls()[4].rect.right);
}

}  // namespace
