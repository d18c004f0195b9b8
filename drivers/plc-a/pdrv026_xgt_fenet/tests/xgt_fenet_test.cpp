// XGT FEnet (pdrv026) through the real plug-in: reads of every element size, the reply checks in
// their order, bit and word writes, and the multi-write queue with its verify.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/frame_text.h"
#include "drivers/plc-a/common/tests/row_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plca_test::Le16;

// Builds request and reply frames as hex text and compares them with what the plug-in sends,
// stores and reports. The single reads and writes are tables of cases handed to RunCase, and each
// sent request in them carries invoke id 1. The queue tests instead keep one driver alive over
// many calls and script the device with Expect just before a call that sends. Their steps depend
// on one another, because the queued values and the invoke id carry over from call to call: an id
// is spent by a request that goes out, not by a queued, emptied or refused command.
const char* kPlugin = "pdrv026";

// The 20-byte header with its sum, then the instruction. Requests come from the client (33h),
// replies from the server (11h); plcInfo is the reply's PLC info word (bit 14: slave).
std::string Frame(uint16_t invoke, const std::string& body, uint8_t source, uint16_t plcInfo = 0,
                  const std::string& company = "'LSIS-XGT' 00 00") {
    // The text is two hex digits and a space for each of nine bytes, well inside 64 characters.
    // With the ten bytes of company they make 19, and the sum becomes the twentieth, at index 19.
    char middle[64];
    std::snprintf(middle, sizeof middle, " %s A0 %02X %s %s 00", Le16(plcInfo).c_str(), source, Le16(invoke).c_str(),
                  Le16(Hex(body).size()).c_str());
    // The sum covers the header alone, so a test can alter the body without touching it. The
    // length field is counted from the body as given, which means that a wrong length needs either
    // a longer body or a header written out by hand.
    return WithSum(company + middle) + " " + body;
}
std::string Request(uint16_t invoke, const std::string& body) { return Frame(invoke, body, 0x33); }
// The count is in bytes, whatever the element size: ten words are asked for as 20. The name goes
// in with its own length in front, so "%MB200" is preceded by 06 00.
std::string ReadBody(const std::string& name, size_t count) {
    return "54 00 14 00 00 00 01 00 " + Le16(name.size()) + " '" + name + "' " + Le16(count);
}
// The size field in front of the data is derived from the data, so this builder cannot make the
// two disagree. Cases that need a wrong size, command or block count spell out the body through
// Frame. Two data bytes give a body of 14 bytes, 10 fixed, 2 of size and 2 of data, and a frame of
// 34.
std::string DataReply(uint16_t invoke, const std::string& data, uint16_t plcInfo = 0) {
    return Frame(invoke, "55 00 14 00 00 00 00 00 01 00 " + Le16(Hex(data).size()) + " " + data, 0x11, plcInfo);
}
// The caller puts the byte size in front of the data, as in "02 00 05 00" for the word 5. The
// default type 14 00 serves word, double word and float writes; bit writes pass 00 00 and one data
// byte.
std::string WriteBody(const std::string& name, const std::string& sizeAndData, const std::string& type = "14 00") {
    return "58 00 " + type + " 00 00 01 00 " + Le16(name.size()) + " '" + name + "' " + sizeAndData;
}
// A good write reply has a body of 10 bytes, 30 with the header, and carries no data. The write
// checks measure against this length.
std::string WriteReply(uint16_t invoke) { return Frame(invoke, "59 00 14 00 00 00 00 00 01 00", 0x11); }

// The device text picks the element size and the start is scaled by it to a byte address: MW 100
// is byte 200, ZRD 5 is byte 20, DF2 2 is byte 8. Read names pad the address to two digits.
TEST(XgtFenet, ReadsEveryElementSize) {
    const std::string whole = ToHex(Hex(DataReply(1, "07 00")));  // three characters a byte
    // The MX rows count in ten-bit elements. Start 1 is bit 10, which is byte 1, bit 2; two
    // elements end at bit 22 of that byte run, so three bytes are read. FC 0F 30 is 300FFCh;
    // shifted right by 2, its low ten bits are 3FFh = 1023 and the next ten 300h = 768. Start 4 is
    // bit 40, exactly byte 5, so 01 02 gives 0201h = 513. The reply in pieces is cut after 10 and
    // 30 of its 34 bytes, once inside the header and once inside the body.
    const Case cases[] = {
        {"MW 100 x 10: %MB200, 20 bytes", Method().Type("MW").Start(100).Size(10).Buffer(3),
         {{Request(1, ReadBody("%MB200", 20)),
           {DataReply(1, "01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 FF FF")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535})},
        {"M from 0: two digits at least", Method().Type("M"), {{Request(1, ReadBody("%MB00", 2)),
         {DataReply(1, "34 12")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x1234})},
        {"ZRD 5 x 2: %ZRB20, double words", Method().Type("ZRD").Start(5).Size(2).Data(DATA_TYPE_DWORD),
         {{Request(1, ReadBody("%ZRB20", 8)), {DataReply(1, "78 56 34 12 FF FF FF FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x12345678, 4294967295.0})},
        {"DF: floats least significant byte first", Method().Type("DF").Data(DATA_TYPE_FLOAT),
         {{Request(1, ReadBody("%DB00", 4)), {DataReply(1, "00 00 C0 3F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"DF2: floats most significant byte first", Method().Type("DF2").Start(2).Data(DATA_TYPE_FLOAT),
         {{Request(1, ReadBody("%DB08", 4)), {DataReply(1, "3F C0 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"MX 1 x 2: ten bits each from bit 2, into WORD cells", Method().Type("MX").Start(1).Size(2).Data(DATA_TYPE_FLOAT),
         {{Request(1, ReadBody("%MB01", 3)), {DataReply(1, "FC 0F 30")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1023, 768})},
        {"MX 4 x 1: five bytes in, no bit offset", Method().Type("MX").Start(4),
         {{Request(1, ReadBody("%MB05", 2)), {DataReply(1, "01 02")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {513})},
        {"Q10: no table letter, its own letter and words", Method().Type("Q10").Start(10),
         {{Request(1, ReadBody("%QB20", 2)), {DataReply(1, "07 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"mw: the letter upper-cased", Method().Type("mw").Start(3),
         {{Request(1, ReadBody("%MB06", 2)), {DataReply(1, "07 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        // The letter, ZR and the size suffix compare in any case.
        {"md: double words of M", Method().Type("md").Start(3).Data(DATA_TYPE_DWORD),
         {{Request(1, ReadBody("%MB12", 4)), {DataReply(1, "78 56 34 12")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x12345678})},
        {"zrd: double words of ZR", Method().Type("zrd").Start(5).Size(2).Data(DATA_TYPE_DWORD),
         {{Request(1, ReadBody("%ZRB20", 8)), {DataReply(1, "78 56 34 12 FF FF FF FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x12345678, 4294967295.0})},
        {"df2: floats most significant byte first", Method().Type("df2").Start(2).Data(DATA_TYPE_FLOAT),
         {{Request(1, ReadBody("%DB08", 4)), {DataReply(1, "3F C0 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"Mx 4 x 1: ten bits", Method().Type("Mx").Start(4),
         {{Request(1, ReadBody("%MB05", 2)), {DataReply(1, "01 02")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {513})},
        {"a word on a FLOAT line", Method().Type("DW").Data(DATA_TYPE_FLOAT),
         {{Request(1, ReadBody("%DB00", 2)), {DataReply(1, "07 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {7})},
        {"a stray byte before the frame", Method().Type("MW"),
         {{Request(1, ReadBody("%MB00", 2)), {"00 " + DataReply(1, "07 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"the slave bit without the slave check", Method().Type("MW"),
         {{Request(1, ReadBody("%MB00", 2)), {DataReply(1, "07 00", 0x4000)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {.name = "a reply in pieces",
         .call = Method().Type("MW"),
         .exchanges = {{Request(1, ReadBody("%MB00", 2)),
                        {whole.substr(0, 30), whole.substr(30, 60), whole.substr(90)}}},
         .stores = Values(DATA_TYPE_WORD, 0, {7}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Most replies here break one rule and keep the others, so the error text shows which check spoke.
// The error reply breaks two: its body is 10 bytes where 14 are needed, and the code it carries
// must still be reported rather than the length.
TEST(XgtFenet, ReplyChecksInTheirOrder) {
    // Shared by the cases that send: one word from address 0, for which a good reply has a length
    // field of 14 and a data size of 2.
    const std::string request = Request(1, ReadBody("%MB00", 2));
    Bytes badSum = Hex(DataReply(1, "07 00"));
    char sumText[80];
    // The text is made while the sum is still right, so the first value is the needed sum and the
    // second the inverted one. It must stay ahead of the inversion below, or the two numbers would
    // change places.
    std::snprintf(sumText, sizeof sumText, "Received Header Bcc Error. Need Bcc = %02Xh, Received Bcc = %02Xh",
                  badSum[19], badSum[19] ^ 0xFF);
    // Inverting all eight bits gives a different byte whatever the sum was, so the case cannot
    // pass by chance.
    badSum[19] ^= 0xFF;
    // Body lengths are chosen to reach the check meant. The wrong command, the two blocks and the
    // wrong data size all keep a body of 14 bytes, so the length check lets them through. The
    // oversized frame is written by hand because its length field, FF FF, must not match the 2028
    // bytes that follow the header. The other company name is ten characters long, which keeps the
    // header at 20 bytes, and the message quotes its first eight. MD x 20000 is 80000 bytes, more
    // than a 16-bit count can hold.
    const Case cases[] = {
        {"another company", Method().Type("MW"),
         {{request, {Frame(1, "55 00 14 00 00 00 00 00 01 00 02 00 07 00", 0x11, 0, "'LGIS-GLOFA'")}}},
         PROTOCOL_REPLY_REJECTED, {},
         "Received Start LSIS-XGT Code Error. Need Code = LSIS-XGT, Received Code = LGIS-GLO"},
        {"the slave bit with the slave check", Method().Type("MW"), {{request, {DataReply(1, "07 00", 0x4000)}}},
         PROTOCOL_REPLY_TIMEOUT, {}, "Linked Ethernet Module Is Slave.", "1"},
        {"another invoke id", Method().Type("MW"), {{request, {DataReply(5, "07 00")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Tns Code Error. Need Tns = 0001h, Received Tns = 0005h"},
        {"a bad header sum", Method().Type("MW"), {{request, {ToHex(badSum)}}}, PROTOCOL_REPLY_REJECTED, {},
         sumText},
        {"an error reply names its code whatever its length", Method().Type("MW"),
         {{request, {Frame(1, "55 00 14 00 00 00 01 00 10 00", 0x11)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Error Send from XGT PLC. Error Code:10h(16)"},
        {"a longer length field", Method().Type("MW"), {{request, {DataReply(1, "07 00 08 00")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Mismatched. Need Size = 14, Received Size = 16"},
        {"a write's command", Method().Type("MW"),
         {{request, {Frame(1, "59 00 14 00 00 00 00 00 01 00 02 00 07 00", 0x11)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command Error. Need Command = 0054h ~ 0055h, Received Command = 0059h"},
        {"two blocks", Method().Type("MW"), {{request, {Frame(1, "55 00 14 00 00 00 00 00 02 00 02 00 07 00", 0x11)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Block Count Size Error. Need Size = 0001h, Received Size = 0002h"},
        {"another data size", Method().Type("MW"),
         {{request, {Frame(1, "55 00 14 00 00 00 00 00 01 00 04 00 07 00", 0x11)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size = 2, Received Size = 4"},
        {"a length field of 8 never completes a read", Method().Type("MW"),
         {{request, {Frame(1, "55 00 14 00 00 00 00 00", 0x11)}}}, PROTOCOL_TIMEOUT, {}},
        {"silence", Method().Type("MW"), {{request}}, PROTOCOL_TIMEOUT, {}},
        {"a length past the receive area", Method().Type("MW"),
         {{request, {"'LSIS-XGT' 00 00 00 00 A0 11 01 00 FF FF 00 00 " + Repeat(0, 2028)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
        {"a byte count past 16 bits", Method().Type("MD").Size(20000), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Byte Count = 80000, Limit = 65535"},
        {"a negative start", Method().Type("MW").Start(-1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Read Address Error. Address = -1, Need 0 or more"},
        {"no device text", Method().Type(""), {}, PROTOCOL_REPLY_REJECTED, {},
         "Memory Type Input Error. Memory Type = P, M, K, T, C, U, Z, S, L, N, D, R, ZR"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Word writes take the hexadecimal digits of the address as a decimal device number: 0x100 is
// device 100, byte 200 for MW, and 0x1A is refused. Unlike read names, the byte address is not
// padded, so address 0 is %MB0 here and %MB00 in a read.
TEST(XgtFenet, BitAndWordWrites) {
    // A bit in a word device takes the last digit as the bit and the digits before it as the
    // decimal word: 0x123 on MW is 12 x 16 + 3 = 195, and 0x100053 is 10005 x 16 + 3 = 160083. On
    // M and ZR the digits go out as they stand, filled to four. Of the values, 70000 is 11170h,
    // whose low word 1170h travels as 70 11. A reply of 28 bytes is a header and 8 body bytes; the
    // error code would follow them, so such a reply is too short even when it signals an error.
    const Case cases[] = {
        {"MW typed 0100: %MB200, one word", WriteWord(0, 0x100, 5, "MW"),
         {{Request(1, WriteBody("%MB200", "02 00 05 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"no suffix is a word", WriteWord(0, 0x7, 5, "D"), {{Request(1, WriteBody("%DB14", "02 00 05 00")),
         {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"-1 is FF FF", WriteWord(0, 0, -1.0, "MW"), {{Request(1, WriteBody("%MB0", "02 00 FF FF")), {WriteReply(1)}}},
         PROTOCOL_OK, {}},
        {"70000 keeps its low 16 bits", WriteWord(0, 0, 70000, "MW"),
         {{Request(1, WriteBody("%MB0", "02 00 70 11")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"MD 1.5 truncated", WriteWord(0, 0x3, 1.5, "MD"), {{Request(1, WriteBody("%MB12", "04 00 01 00 00 00")),
         {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"MF least significant first", WriteWord(0, 0, 1.5, "MF"),
         {{Request(1, WriteBody("%MB0", "04 00 00 00 C0 3F")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"MF2 most significant first", WriteWord(0, 0, 1.5, "MF2"),
         {{Request(1, WriteBody("%MB0", "04 00 3F C0 00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"ZR words", WriteWord(0, 0x12, 1, "ZR"), {{Request(1, WriteBody("%ZRB24", "02 00 01 00")), {WriteReply(1)}}},
         PROTOCOL_OK, {}},
        {"extra2 without the option is a single write", WriteWord(0, 0, 1, "MW", 1),
         {{Request(1, WriteBody("%MB0", "02 00 01 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"bit to M typed 0123: %MX0123", WriteBit(0, 0x123, 1, "M"),
         {{Request(1, WriteBody("%MX0123", "01 00 01", "00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"bit to MW typed 0123: word 12, bit 3", WriteBit(0, 0x123, 0, "MW"),
         {{Request(1, WriteBody("%MX0195", "01 00 00", "00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"bit to ZR, hexadecimal", WriteBit(0, 0x1A, 1, "ZR"),
         {{Request(1, WriteBody("%ZRX001A", "01 00 01", "00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"MW typed 10005: the whole address is read", WriteWord(0, 0x10005, 5, "MW"),
         {{Request(1, WriteBody("%MB20010", "02 00 05 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"bit 3 of MW typed 10005", WriteBit(0, 0x100053, 1, "MW"),
         {{Request(1, WriteBody("%MX160083", "01 00 01", "00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"bit to M typed 10005: its hexadecimal digits as they stand", WriteBit(0, 0x10005, 1, "M"),
         {{Request(1, WriteBody("%MX10005", "01 00 01", "00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"bit to m: letters compare in any case", WriteBit(0, 0x5, 1, "m"),
         {{Request(1, WriteBody("%MX0005", "01 00 01", "00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"bit to mw typed 0123: word 12, bit 3", WriteBit(0, 0x123, 0, "mw"),
         {{Request(1, WriteBody("%MX0195", "01 00 00", "00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"mf2 most significant first", WriteWord(0, 0, 1.5, "mf2"),
         {{Request(1, WriteBody("%MB0", "04 00 3F C0 00 00")), {WriteReply(1)}}}, PROTOCOL_OK, {}},
        {"bit to Q: refused unsent", WriteBit(0, 0, 1, "Q"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Memory Type Input Error. Memory Type = P, M, K, T, C, U, Z, S, L, N, D, R, ZR"},
        {"word to Q10: refused unsent", WriteWord(0, 0, 1, "Q10"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Memory Type Input Error. Memory Type = P, M, K, T, C, U, Z, S, L, N, D, R, ZR"},
        {"a word address with a letter", WriteWord(0, 0x1A, 1, "MW"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        // No finite number, no integer for a word or double word: refused unsent.
        {"NaN to MW is refused unsent", WriteWord(0, 0x100, std::nan(""), "MW"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"minus infinity to MD is refused unsent", WriteWord(0, 0x3, -HUGE_VAL, "MD"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"a word-bit address with a letter", WriteBit(0, 0x1A3, 1, "MW"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 01A3 is not a decimal device number."},
        {"a reply of 28 bytes ends at once and is too short", WriteWord(0, 0, 1, "MW"),
         {{Request(1, WriteBody("%MB0", "02 00 01 00")), {Frame(1, "59 00 14 00 00 00 00 00", 0x11)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Size is Too Short. Need Size >= 29, Received Size = 28"},
        {"an error reply of 28 bytes has no code: too short", WriteWord(0, 0, 1, "MW"),
         {{Request(1, WriteBody("%MB0", "02 00 01 00")), {Frame(1, "59 00 14 00 00 00 01 00", 0x11)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Size is Too Short. Need Size >= 29, Received Size = 28"},
        {"a write's error reply", WriteBit(0, 0, 1, "M"),
         {{Request(1, WriteBody("%MX0000", "01 00 01", "00 00")), {Frame(1, "59 00 00 00 00 00 FF FF 21 00", 0x11)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Error Send from XGT PLC. Error Code:21h(33)"},
        {"a read's command", WriteWord(0, 0, 1, "MW"),
         {{Request(1, WriteBody("%MB0", "02 00 01 00")), {Frame(1, "55 00 14 00 00 00 00 00 01 00", 0x11)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Command Error. Need Command = 0058h ~ 0059h, Received Command = 0055h"},
        {"a write reply of another length", WriteWord(0, 0, 1, "MW"),
         {{Request(1, WriteBody("%MB0", "02 00 01 00")), {Frame(1, "59 00 14 00 00 00 00 00 01 00 00 00", 0x11)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Mismatched. Need Size = 10, Received Size = 12"},
        {"silence", WriteWord(0, 0, 1, "MW"), {{Request(1, WriteBody("%MB0", "02 00 01 00"))}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Each row changes only the option text, and the cell that receives the verify's result tells how
// the third option was read. 0 is a valid cell and must not fall back to the default, while 10000
// is just past the range.
TEST(XgtFenet, OptionsFromTheirText) {
    // The status cell is option 3 (0 to 9999, else 500); the verify of one queued value shows it.
    struct Row {
        const char* option;
        int32_t cell;
    } rows[] = {{"0,1", 500}, {"0,1,10000", 500}, {"0,1,0", 0}, {"1,1,42", 42}};
    for (const Row& row : rows) {
        // Declared first and therefore destroyed last, after the driver and the port. All three
        // are made anew for each row, so no queue is inherited and the expected invoke id is 1
        // every time.
        plat::ScopedFakeClock clock;
        KitPort port;
        DriverUnderTest driver(kPlugin, port, {.optionText = row.option});
        ASSERT_TRUE(driver.Bound());
        // Extra2 1 only stores the value. Nothing goes out, which is why the verify below is the
        // first request and has id 1.
        EXPECT_EQ(driver.WriteWord(0, 0, 7, "MW", 1), PROTOCOL_WRITE_CONSUMED);
        // The read-back returns the queued 7, so the verify succeeds and leaves 1 in the cell. The
        // PLC info word is 0, so the row whose first option is 1, the slave check, passes as well.
        port.Device().Expect(Hex(Request(1, ReadBody("%MB00", 2))), {Hex(DataReply(1, "07 00"))});
        EXPECT_EQ(driver.WriteWord(0, 0, 0, "MW", 4), PROTOCOL_WRITE_CONSUMED) << row.option;
        EXPECT_EQ(port.Word(row.cell), 1) << row.option;
        EXPECT_TRUE(port.Device().Done()) << row.option;
    }
}

// A queued value that is no finite number keeps a word block back, and the queue stays: as floats
// the same values go out, NaN as its bits, with the invoke id the refusal did not take.
TEST(XgtFenet, QueueWithAValueThatIsNoNumber) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port, {.optionText = "0,1"});
    ASSERT_TRUE(driver.Bound());
    // Queueing accepts NaN without complaint. The values are turned into bytes only when the block
    // is sent, with the device text given then, not the one they were queued with.
    for (double v : {1.0, std::nan("")}) EXPECT_EQ(driver.WriteWord(0, 0, v, "MW", 1), PROTOCOL_WRITE_CONSUMED);
    // One value without an integer form refuses the whole block, including the good 1.0 ahead of
    // it.
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "MW", 2), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver.ErrorText(), "Write Value Error. Value = nan is not a finite number.");
    EXPECT_TRUE(port.Device().Writes().empty());
    // Address 0x10 is device 10, and at four bytes an element that is byte 40. Two floats make 8
    // bytes: 1.0 is 3F 80 00 00 and NaN 7F C0 00 00, most significant byte first because of MF2.
    // Id 1 shows that the refused send spent none.
    port.Device().Expect(Hex(Request(1, WriteBody("%MB40", "08 00 3F 80 00 00 7F C0 00 00"))), {Hex(WriteReply(1))});
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "MF2", 2), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

// The last argument of WriteWord is the queue command: 1 stores a value, 2 sends the block, 3
// empties the queue, 4 reads back and compares. The steps below form one sequence, and the ids 1
// to 6 count the requests that went out.
TEST(XgtFenet, QueueSendsOneBlockAndVerifiesIt) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port, {.optionText = "0,1"});
    ASSERT_TRUE(driver.Bound());
    // Sending an empty queue is an error, not an empty block, and it leaves id 1 for the first
    // real request.
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "MW", 2), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "저장된 쓰기 자료가 하나도 없습니다.");
    // The address 0x99 given while queueing plays no part; the block goes to the address of the
    // command that sends it.
    for (double v : {1.0, 2.0, -1.0}) EXPECT_EQ(driver.WriteWord(0, 0x99, v, "MW", 1), PROTOCOL_WRITE_CONSUMED);

    // Command 2 sends all three from the address and keeps them.
    port.Device().Expect(Hex(Request(1, WriteBody("%MB20", "06 00 01 00 02 00 FF FF"))), {Hex(WriteReply(1))});
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "MW", 2), PROTOCOL_OK);

    // Command 4 reads them back: the status cell holds 2 during the verify, then 1.
    port.Device().Expect(Hex(Request(2, ReadBody("%MB20", 6))), {Hex(DataReply(2, "01 00 02 00 FF FF"))});
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "MW", 4), PROTOCOL_WRITE_CONSUMED);
    // Exactly two stores so far: neither queueing nor the send touched the status cell.
    ASSERT_EQ(port.Stores().size(), 2u);
    EXPECT_EQ(port.Stores()[0].integer, 2);
    EXPECT_EQ(port.Stores()[1].integer, 1);
    EXPECT_EQ(port.Stores()[1].address, 500);
    // The successful verify has emptied the queue, so a second one finds nothing to compare and is
    // refused before any request. The next read therefore still gets id 3.
    EXPECT_EQ(driver.WriteWord(0, 0x10, 0, "MW", 4), PROTOCOL_REPLY_REJECTED);  // emptied

    // A difference: status 0, the queue emptied all the same.
    for (double v : {1.5, 2.0}) EXPECT_EQ(driver.WriteWord(0, 0, v, "MF2", 1), PROTOCOL_WRITE_CONSUMED);
    // 1.5 and 2.0 are 3F C0 00 00 and 40 00 00 00; the reply differs from them in its very last
    // byte, so the comparison must run to the end.
    port.Device().Expect(Hex(Request(3, ReadBody("%MB00", 8))), {Hex(DataReply(3, "3F C0 00 00 40 00 00 01"))});
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "MF2", 4), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Multi Write Data Check Error.");
    EXPECT_EQ(port.Word(500), 0);
    // Refused because the failed verify emptied the queue too. A caller who wants to try again has
    // to queue the values once more.
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "MF2", 2), PROTOCOL_REPLY_REJECTED);

    // A verify whose read-back fails reports that failure.
    EXPECT_EQ(driver.WriteWord(0, 0, 1, "MW", 1), PROTOCOL_WRITE_CONSUMED);
    // No reply is scripted, so the read times out. The request has gone out all the same and id 4
    // is spent.
    port.Device().Expect(Hex(Request(4, ReadBody("%MB00", 2))));
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "MW", 4), PROTOCOL_TIMEOUT);
    EXPECT_EQ(port.Word(500), 0);

    // A bit text reads back fewer bytes than the words it wrote: what the reply lacks differs.
    for (double v : {1.0, 2.0, 3.0}) EXPECT_EQ(driver.WriteWord(0, 0, v, "MX", 1), PROTOCOL_WRITE_CONSUMED);
    // The four bytes returned equal the first two words, so the only difference is the third word,
    // for which the reply has no bytes.
    port.Device().Expect(Hex(Request(5, ReadBody("%MB00", 4))), {Hex(DataReply(5, "01 00 02 00"))});
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "MX", 4), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Multi Write Data Check Error.");

    // Command 3 empties, also an empty queue; any other extra2 is a single write.
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "MW", 3), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(0, 0, 1, "MW", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "MW", 3), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "MW", 2), PROTOCOL_REPLY_REJECTED);
    // Id 6 follows directly on 5: the emptying, queueing and refused commands in between sent
    // nothing.
    port.Device().Expect(Hex(Request(6, WriteBody("%MB0", "02 00 09 00"))), {Hex(WriteReply(6))});
    EXPECT_EQ(driver.WriteWord(0, 0, 9, "MW", 7), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

// Queueing a value and emptying the queue touch no word: their address is not read.
TEST(XgtFenet, QueueCommandsWithoutATargetReadNoAddress) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port, {.optionText = "0,1"});
    ASSERT_TRUE(driver.Bound());
    // AB is no decimal device number and a single write to it would be refused as a bad address.
    // With command 1 it is accepted, because no address is worked out.
    EXPECT_EQ(driver.WriteWord(0, 0xAB, 7, "MW", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(0, 0x1A, 0, "MW", 3), PROTOCOL_WRITE_CONSUMED);
    // The address is as bad as before, yet the error is the one for an empty queue: the check for
    // values comes ahead of the reading of the address.
    EXPECT_EQ(driver.WriteWord(0, 0x1A, 0, "MW", 2), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "저장된 쓰기 자료가 하나도 없습니다.");
    EXPECT_TRUE(port.Device().Writes().empty());
}

// The limit is a number of values, not of bytes, and is tried here with double words.
TEST(XgtFenet, QueueHoldsThreeHundredValues) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port, {.optionText = "0,1"});
    ASSERT_TRUE(driver.Bound());
    std::string values;
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(driver.WriteWord(0, 0, i, "MD", 1), PROTOCOL_WRITE_CONSUMED);
        // Each value is four bytes, least significant first. It stays below 300, so the upper word
        // is always zero.
        values += " " + Le16(i) + " 00 00";
    }
    // The 301st value is turned away and the 300 already held are kept, as the block sent next
    // proves.
    EXPECT_EQ(driver.WriteWord(0, 0, 300, "MD", 1), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "저장할 수 있는 데이터 개수를 초과 하였습니다. (300)");
    // 300 double words are 1200 bytes, 4B0h, so the size field reads B0 04. The whole queue goes
    // out as one block in one request.
    port.Device().Expect(Hex(Request(1, WriteBody("%MB0", "B0 04" + values))), {Hex(WriteReply(1))});
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "MD", 2), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(XgtFenet, IsTheInfoGenerationAndDrawsItsColumns) {
    KitPort port;
    int m = port.AddMethod(Method().Station(3).Type("MW").Start(100).Buffer(10).Size(2));
    // The same line with its start marked hexadecimal, to show that the row then draws 1Fh and not
    // the decimal 31.
    int hex = port.AddMethod(Method().Station(3).Type("MW").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "XGT Ethernet2");
    EXPECT_EQ(driver.MinorVersion(), 9);
    // Block writes are refused whatever the arguments, and the error text repeats the size and
    // type that were passed.
    EXPECT_EQ(driver.WriteBlock(0, 0, "ab", 2, BLOCK_WRITE_BYTE), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "This protocol is not supported BLOCK Write. (block_size=2, block_type=1(byte))");

    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "Command,", "start address,", "buf address,", "read size(XGT Ethernet)"};
    // Right edges of the five columns in pixels at unit 9. The fourth, 504, is also where the
    // fifth column begins, which the row is held to at the end.
    const int rights[] = {135, 270, 378, 504, 954};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(title.Calls()[i].text, captions[i]);
        EXPECT_EQ(title.Calls()[i].rect.right, rights[i]);
    }
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // Numbers after the device text are right-aligned to three places, so 10 has one space in
    // front and 2 has two. The hexadecimal start below keeps the three places and adds its h after
    // them.
    const char* texts[] = {"3", "MW", "100", " 10", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, texts[i]);
    EXPECT_EQ(plca_test::RowTexts(driver, hex), (std::vector<std::string>{"3", "MW", " 1Fh", " 10", "  2"}));
    // The row's cells lie in the caption's columns: the read size from the fifth column's edge.
    EXPECT_EQ(row.Calls()[4].rect.left, 504);
    EXPECT_EQ(row.Calls()[4].rect.right, 954);
}

}  // namespace
