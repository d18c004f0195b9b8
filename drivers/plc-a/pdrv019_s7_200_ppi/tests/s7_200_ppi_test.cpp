// S7-200 over PPI (pdrv019) through the real plug-in: read var of every area and element with the
// request-data exchange after the short acknowledge, frames of other masters, stations and jobs
// passed over, the reply checks in their order; word and bit writes in the three frame modes, the
// write value queue sent as one request or read back and compared, and the refusals.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/strays.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv019";

// The mask keeps the low byte alone, so a sum or a wider number can be passed as it is: 0x15E
// gives "5E". The buffer holds the two digits and their terminator.
std::string Hex8(unsigned v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}
// High byte first, as the lengths and bit counts in the PDU are written: 0x0748 gives "07 48".
std::string Hex16(unsigned v) { return Hex8(v >> 8) + " " + Hex8(v); }

// An SD2 frame around DA, SA, FC and the unit: LE twice and the sum of DA to the unit's end.
std::string Sd2(unsigned da, unsigned sa, unsigned fc, const std::string& unit) {
    const std::string body = Hex8(da) + " " + Hex8(sa) + " " + Hex8(fc) + " " + unit;
    // LE counts DA, SA, FC and the unit, not the 68h bytes, the sum or the 16h. A read request has
    // a unit of 24 bytes, so LE is 1Bh and the whole frame is 4 + 27 + 2 = 33 bytes.
    const std::string le = Hex8(static_cast<unsigned>(Hex(body).size()));
    return "68 " + le + " " + le + " 68 " + WithSum(body) + " 16";
}
// The short request-data frame the master sends once its request is acknowledged. Its sum covers
// DA, SA and 5Ch, cut to a byte by Hex8: station 2 and master 0 give 10 02 00 5C 5E 16.
std::string Sd1(unsigned da, unsigned sa) {
    return "10 " + Hex8(da) + " " + Hex8(sa) + " 5C " + Hex8(da + sa + 0x5C) + " 16";
}

// A read var request of station 2 from master 0: the reference bytes and the item (transport,
// byte count low byte first, area, bit address).
std::string ReadRequest(const std::string& reference, const std::string& item, unsigned fc = 0x6C,
                        unsigned da = 2, unsigned sa = 0) {
    // The fixed text ends with the high byte of the byte count, so an item starts at the low one.
    // In "04 00 01 84 00 03 20", 04 is four bytes, 00 01 goes with area 84h (V; the other areas
    // have 00 00) and 00 03 20 is bit address 800.
    return Sd2(da, sa, fc, "32 01 00 00 " + reference + " 00 0E 00 00 04 01 12 0A 10 02 00 " + item);
}
// Defaults answer master 0 from station 2. Other values of da or sa build frames the driver has to
// pass over.
std::string ReadReply(const std::string& reference, const std::string& data, unsigned da = 0, unsigned sa = 2) {
    // The data length covers the data and the 4 bytes before it (FF, 04 and the bit count). For n
    // data bytes the frame is 27 + n long, which is where the sizes in the tests come from: 4
    // bytes give 31, 10 give 37, 233 give 260.
    const unsigned n = static_cast<unsigned>(Hex(data).size());
    return Sd2(da, sa, 0x08, "32 03 00 00 " + reference + " 00 02 " + Hex16(n + 4) + " 00 00 04 01 FF 04 " +
                                 Hex16(n * 8) + " " + data);
}
// A write var of station 2: bytes 9 and 10, the reference, the parameter and data lengths, the
// item from byte 22 on.
std::string WriteRequest(const std::string& reference, const std::string& rest, unsigned fc = 0x7C,
                         const std::string& byte9 = "00") {
    // The rest begins with the data length, which counts the 4 bytes of transport and size as well
    // as the value: 00 06 for a word, 00 08 for a double word, 00 05 for a byte or a bit. 00 0E is
    // the parameter length, the same for every item here.
    return Sd2(2, 0, fc, "32 01 " + byte9 + " 00 " + reference + " 00 0E " + rest);
}
// A positive answer is 24 bytes long: it repeats 05 01 of the request and carries one result byte,
// FFh, in place of data.
std::string WriteReply(const std::string& reference, unsigned da = 0, unsigned sa = 2) {
    return Sd2(da, sa, 0x08, "32 03 00 00 " + reference + " 00 02 00 01 00 00 05 01 FF");
}

// The type text selects the area and the element on the PLC, while dataType is the type of the
// cells stored. The two are independent, so bytes of V.B can land in word cells. Size counts
// elements: two words ask for 4 bytes, ten of V.B for 10.
Method Read(const char* type, int start, int size, int dataType = DATA_TYPE_WORD) {
    return Method().Station(2).Type(type).Start(start).Size(size).Data(dataType);
}

// Each case pairs the exact request bytes with the replies and the cells to be stored. Every
// request starts with reference 00 01, because each case is a first request.
TEST(S7200Ppi, Reads) {
    // By default the start is a byte address for V, M and SM: 100 * 8 = 800 = 320h. With a third
    // option of 0 it is an element number, so V.D 100 becomes 100 * 32 = 3200 = C80h. T and AI
    // always count words: T 2 is 2 * 16 = 20h.
    const std::string vw = ReadRequest("00 01", "04 00 01 84 00 03 20");
    // The reply is cut after its second byte, so the first piece ends before the repeated LE. The
    // driver has to keep those bytes and wait for the remainder. Position 5 is the space between
    // the pieces.
    const std::string split = ReadReply("00 01", "00 01 FF FE");
    // Options run: master, an address used by the read-back check, byte or element addressing,
    // cell stride, frame mode. With the stride on, double words go to cells 0 and 4 instead of 0
    // and 1. Mode 1 changes FC from 6Ch to 7Ch, and mode 2 repeats the reference in both bytes. A
    // reply may also come straight after the request, with no acknowledge. Frames to be passed
    // over carry 9s, so taking one by mistake shows up in the stored values.
    const Case cases[] = {
        {"V.W 100 x 2 after the acknowledge and the request-data frame", Read("V", 100, 2),
         {{vw, {"E5"}}, {Sd1(2, 0), {split.substr(0, 5), split.substr(6)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 0xFFFE})},
        {"E9 acknowledges too, noise before the frame is dropped", Read("V", 100, 2),
         {{vw, {"E9"}}, {Sd1(2, 0), {"00 FF " + ReadReply("00 01", "00 01 00 02")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2})},
        {"V.D by byte address", Read("V.D", 100, 1, DATA_TYPE_DWORD),
         {{ReadRequest("00 01", "04 00 01 84 00 03 20"), {ReadReply("00 01", "89 AB CD EF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x89ABCDEF})},
        {.name = "V.D by element: bit address 3200",
         .call = Read("V.D", 100, 1, DATA_TYPE_DWORD),
         .exchanges = {{ReadRequest("00 01", "04 00 01 84 00 0C 80"), {ReadReply("00 01", "00 00 00 05")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_DWORD, 0, {5}),
         .option = "0,0,0",
         .lineEnds = "SR"},
        // Area and size keywords match whatever their letter case.
        {"v.d: double words of V by element", Read("v.d", 100, 1, DATA_TYPE_DWORD),
         {{ReadRequest("00 01", "04 00 01 84 00 0C 80"), {ReadReply("00 01", "00 00 00 05")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {5}), "", "0,0,0"},
        {"t: the timers in words", Read("t", 2, 1),
         {{ReadRequest("00 01", "02 00 00 1F 00 00 20"), {ReadReply("00 01", "00 09")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9})},
        {"Sm.b: bytes of SM", Read("Sm.b", 2, 1),
         {{ReadRequest("00 01", "01 00 00 05 00 00 10"), {ReadReply("00 01", "09")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9})},
        {"V.B 10 bytes: a reply of 37 bytes", Read("V.B", 0, 10),
         {{ReadRequest("00 01", "0A 00 01 84 00 00 00"), {ReadReply("00 01", "01 02 03 04 05 06 07 08 09 FF")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 255})},
        {"V.F reals", Read("V.F", 4, 1, DATA_TYPE_FLOAT),
         {{ReadRequest("00 01", "04 00 01 84 00 00 20"), {ReadReply("00 01", "3F C0 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {.name = "byte-aligned cells of double words",
         .call = Read("M.D", 0, 2, DATA_TYPE_DWORD),
         .exchanges = {{ReadRequest("00 01", "08 00 00 83 00 00 00"), {ReadReply("00 01", "00 00 00 07 00 00 00 08")}}},
         .result = PROTOCOL_OK,
         .stores = {{DATA_TYPE_DWORD, 0, 7}, {DATA_TYPE_DWORD, 4, 8}},
         .option = "0,0,1,1"},
        {.name = "AI ignores the size keyword and the cell stride",
         .call = Read("AI.D", 3, 2),
         .exchanges = {{ReadRequest("00 01", "04 00 00 06 00 00 30"), {ReadReply("00 01", "00 07 00 08")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {7, 8}),
         .option = "0,0,1,1"},
        {"T is a word area", Read("T", 2, 1),
         {{ReadRequest("00 01", "02 00 00 1F 00 00 20"), {ReadReply("00 01", "00 09")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9})},
        {"SM before S", Read("SM.B", 1, 1),
         {{ReadRequest("00 01", "01 00 00 05 00 00 08"), {ReadReply("00 01", "0F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {15})},
        {"an unknown text reads V", Read("X.B", 1, 1),
         {{ReadRequest("00 01", "01 00 01 84 00 00 08"), {ReadReply("00 01", "0F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {15})},
        {.name = "mode 1: FC 7Ch, master 3",
         .call = Read("M", 0, 1),
         .exchanges = {{ReadRequest("00 01", "02 00 00 83 00 00 00", 0x7C, 2, 3), {ReadReply("00 01", "00 04", 3)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {4}),
         .option = "3,0,1,0,1"},
        {.name = "mode 2: the reference twice",
         .call = Read("M", 0, 1),
         .exchanges = {{ReadRequest("01 01", "02 00 00 83 00 00 00"), {ReadReply("01 01", "00 04")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {4}),
         .option = "0,0,1,0,2"},
        {.name = "out-of-range options fall back: master 0, mode 0",
         .call = Read("M", 0, 1),
         .exchanges = {{ReadRequest("00 01", "02 00 00 83 00 00 00"), {ReadReply("00 01", "00 04")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {4}),
         .option = "300,12000,1,0,3"},
        {"another master's, another station's and an older frame are passed over", Read("V", 100, 2),
         {{vw, {ReadReply("00 01", "00 09 00 09", 5), ReadReply("00 01", "00 09 00 09", 0, 7),
                ReadReply("00 00", "00 09 00 09"), ReadReply("00 01", "00 01 00 02")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2})},
        {"a reply of 260 bytes is summed whole", Read("V.B", 0, 233),
         {{ReadRequest("00 01", "E9 00 01 84 00 00 00"), {ReadReply("00 01", Repeat(0xFF, 233))}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 0, 233, 255)},
        {"silence", Read("V", 100, 2), {{vw}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A passed-over frame starts the response timer again (time-out 3 s); frames every half time-out
// end the read with its time-out after four time-outs.
TEST(S7200Ppi, PassedOverFramesRestartTheResponseTimer) {
    // V 100 for two words at bit address 800, so the reply sought is 31 bytes long.
    const std::string vw = ReadRequest("00 01", "04 00 01 84 00 03 20");
    // Addressed to master 5 but otherwise a well-formed reply with the right reference, so only
    // its DA tells it apart.
    const std::string other = ReadReply("00 01", "00 09 00 09", 5);
    // In the first case the reply comes at 4500 ms, past the 3000 ms a single time-out allows. It
    // is accepted because the frame at 2500 ms moved the deadline to 5500 ms. In the second the
    // strays go on to 30 s, but the read gives up at 4 * 3000 = 12000 ms and leaves the later ones
    // unread.
    const Case cases[] = {
        {"the reply 2 s after another master's frame", Read("V", 100, 2),
         {{vw, {After(2500, other), After(4500, ReadReply("00 01", "00 01 00 02"))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2})},
        {.name = "another master's frames every half time-out",
         .call = Read("V", 100, 2),
         .exchanges = {{vw, plca_test::StraysEvery(other, 1500, 30000)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = plca_test::StrayBytesAfter(other, 1500, 30000, 12000)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply with the right addressing but broken contents ends the read with a rejection and its own
// message, and stores nothing.
TEST(S7200Ppi, ReplyChecksInOrder) {
    const std::string vw = ReadRequest("00 01", "04 00 01 84 00 03 20");
    std::string badSum = ReadReply("00 01", "00 01 00 02");
    // The text ends in "75 16", so five characters from the end is the sum. 75h is the low byte of
    // the sum from DA to the last data byte, the value the message says it needs.
    badSum.replace(badSum.size() - 5, 2, "00");
    std::string badHeader = ReadReply("00 01", "00 01 00 02");
    // Characters 9 and 10 are the fourth byte, the second 68h. The sum starts at DA and so still
    // matches, which leaves the header as the only fault.
    badHeader.replace(9, 2, "69");
    // For two words the expected size is 27 + 4 = 31. One word makes a frame of 29, and the
    // two-byte unit one of 11. That last frame ends before the reference bytes at 11 and 12, so it
    // has to be refused by its size and not compared by reference.
    const Case cases[] = {
        {"a bad sum", Read("V", 100, 2), {{vw, {badSum}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Error. Recv BCC = 00, Need CRC = 75"},
        {"byte 3 not 68h", Read("V", 100, 2), {{vw, {badHeader}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Header Error. Recv Header = 69h, Need Header = 68h"},
        {"one word short", Read("V", 100, 2), {{vw, {ReadReply("00 01", "00 01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Recv Size = 29, Need Size = 31"},
        {"a frame too short to hold the reference", Read("V", 100, 2), {{vw, {Sd2(0, 2, 8, "32 03")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 11, Need Size = 31"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(S7200Ppi, ReadsRefusedUnsent) {
    // Both limits are worked out before sending, so no exchange is listed. 500 words need a reply
    // of 27 + 1000 = 1027 bytes. Byte address 3000000 gives bit address 24000000, while the item
    // has three bytes for it, at most FFFFFFh = 16777215.
    const Case cases[] = {
        {"a reply past the receive area", Read("V", 0, 500), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Reply Length = 1027, Limit = 1024"},
        {"a bit address past 24 bits", Read("V", 3000000, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Bit Address = 24000000, Limit = 16777215"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Write addresses arrive as hex digits read as decimal: 0x150 is V 150, and 0x15A is refused
// because A is no decimal digit. For a bit write the last digit is the bit, 0 to F, and the digits
// before it the address, so 0x1007 is bit 7 of 100.
TEST(S7200Ppi, Writes) {
    // Byte address 150 * 8 = 1200 = 4B0h, transport 04 with a size of 10h = 16 bits, then 1234 =
    // 04D2h.
    const std::string wordItem = "00 06 05 01 12 0A 10 02 00 00 02 01 84 00 04 B0 00 04 00 10 04 D2";
    // Elements lie high byte first, so the bit number has to be turned into a byte. Bit 15 of word
    // 100 is bit 7 of byte 100, 800 + 7 = 807. Bit 0 of the word is in byte 101, 808, and bit 0 of
    // the double word in byte 103, 824 = 338h. Mode 0 expects the byte count at byte 25 of the
    // frame, modes 1 and 2 at byte 24. Mode 2 also sends FC 6Ch and 03 in byte 9. AQ goes out with
    // transport 09h and a size in bytes, 2, where the others give bits.
    const Case cases[] = {
        {"word 1234 to V 150", WriteWord(2, 0x150, 1234, "V"),
         {{WriteRequest("00 01", wordItem), {"E5"}}, {Sd1(2, 0), {WriteReply("00 01")}}}, PROTOCOL_OK, {}},
        {"a double word to VD 4", WriteWord(2, 4, -2, "V.D"),
         {{WriteRequest("00 01", "00 08 05 01 12 0A 10 02 00 00 04 01 84 00 00 20 00 04 00 20 FF FF FF FE"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        {"a real to VD 8", WriteWord(2, 8, 1.5, "V.F"),
         {{WriteRequest("00 01", "00 08 05 01 12 0A 10 02 00 00 04 01 84 00 00 40 00 04 00 20 3F C0 00 00"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        {"a word to AQ: transport 09h, element addressing", WriteWord(2, 2, 7, "AQ"),
         {{WriteRequest("00 01", "00 06 05 01 12 0A 10 02 00 00 02 00 07 00 00 20 00 09 00 02 00 07"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        {.name = "mode 1 byte write",
         .call = WriteWord(2, 3, 0x1FF, "M.B"),
         .exchanges = {{WriteRequest("00 01", "00 05 05 01 12 0A 10 02 00 01 00 00 83 00 00 18 00 04 00 08 FF"),
                        {WriteReply("00 01")}}},
         .result = PROTOCOL_OK,
         .option = "0,0,1,0,1"},
        {.name = "mode 2 word write",
         .call = WriteWord(2, 3, 5, "M"),
         .exchanges = {{WriteRequest("01 01", "00 06 05 01 12 0A 10 02 00 02 00 00 83 00 00 18 00 04 00 10 00 05",
                                     0x6C, "03"),
                        {WriteReply("01 01")}}},
         .result = PROTOCOL_OK,
         .option = "0,0,1,0,2"},
        {"bit 7 of V.B 100: bit address 807", WriteBit(2, 0x1007, 1, "V.B"),
         {{WriteRequest("00 01", "00 05 05 01 12 0A 10 01 00 00 01 01 84 00 03 27 00 03 00 01 01"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        {"bit 15 of word V 100: 807", WriteBit(2, 0x100F, 1, "V"),
         {{WriteRequest("00 01", "00 05 05 01 12 0A 10 01 00 00 01 01 84 00 03 27 00 03 00 01 01"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        {"bit 0 of word V 100: 808", WriteBit(2, 0x1000, 0, "V"),
         {{WriteRequest("00 01", "00 05 05 01 12 0A 10 01 00 00 01 01 84 00 03 28 00 03 00 01 00"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        {"bit 0 of double word V 100, low word", WriteBit(2, 0x1000, 1, "V.D"),
         {{WriteRequest("00 01", "00 05 05 01 12 0A 10 01 00 00 01 01 84 00 03 38 00 03 00 01 01"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        {.name = "mode 2 bit write",
         .call = WriteBit(2, 0x1000, 1, "M.B"),
         .exchanges = {{WriteRequest("01 01", "00 05 05 01 12 0A 10 01 00 01 00 00 83 00 03 20 00 03 00 01 01", 0x6C,
                                     "03"),
                        {WriteReply("01 01")}}},
         .result = PROTOCOL_OK,
         .option = "0,0,1,0,2"},
        {"another station's answer is passed over", WriteWord(2, 0x150, 1234, "V"),
         {{WriteRequest("00 01", wordItem), {WriteReply("00 01", 0, 9) + " " + WriteReply("00 01")}}}, PROTOCOL_OK,
         {}},
        {"a bad sum", WriteWord(2, 0x150, 1234, "V"),
         {{WriteRequest("00 01", wordItem), {"68 12 12 68 00 02 08 32 03 00 00 00 01 00 02 00 01 00 00 05 01 FF 00 16"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Error. Recv BCC = 00, Need CRC = 48"},
        {"silence", WriteWord(2, 0x150, 1234, "V"), {{WriteRequest("00 01", wordItem)}}, PROTOCOL_TIMEOUT, {}},
        {"SM is not written", WriteWord(2, 1, 1, "SM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Memory Type Input Error. Write Memory = V, M, I, Q, AI, AQ"},
        {"nor is a bit of T", WriteBit(2, 0x11, 1, "T"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Memory Type Input Error. Write Memory = V, M, I, Q"},
        {"a bit of AI", WriteBit(2, 0x11, 1, "AI"), {}, PROTOCOL_DRIVER_ERROR, {},
         "AI Memory is WORD Unit Memory. Word Unit Memory = AI, AQ, C, T"},
        {"v in lower case writes V", WriteWord(2, 0x150, 1234, "v"),
         {{WriteRequest("00 01", wordItem), {WriteReply("00 01")}}}, PROTOCOL_OK, {}},
        {"a bit of ai", WriteBit(2, 0x11, 1, "ai"), {}, PROTOCOL_DRIVER_ERROR, {},
         "ai Memory is WORD Unit Memory. Word Unit Memory = AI, AQ, C, T"},
        {"an address with a letter", WriteWord(2, 0x15A, 1, "V"), {}, PROTOCOL_BAD_ADDRESS, {}},
        // No finite number, no integer for a word or double word: refused unsent.
        {"NaN to V is refused unsent", WriteWord(2, 0x150, std::nan(""), "V"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to VD is refused unsent", WriteWord(2, 4, HUGE_VAL, "V.D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"word V 10005: the whole address is read", WriteWord(2, 0x10005, 1234, "V"),
         {{WriteRequest("00 01", "00 06 05 01 12 0A 10 02 00 00 02 01 84 01 38 A8 00 04 00 10 04 D2"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        {"bit 3 of V.B 10005", WriteBit(2, 0x100053, 1, "V.B"),
         {{WriteRequest("00 01", "00 05 05 01 12 0A 10 01 00 00 01 01 84 01 38 AB 00 03 00 01 01"),
           {WriteReply("00 01")}}},
         PROTOCOL_OK, {}},
        // Keeping a value or emptying the queue writes no element: its address is not read.
        {"a value kept whatever its address", WriteWord(2, 0x15A, 1, "V", 1), {}, PROTOCOL_WRITE_CONSUMED, {}},
        {"the queue emptied whatever its address", WriteWord(2, 0xAB, 1, "V", 3), {}, PROTOCOL_WRITE_CONSUMED, {}},
        {"extra2 1 keeps the value unsent", WriteWord(2, 1, 1, "V", 1), {}, PROTOCOL_WRITE_CONSUMED, {}},
        {"extra2 2 with nothing kept", WriteWord(2, 1, 1, "V", 2), {}, PROTOCOL_DRIVER_ERROR, {},
         "저장된 쓰기 자료가 하나도 없습니다."},
        {"extra2 4 with nothing kept", WriteWord(2, 1, 1, "V", 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "저장된 쓰기 자료가 하나도 없습니다."},
        {"a block", WriteBlock(2, 1, Hex("01 02"), 4, "V"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)"},
    };
    // Cases with an empty exchange list are decided before anything is sent. The empty-queue
    // errors for extra2 2 and 4 depend on each case starting with nothing kept.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The queue over several writes of one binding.
class Queue : public testing::Test {
protected:
    // The second option, 20, is the address where the read-back check stores its outcome. Binding
    // is asserted because a fatal failure in SetUp keeps the test body from running with an
    // unbound driver.
    void SetUp() override {
        driver = std::make_unique<DriverUnderTest>(kPlugin, port, BindOptions{.optionText = "0,20"});
        ASSERT_TRUE(driver->Bound());
        EXPECT_EQ(driver->Title(), "SIEMENS S7-200 PPI");
        EXPECT_EQ(driver->MinorVersion(), 9);
    }
    // Puts values in the queue with extra2 1, which sends nothing. All are given address 10, yet
    // they later go out as neighbours from there. A failing ASSERT leaves only this helper, not
    // the test that called it.
    void Keep(std::initializer_list<double> values) {
        for (double v : values) ASSERT_EQ(driver->WriteWord(2, 0x10, v, "V", 1), PROTOCOL_WRITE_CONSUMED);
    }
    // Declaration order matters: the fake clock is in place before the port and the driver exist,
    // and destruction runs the other way, so the driver goes before the port it was built on.
    plat::ScopedFakeClock clock;
    KitPort port;
    std::unique_ptr<DriverUnderTest> driver;
};

// With extra2 2 the kept values go out in one write, and the value of that call itself (0 here) is
// not sent. Only an accepted reply empties the queue.
TEST_F(Queue, SentAsOneRequestAndEmptiedOnlyWhenAccepted) {
    Keep({1, 2});
    // Two words from byte address 10: bit address 80 = 50h, byte count 04, data length 4 + 4 = 8
    // and a size of 20h = 32 bits.
    const std::string two = WriteRequest("00 01", "00 08 05 01 12 0A 10 02 00 00 04 01 84 00 00 50 00 04 00 20 00 01 00 02");
    port.Device().Expect(Hex(two));  // silence: the queue stays
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 2), PROTOCOL_TIMEOUT);
    // The same data again, but with reference 00 02: the request that went unanswered has used up
    // 00 01.
    port.Device().Expect(Hex(WriteRequest("00 02", "00 08 05 01 12 0A 10 02 00 00 04 01 84 00 00 50 00 04 00 20 00 01 00 02")),
                         std::vector<Bytes>{Hex(WriteReply("00 02"))});
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 2), PROTOCOL_OK);
    // Nothing is kept after the accepted write, so the next send is an error and takes no
    // exchange.
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.Device().Done());
}

// A kept value that is no finite number keeps the words back, and the queue stays: as reals the
// same values go out, NaN as its bits, with the PDU reference the refusal did not take.
TEST_F(Queue, AValueThatIsNoNumberKeepsTheWordsBack) {
    // The NaN is accepted when it is kept. It is checked only on sending, when the element type is
    // known.
    Keep({1, std::nan("")});
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 2), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver->ErrorText(), "Write Value Error. Value = nan is not a finite number.");
    // One bad value holds back the whole request, including the 1 before it that could have been
    // written.
    EXPECT_TRUE(port.Device().Sent().empty());
    // The type text of the sending call decides the width. As reals the two values take 8 bytes,
    // so the data length is 0Ch and the size 40h = 64 bits; 1 becomes 3F800000h and the NaN
    // 7FC00000h.
    port.Device().Expect(
        Hex(WriteRequest("00 01", "00 0C 05 01 12 0A 10 02 00 00 08 01 84 00 00 50 00 04 00 40 3F 80 00 00 7F C0 00 00")),
        std::vector<Bytes>{Hex(WriteReply("00 01"))});
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V.F", 2), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST_F(Queue, FullAfter300AndTooLongForOneFrame) {
    // Fills the queue to its last place; the 300th value is still accepted.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(driver->WriteWord(2, 0x10, i, "V", 1), PROTOCOL_WRITE_CONSUMED);
    // The 301st value is refused with an error and is not kept: the next send still counts 300
    // words, 600 bytes.
    EXPECT_EQ(driver->WriteWord(2, 0x10, 1, "V", 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver->ErrorText(), "저장할 수 있는 데이터 개수를 초과 하였습니다. (300)");
    // 600 data bytes: LE would carry only its low byte. Refused unsent, the queue kept.
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 2), PROTOCOL_SIZE_TOO_BIG);
    // A write has 31 bytes between the LE fields and the sum besides its data, so 224 data bytes
    // make LE 255, the most one byte can hold.
    EXPECT_EQ(driver->ErrorText(), "Request Too Long. Write Data Bytes = 600, Limit = 224");
    EXPECT_TRUE(port.Device().Sent().empty());
    // extra2 3 empties the queue without sending, which the error of the next send confirms.
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 3), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 2), PROTOCOL_DRIVER_ERROR);
}

// With extra2 4 the queue is not written but compared with what the PLC holds: a read var of as
// many elements as were kept, from the address of the call.
TEST_F(Queue, ReadBackAndCompare) {
    // 70000 is 11170h and does not fit a word. The comparison uses its low word, 1170h, which is
    // why the reply below matches.
    Keep({1, 70000});
    const std::string read = ReadRequest("00 01", "04 00 01 84 00 00 50");
    port.Device().Expect(Hex(read), std::vector<Bytes>{Hex(ReadReply("00 01", "00 01 11 70"))});
    // A match returns the consumed result, not PROTOCOL_OK.
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 4), PROTOCOL_WRITE_CONSUMED);
    // The check stores twice at the address from the options: 2 first, then 1 for a match. A
    // mismatch ends with 0 instead.
    ASSERT_EQ(port.Stores().size(), 2u);
    EXPECT_EQ(port.Stores()[0].address, 20);
    EXPECT_EQ(port.Stores()[0].integer, 2);
    EXPECT_EQ(port.Stores()[1].integer, 1);

    // A match leaves the queue as it was, so the same values can be checked again, now with
    // reference 00 02. The reply differs in the last byte only, 71h against 70h.
    port.Device().Expect(Hex(ReadRequest("00 02", "04 00 01 84 00 00 50")),
                         std::vector<Bytes>{Hex(ReadReply("00 02", "00 01 11 71"))});
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 4), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver->ErrorText(), "Multi Write Data Check Error.");
    EXPECT_EQ(port.Stores().back().integer, 0);
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 4), PROTOCOL_DRIVER_ERROR);  // the mismatch emptied it
    EXPECT_TRUE(port.Device().Done());
}

// The read-back restarts its time-out on a passed-over frame, as a read does, within four of them.
TEST_F(Queue, ReadBackRestartsItsTimeOutOnAPassedOverFrame) {
    Keep({1, 2});
    const std::string read = ReadRequest("00 01", "04 00 01 84 00 00 50");
    // The contents would match the queue and the master is right; only SA 7 marks the frame as not
    // meant for this read.
    const std::string other = ReadReply("00 01", "00 01 00 02", 0, 7);
    // The reply at 4500 ms is past the first 3000 ms but within the 3000 ms counted anew from the
    // stray frame at 2500 ms.
    port.Device().Expect(Hex(read), {Chunk{Hex(other), 2500}, Chunk{Hex(ReadReply("00 01", "00 01 00 02")), 4500}});
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 4), PROTOCOL_WRITE_CONSUMED);
    EXPECT_TRUE(port.Device().Done());

    std::vector<Chunk> strays;
    // Twenty frames, 1500 ms apart, so a time-out of 3000 ms never runs out by itself and only the
    // overall limit can end the wait.
    for (uint32_t ms = 1500; ms <= 30000; ms += 1500) strays.push_back(Chunk{Hex(other), ms});
    port.Device().Expect(Hex(ReadRequest("00 02", "04 00 01 84 00 00 50")), strays);
    const uint32_t start = plat::TickCount();
    EXPECT_EQ(driver->WriteWord(2, 0x10, 0, "V", 4), PROTOCOL_TIMEOUT);
    // The limit is four time-outs, 4 * 3000 = 12000 ms. The 100 ms above it leave room for the
    // steps in which the driver waits.
    EXPECT_GE(plat::TickCount() - start, 12000u);
    EXPECT_LE(plat::TickCount() - start, 12100u);
}

TEST(S7200Ppi, WriteDelayAfterTheReply) {
    plat::ScopedFakeClock clock;
    KitPort port;
    // The sixth option is the delay in milliseconds after a write.
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "0,0,1,0,0,200"});
    port.Device().Expect(Hex(WriteRequest("00 01", "00 06 05 01 12 0A 10 02 00 00 02 01 84 00 00 08 00 04 00 10 00 01")),
                         std::vector<Bytes>{Hex(WriteReply("00 01"))});
    const uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(2, 1, 1, "V"), PROTOCOL_OK);
    // The scripted reply has no delay of its own, so the 200 ms come from the option. The clock is
    // a fake one and the test does not wait in real time.
    EXPECT_GE(plat::TickCount() - before, 200u);
}

// In mode 2 the reference is a single byte sent twice. It starts at 1 and runs through 0 after
// 255, so 257 requests are enough to see it come round to 1.
TEST(S7200Ppi, ModeTwoReferenceWraps) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("M", 0, 1));
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "0,0,1,0,2"});
    port.Device().AcceptAnyRequest(true);
    std::vector<unsigned> references;
    for (int i = 0; i < 257; ++i) {
        // Sent bytes are dropped before each step, so that what is looked at below is one request
        // and not all of them in a row. Accepting any request is set again after the clearing.
        port.Device().Clear();
        port.Device().AcceptAnyRequest(true);
        driver.ReadStep(m);
        const Bytes sent = port.Device().Sent();
        // Fatal, because the next lines index into the frame: bytes 11 and 12 are the reference,
        // after 4 header bytes, DA, SA, FC and the first 4 bytes of the unit.
        ASSERT_EQ(sent.size(), 33u);
        EXPECT_EQ(sent[11], sent[12]);
        references.push_back(sent[11]);
        driver.Read(m);  // silence: the time-out ends the read
    }
    // Request i carries (i + 1) modulo 256: index 254 gives 255, index 255 gives 0 and index 256
    // gives 1.
    EXPECT_EQ(references[0], 1u);
    EXPECT_EQ(references[254], 255u);
    EXPECT_EQ(references[255], 0u);
    EXPECT_EQ(references[256], 1u);
}

TEST(S7200Ppi, MethodList) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(2, "2").Type("V.W").Start(100).Buffer(10).Size(4));
    // The same row with its start marked as hexadecimal, which has to be shown as 1Fh and not as
    // 31.
    const int hex = port.AddMethod(Method().Station(2, "2").Type("V.W").Start(0x1F, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    driver.DrawMethod(draw, hex);
    // Five headings and two rows of five cells. This is fatal since the loop and the column checks
    // index up to 14.
    ASSERT_EQ(draw.Calls().size(), 15u);
    const char* texts[] = {"Station,", "read Command,", "start address,", "buf address,", "read Size(SIEMENS PPI)",
                           "2",        "V.W",           "100",            " 10",          "  4",
                           "2",        "V.W",           " 1Fh",           " 10",          "  4"};
    // Numbers are padded on the left to three places, and the h of a hexadecimal start comes on
    // top of these.
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(draw.Calls()[i].text, texts[i]);
    // Columns of 17, 20, 17, 17 and 55 units (average width 7 plus leading 2), the row's last
    // cell 4 units into its column.
    EXPECT_EQ(draw.Calls()[4].rect.left, 71 * 9);
    // The columns before the last add up to 17 + 20 + 17 + 17 = 71 units of 9, so the heading
    // starts at 639 and the cell, 4 units further in, at 675.
    EXPECT_EQ(draw.Calls()[14].rect.left, 75 * 9);
}

}  // namespace
