// CIMON PLC over Ethernet (pdrv147) through the real plug-in: word, 32-bit and timer/counter
// reads, the reply checks in their order with the PLC's error texts, replies to an earlier
// request passed over; word, double-word, float and bit writes, the bit of a word device read and
// written back, and the refusals of what cannot be written.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-b/common/tests/wait_cases.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plcb::test::FrameBytes;
using plcb::test::StrayEvery;

// Goes to RunCase for every case table and to DriverUnderTest in the last test, so one name
// decides which plug-in the suite loads.
const char* kPlugin = "pdrv147";

// A frame of the given mark, sequence and command around a body, with its length and the
// 16-bit sum of every byte before it, high byte first.
std::string Frame(const char* mark, int sequence, char command, const std::string& body) {
    // Room for the longest head built here: a nine-character mark in quotes plus six hexadecimal
    // pairs and their spaces take 27 characters. A much longer mark would be cut short by
    // snprintf, and the frame would silently lose its length field.
    char head[64];
    // Counted in bytes after conversion, not in characters of the notation: "'D0000100' 00 02" is
    // eight letters and two bytes, so the length field reads 00 0A.
    const size_t length = Hex(body).size();
    // The head is written in the same notation as the bodies, quoted text for characters and pairs
    // for bytes, so one Hex call converts both. The sequence has to stay within 0 to 255, since a
    // third digit would break the pairs. The cast keeps a negative char from printing as eight
    // digits.
    std::snprintf(head, sizeof head, "'%s' %02X %02X 00 %02X %02X ", mark, sequence, static_cast<unsigned char>(command),
                  static_cast<unsigned>(length >> 8), static_cast<unsigned>(length & 0xFF));
    Bytes bytes = Hex(head + body);
    // Taken before the two sum bytes are appended, so they do not count themselves. For kAck the
    // mark adds up to 723, 'A' adds 65 and the length 2, giving 790 = 0316h, and the frame ends in
    // 03 16.
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    bytes.push_back(static_cast<uint8_t>(sum >> 8));
    // The cast drops everything above the low byte; with the line before, this leaves the sum
    // modulo 65536.
    bytes.push_back(static_cast<uint8_t>(sum));
    return ToHex(bytes);
}
std::string Request(int sequence, char command, const std::string& body) {
    return Frame("KDT_PLC_M", sequence, command, body);
}
std::string Reply(int sequence, char command, const std::string& body) {
    return Frame("KDT_PLC_S", sequence, command, body);
}
// The answer to a successful write, with code 0000. It carries sequence 0, so it answers just the
// first request of a case; a second request needs its own Reply(1, ...), as the bit writes that
// read first show.
const std::string kAck = Reply(0, 'A', "00 00");

// The keyword is passed on as written, so a case can give it in lower case and still expect an
// upper-case device in the request. For the 32-bit devices the caller must name the data type,
// which otherwise stays a word.
Method Read(const char* type, int start, int size, int dataType = DATA_TYPE_WORD) {
    return Method().Station(1).Type(type).Start(start).Size(size).Data(dataType);
}

// A double-word or float keyword doubles the start address: DD at 10 asks for D 20, and three
// values take six words. Timer points are ten characters each, first character in bit 0: start 5
// becomes 50, two points ask for 14h characters, and '1000000001' is stored as 201h.
TEST(CimonEthernet, Reads) {
    const std::string d100 = Request(0, 'R', "'D0000100' 00 02");
    const std::string d100reply = Reply(0, 'R', "'D0000100' 00 02 00 01 FF FF");
    // Sequence 127 marks an answer that does not belong to request 0. The timing cases fit a
    // time-out of 3000 ms: a stray at 2500 makes an answer at 4500 still timely, and strays from
    // 1000 every 1500 ms stop being read at 12000, which leaves those at 13000 and 14500 unread.
    // The oversized body declares 7F8h = 2040 bytes, which with 16 bytes of framing makes 2056.
    const Case cases[] = {
        {"D 100 x 2 in pieces", Read("D", 100, 2), {{d100, {d100reply.substr(0, 20), d100reply.substr(20)}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 65535})},
        {"DD at 10 x 3: six words at D 20, low word first", Read("dd", 10, 3, DATA_TYPE_DWORD),
         {{Request(0, 'R', "'D0000020' 00 06"),
           {Reply(0, 'R', "'D0000020' 00 06 00 01 00 02 FF FF 00 00 00 00 80 00")}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {0x20001, 0xFFFF, 0x80000000})},
        {"DD2: high word first", Read("DD2", 1, 1, DATA_TYPE_DWORD),
         {{Request(0, 'R', "'D0000002' 00 02"), {Reply(0, 'R', "'D0000002' 00 02 00 01 00 02")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x10002})},
        {"DF: 1.5, low word first", Read("DF", 1, 1, DATA_TYPE_FLOAT),
         {{Request(0, 'R', "'D0000002' 00 02"), {Reply(0, 'R', "'D0000002' 00 02 00 00 3F C0")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"DF2: -2, high word first", Read("df2", 1, 1, DATA_TYPE_FLOAT),
         {{Request(0, 'R', "'D0000002' 00 02"), {Reply(0, 'R', "'D0000002' 00 02 C0 00 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {-2})},
        {"T: two points of ten characters", Read("T", 5, 2),
         {{Request(0, 'r', "'T0000050' 00 14"), {Reply(0, 'r', "'T0000050' 00 14 '10000000010100000000'")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x201, 0x002})},
        {"TC words", Read("tc", 5, 1), {{Request(0, 'R', "'TC000005' 00 01"), {Reply(0, 'R', "'TC000005' 00 01 00 07")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"an unknown keyword reads M", Read("Q", 1, 1), {{Request(0, 'R', "'M0000010' 00 01"),
                                                          {Reply(0, 'R', "'M0000010' 00 01 00 03")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {3})},
        {"the answer to an earlier request is passed over", Read("D", 100, 2),
         {{d100, {Reply(127, 'R', "'D0000100' 00 02 00 09 00 09"), d100reply}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 65535})},
        {"an earlier answer, then silence", Read("D", 100, 2),
         {{d100, {Reply(127, 'R', "'D0000100' 00 02 00 09 00 09")}}}, PROTOCOL_TIMEOUT},
        {"an earlier answer restarts the response timer", Read("D", 100, 2),
         {{d100, {After(2500, Reply(127, 'R', "'D0000100' 00 02 00 09 00 09")), After(4500, d100reply)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 65535})},
        {.name = "earlier answers every half time-out: the read ends at four time-outs",
         .call = Read("D", 100, 2),
         .exchanges = {{d100, StrayEvery(1000, 1500, 10, Reply(127, 'R', "'D0000100' 00 02 00 09 00 09"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 2 * FrameBytes(Reply(127, 'R', "'D0000100' 00 02 00 09 00 09"))},
        {"silence", Read("D", 100, 2), {{d100}}, PROTOCOL_TIMEOUT},
        {"a body past the receive area", Read("D", 100, 2), {{d100, {"'KDT_PLC_S' 00 52 00 07 F8 " + Repeat(0, 2034)}}},
         PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The first case fixes the order of two checks: its frame has both a foreign mark and sequence 5,
// and the mark error must win. Were the sequence looked at first, the frame would be passed over
// and the read would end in a time-out.
TEST(CimonEthernet, ReplyChecksInOrder) {
    // Asks for one word; the case with too few values builds its own request for two, because its
    // reply must be valid in every respect but the amount of data.
    const std::string request = Request(0, 'R', "'D0000100' 00 01");
    std::string badSum = Reply(0, 'R', "'D0000100' 00 01 00 05");
    // Changes the last digit of the notation, which belongs to the low byte of the sum, so mark,
    // sequence, length and body stay valid and the sum check alone can refuse the frame.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    const Bytes bad = Hex(badSum);
    unsigned computed = 0;
    // Leaves out the two trailing sum bytes. Writing i + 2 on the left avoids the unsigned wrap
    // that size() - 2 would give for a short frame.
    for (size_t i = 0; i + 2 < bad.size(); ++i) computed += bad[i];
    char sumText[80];
    // Both numbers come from the frame itself, so the expected text follows any change to the
    // body. Here the true sum is 1228 = 04CCh and the altered one 04C0h.
    std::snprintf(sumText, sizeof sumText, "CRC Code Error. recv Code = %04X, CRC = %04X.",
                  (bad[bad.size() - 2] << 8) | bad.back(), computed & 0xFFFF);
    const Case cases[] = {
        {"another mark, even with another sequence", Read("D", 100, 1),
         {{request, {Frame("KDT_PLC_X", 5, 'R', "'D0000100' 00 01 00 05")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Cimon PLC ID Error."},
        {"the mark in lower case", Read("D", 100, 1), {{request, {Frame("kdt_plc_s", 0, 'R', "'D0000100' 00 01 00 05")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"a bad sum", Read("D", 100, 1), {{request, {badSum}}}, PROTOCOL_DRIVER_ERROR, {}, sumText},
        {"an error code", Read("D", 100, 1), {{request, {Reply(0, 'E', "00 03")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Invalid Device Address. 존재하지 않은 번지 입력. Error Code = 0003."},
        {"an unknown error code", Read("D", 100, 1), {{request, {Reply(0, 'E', "00 99")}}}, PROTOCOL_DRIVER_ERROR, {},
         "New Error. 사용설명서 참조. Error Code = 0099."},
        {"fewer values than asked", Read("D", 100, 2),
         {{Request(0, 'R', "'D0000100' 00 02"), {Reply(0, 'R', "'D0000100' 00 02 00 05")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Recv Size = 2, Need Size = 4"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The empty exchange lists mean that no request may go out. The limits agree with a reply of at
// most 2048 bytes, 16 of framing and 10 of address and count: 1011 words give 2048 and 1012 give
// 2050; 505 values of four bytes give 2046; 202 points of ten characters give 2046, and 203 give
// 2056.
TEST(CimonEthernet, ReadsRefusedUnsent) {
    const Case cases[] = {
        {"words past the receive area", Read("D", 1, 1012), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 1012, Limit = 1011"},
        {"32-bit values past it", Read("DD", 1, 506), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 506, Limit = 505"},
        {"points past it", Read("C", 1, 203), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 203, Limit = 202"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Write addresses carry decimal digits in hexadecimal form: 0x250 is word 250. For a bit write the
// last digit is the bit, so 0x1005 is bit 5 of word 100. Clearing it in FFFF sends back FFDF under
// sequence 1. For DD the low word comes first: 0000 0001 is 10000h, and setting bit 3 returns 0008
// 0001 with the high word unchanged.
TEST(CimonEthernet, Writes) {
    const Case cases[] = {
        {"1000 to D 250", WriteWord(1, 0x250, 1000, "d"), {{Request(0, 'W', "'D0000250' 00 01 03 E8"), {kAck}}},
         PROTOCOL_OK},
        {"two words by Extra2, low word first", WriteWord(1, 0x250, 0x12345678, "D", 2),
         {{Request(0, 'W', "'D0000250' 00 02 56 78 12 34"), {kAck}}}, PROTOCOL_OK},
        {"DD2 at twice the address, most significant byte first", WriteWord(1, 0x10, 0x12345678, "DD2"),
         {{Request(0, 'W', "'D0000020' 00 02 12 34 56 78"), {kAck}}}, PROTOCOL_OK},
        {"NaN to D is refused unsent", WriteWord(1, 0x250, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to DD2 is refused unsent", WriteWord(1, 0x10, HUGE_VAL, "DD2"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"DF2 1.5", WriteWord(1, 1, 1.5, "DF2"), {{Request(0, 'W', "'D0000002' 00 02 3F C0 00 00"), {kAck}}}, PROTOCOL_OK},
        {"DF 1.5", WriteWord(1, 1, 1.5, "DF"), {{Request(0, 'W', "'D0000002' 00 02 00 00 3F C0"), {kAck}}}, PROTOCOL_OK},
        {"a word to M 3", WriteWord(1, 3, 7, "M"), {{Request(0, 'W', "'M0000030' 00 01 00 07"), {kAck}}}, PROTOCOL_OK},
        {"D at address 100005h is word 100005", WriteWord(1, 0x100005, 7, "D"),
         {{Request(0, 'W', "'D0100005' 00 01 00 07"), {kAck}}}, PROTOCOL_OK},
        {"M at address 100005h is past the five word digits", WriteWord(1, 0x100005, 7, "M"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Address = 100005, Limit = 99999"},
        {"bit 5 of Y 100 on", WriteBit(1, 0x1005, 1, "Y"), {{Request(0, 'w', "'Y0001005' 00 01 '1'"), {kAck}}},
         PROTOCOL_OK},
        {"bit 5 of D 100 cleared: read, then the word back", WriteBit(1, 0x1005, 0, "D"),
         {{Request(0, 'R', "'D0000100' 00 01"), {Reply(0, 'R', "'D0000100' 00 01 FF FF")}},
          {Request(1, 'W', "'D0000100' 00 01 FF DF"), {Reply(1, 'A', "00 00")}}},
         PROTOCOL_OK},
        {"bit 3 of DD 1: the value read and written back whole", WriteBit(1, 0x13, 1, "DD"),
         {{Request(0, 'R', "'D0000002' 00 02"), {Reply(0, 'R', "'D0000002' 00 02 00 00 00 01")}},
          {Request(1, 'W', "'D0000002' 00 02 00 08 00 01"), {Reply(1, 'A', "00 00")}}},
         PROTOCOL_OK},
        {"an answer with a code", WriteWord(1, 1, 1, "D"), {{Request(0, 'W', "'D0000001' 00 01 00 01"),
                                                            {Reply(0, 'A', "00 0F")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Write Prohibited. 쓰기금지 상태. Error Code = 000F."},
        {"an answer of another command", WriteWord(1, 1, 1, "D"),
         {{Request(0, 'W', "'D0000001' 00 01 00 01"), {Reply(0, 'E', "00 10")}}}, PROTOCOL_DRIVER_ERROR, {},
         "CPU Error. CPU 처리에러. Error Code = 0010."},
        {"an earlier answer is passed over, the write not sent again", WriteWord(1, 1, 1, "D"),
         {{Request(0, 'W', "'D0000001' 00 01 00 01"), {Reply(127, 'A', "00 00"), kAck}}}, PROTOCOL_OK},
        {"an earlier answer, then silence", WriteWord(1, 1, 1, "D"),
         {{Request(0, 'W', "'D0000001' 00 01 00 01"), {Reply(127, 'A', "00 00")}}}, PROTOCOL_TIMEOUT},
        {"the read of a bit write fails: nothing written", WriteBit(1, 0x15, 1, "D"),
         {{Request(0, 'R', "'D0000001' 00 01"), {Reply(0, 'E', "00 03")}}}, PROTOCOL_DRIVER_ERROR},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Unlike a read, which falls back to M for an unknown keyword, a write must not land on a device
// nobody named. The address cases use a hexadecimal letter, which is no decimal digit; in 0x1A5 it
// sits in the word part, before the bit digit.
TEST(CimonEthernet, WritesRefusedUnsent) {
    const char* command = "Write Command Error. Command = X, Y, M, L, K, F, T, C, S, D, DD, DD2, DF, DF2, TC, TS, CC, CS.";
    const Case cases[] = {
        {"Q", WriteWord(1, 1, 1, "Q"), {}, PROTOCOL_DRIVER_ERROR, {}, command},
        {"an empty keyword as a bit", WriteBit(1, 1, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {}, command},
        {"an address with a letter", WriteWord(1, 0x12A4, 1, "D"), {}, PROTOCOL_BAD_ADDRESS},
        {"a bit address with a letter", WriteBit(1, 0x1A5, 1, "D"), {}, PROTOCOL_BAD_ADDRESS},
        {"a block", WriteBlock(1, 1, Hex("00 01"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// One driver serves both reads here, so the sequence can be seen moving from 0 to 1, and the
// keyword replaced during the first read is still in place for the second.
TEST(CimonEthernet, SequenceTypeTextAndList) {
    // Declared before the port and the driver, so it is destroyed after them and the fake time
    // outlasts both.
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("q").Start(1).Buffer(10).Size(1));
    const int e = port.AddMethod(Method().Station(3).Type("extend").Start(2).Buffer(0).Size(1));
    DriverUnderTest driver(kPlugin, port);
    // Stops the test here if the plug-in did not load, since every later step calls through it.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CIMON PLC Ethernet");
    EXPECT_EQ(driver.MinorVersion(), 9);
    ScriptExchanges(port, {{Request(0, 'R', "'M0000010' 00 01"), {Reply(0, 'R', "'M0000010' 00 01 00 03")}},
                           {Request(1, 'R', "'M0000010' 00 01"), {Reply(1, 'R', "'M0000010' 00 01 00 04")}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // The fallback is written into the method itself, not just into the request: "q" has become
    // "M".
    EXPECT_STREQ(port.Record().readMethods[m].typeText, "M");
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);

    port.Record().readMethods[e].extraParam[0] = 7;
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, e, 0, 0);
    // An assertion rather than an expectation, because the entries 0 and 6 are indexed next. The
    // heading is one text, followed by the row's six columns, with the extra parameter last.
    ASSERT_EQ(draw.Calls().size(), 7u);
    EXPECT_EQ(draw.Calls()[0].text,
              "station,           type,      address,   buf address,  read size, Extend Type (CIMON PLC Loader)");
    EXPECT_EQ(draw.Calls()[6].text, "  7");
}

}  // namespace
