// FINS Ethernet (pdrv014) through the real plug-in: memory-area reads of every element size, the
// end code and the header checks in their order, replies with another SID passed over, and bit,
// word and block writes with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/strays.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv014";

// The mask keeps the result at two digits for every input, so a value such as 101h gives "01" and
// the two digits and the terminator fit the four-byte buffer. Widening the format without the
// buffer would make snprintf cut the text silently.
std::string Hex8(unsigned v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}

// Requests go from SNA 1, SA1 100 (64h) to DNA 1, DA1 1 and the unit; replies come back with the
// two ends swapped.
std::string Request(int sid, int unit, const std::string& body) {
    // The header is ten bytes: the unit is the last byte of the destination and the SID is the
    // tenth. The body follows after one space, so it must start with its two-byte command and
    // without a space of its own.
    return "80 00 02 01 01 " + Hex8(unit) + " 01 64 00 " + Hex8(sid) + " " + body;
}
// Builds a whole reply from a body written like a request's, command first and data after it. The
// end code has to stand between the two, so it is a separate argument and defaults to 00 00, which
// means success. Reply(1, 7, "01 01 00 05") becomes C0 00 02 01 64 00 01 01 07 01 01 01 00 00 00
// 05, with the unit now in the source half.
std::string Reply(int sid, int unit, const std::string& body, const std::string& endCode = "00 00") {
    // The first five characters of the body are the command, as in "01 01", and the rest starts
    // with its own space, so none is added after the end code. A body of exactly five characters
    // gives the 14-byte reply without data; a shorter one makes the second substr throw.
    return "C0 00 02 01 64 00 01 01 " + Hex8(unit) + " " + Hex8(sid) + " " + body.substr(0, 5) + " " + endCode +
           body.substr(5);
}
// The area text holds the area code, a two-byte word address, a bit number and a two-byte count.
// "82 00 64 00 00 0A" asks for ten words from word 100. The unit is fixed at 0, so a case with
// another unit has to call Request and Reply itself.
std::string Read(int sid, const std::string& area) { return Request(sid, 0, "01 01 " + area); }
std::string ReadReply(int sid, const std::string& data) { return Reply(sid, 0, "01 01 " + data); }
// Same layout as a read, with the data to write following the count directly in the same text.
std::string Write(int sid, const std::string& area) { return Request(sid, 0, "01 02 " + area); }
// An accepted write is answered with the command and the end code alone, 14 bytes in all.
std::string WriteReply(int sid) { return Reply(sid, 0, "01 02"); }

// Turns on the float switch, the value the drawn row shows in its "Is Float" column. The method is
// taken by value and returned, so the call can wrap a whole builder chain inside a table entry.
Method Floats(Method m) {
    m.m.extraParam[0] = 1;
    return m;
}

std::string Times(const std::string& hex, int n) {
    std::string s;
    // The separator goes before every item but the first, so the text can follow another one that
    // already ends in a space. With n at 0 the result is empty.
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + hex;
    return s;
}

// The count in the request depends on the element size of the area. Two floats from DM ask for
// four words, while IR elements are four bytes wide and keep a count of 1 for a DWORD or a float,
// and TKB counts single bytes. Data arrives most significant byte first, and a word is unsigned:
// FFFFh stored as INT64 is 65535, not -1.
TEST(FinsEthernet, ReadsEveryArea) {
    // Sixteen bytes written as 47 characters. The last case cuts them after character 20, so seven
    // bytes arrive first and the other nine in a second piece, and the value must still be stored
    // once the reply is whole.
    const std::string whole = ReadReply(1, "12 34");
    // The positional fields are name, call, exchanges, result, stored values, error text and
    // option string; cases that need later fields name them. The second argument of Values is the
    // first buffer index, so Buffer(5) expects its values from 5 on. Some areas add an offset to
    // the address: counter 5 goes out as 8005h under code 89, and IR 2 as 0102h under DC. A
    // keyword must not be taken for a shorter one it begins with: EM_CURR uses BC, whereas EM uses
    // 98.
    const Case cases[] = {
        {"DM 100 x 10", Method().Type("DM").Start(100).Size(10).Buffer(5),
         {{Read(1, "82 00 64 00 00 0A"), {ReadReply(1, Registers({1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFF}))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535})},
        {"DM as floats: two words each", Floats(Method().Type("DM").Size(2).Data(DATA_TYPE_FLOAT)),
         {{Read(1, "82 00 00 00 00 04"), {ReadReply(1, "3F C0 00 00 C1 20 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5, -10})},
        {"CNT 5 past its offset", Method().Type("CNT").Start(5),
         {{Read(1, "89 80 05 00 00 01"), {ReadReply(1, "00 07")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"IR 2: four bytes an element", Method().Type("IR").Start(2).Data(DATA_TYPE_DWORD),
         {{Read(1, "DC 01 02 00 00 01"), {ReadReply(1, "89 AB CD EF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x89ABCDEF})},
        {"IR as a float", Floats(Method().Type("IR").Data(DATA_TYPE_FLOAT)),
         {{Read(1, "DC 01 00 00 00 01"), {ReadReply(1, "3F C0 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"TKB: bytes", Method().Type("TKB").Size(2), {{Read(1, "06 00 00 00 00 02"), {ReadReply(1, "01 FF")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 255})},
        {"CLOCK 16 goes as 2001h", Method().Type("CLOCK").Start(16),
         {{Read(1, "07 20 01 00 00 01"), {ReadReply(1, "09")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"EM_CURR before EM", Method().Type("EM_CURR"),
         {{Read(1, "BC 0F 00 00 00 01"), {ReadReply(1, "00 01")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        // Keywords match whatever their letter case.
        {"cnt reads the counters past their offset", Method().Type("cnt").Start(5),
         {{Read(1, "89 80 05 00 00 01"), {ReadReply(1, "00 07")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"em_curr before EM", Method().Type("em_curr"),
         {{Read(1, "BC 0F 00 00 00 01"), {ReadReply(1, "00 01")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"Tkb: bytes of TKB, not TK", Method().Type("Tkb").Size(2),
         {{Read(1, "06 00 00 00 00 02"), {ReadReply(1, "01 FF")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 255})},
        {"cnt in the CV set", Method().Type("cnt").Start(1),
         {{Read(1, "81 0B 01 00 00 01"), {ReadReply(1, "00 03")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {3}), "", "1"},
        {"EMA", Method().Type("EMA").Start(3), {{Read(1, "AA 00 03 00 00 01"), {ReadReply(1, "00 01")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"an unknown text reads DM", Method().Type("XYZ"), {{Read(1, "82 00 00 00 00 01"), {ReadReply(1, "00 02")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {2})},
        {"FFFFh as INT64", Method().Type("DM").Data(DATA_TYPE_INT64),
         {{Read(1, "82 00 00 00 00 01"), {ReadReply(1, "FF FF")}}}, PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {65535})},
        {"the unit's address in DA2 and back in SA2", Method().Type("DM").Station(7),
         {{Request(1, 7, "01 01 82 00 00 00 00 01"), {Reply(1, 7, "01 01 00 05")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"CV set and node options", Method().Type("CIO").Start(1),
         {{"80 00 02 00 05 00 00 01 00 01 01 01 80 00 01 00 00 01",
           {"C0 00 02 00 01 00 00 05 00 01 01 01 00 00 00 03"}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {3}), "", "1,0,5,0,200"},
        {"an end code with one half zero is no error", Method().Type("DM"),
         {{Read(1, "82 00 00 00 00 01"), {Reply(1, 0, "01 01 00 04", "00 40")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {4})},
        {.name = "a reply in pieces",
         .call = Method().Type("DM"),
         .exchanges = {{Read(1, "82 00 00 00 00 01"), {whole.substr(0, 20), whole.substr(20)}}},
         .stores = Values(DATA_TYPE_WORD, 0, {0x1234}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
    };
    // Each table expects its first request to carry SID 1, so a case must not inherit the SID
    // counter of the one before it.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply with a bad header or end code gives PROTOCOL_REPLY_REJECTED at once. A reply whose only
// fault is the SID is passed over instead, up to a limit set by the sixth option value; by default
// two are skipped and the third ends the read with PROTOCOL_DRIVER_ERROR. Each one passed over
// restarts the 3 s timer, so an answer at 4.5 s still counts after a late reply at 2.5 s.
TEST(FinsEthernet, ReplyChecksInTheirOrder) {
    // One word from DM 0, shared by the cases that differ only in what comes back.
    const std::string request = Read(1, "82 00 00 00 00 01");
    // In the first case five words would need 24 bytes, yet the error must be reported from the 14
    // that arrive; 81h is looked up as 01h but printed unchanged. Strays every 1.5 s would restart
    // the 3 s timer for good, so four time-outs, 12 s, close the read; limit 255 keeps the count
    // of strays from ending it earlier. In the last case 1247 floats take 4988 bytes, and 14 more
    // for the header make 5002, over the limit of 5000. An empty exchange list means that nothing
    // may be sent, while a request without replies stands for silence.
    const Case cases[] = {
        {"an end code is reported at 14 bytes, main code without its top bit", Method().Type("DM").Size(5),
         {{Read(1, "82 00 00 00 00 05"), {Reply(1, 0, "01 01", "81 01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Local Node Error. Main Error = 81, Sub Error = 01"},
        {"an unknown end code", Method().Type("DM"), {{request, {Reply(1, 0, "01 01", "7F 01")}}},
         PROTOCOL_REPLY_REJECTED, {}, "New(Unknown) Error. Main Error = 7F, Sub Error = 01"},
        {"a command, not a response", Method().Type("DM"),
         {{request, {"80 00 02 01 64 00 01 01 00 01 01 01 00 00 00 01"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Responce Error. Received Response Code = 80"},
        {"another network", Method().Type("DM"), {{request, {"C0 00 02 02 64 00 01 01 00 01 01 01 00 00 00 01"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Return PC Network No Error. Need Node = 01, Received Node = 02"},
        {"another node", Method().Type("DM"), {{request, {"C0 00 02 01 65 00 01 01 00 01 01 01 00 00 00 01"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Return PC Node No Error. Need Node = 64, Received Node = 65"},
        {"another PLC network", Method().Type("DM"), {{request, {"C0 00 02 01 64 00 03 01 00 01 01 01 00 00 00 01"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Ethernet Network No Error. Need Node = 01, Received Node = 03"},
        {"another PLC node", Method().Type("DM"), {{request, {"C0 00 02 01 64 00 01 09 00 01 01 01 00 00 00 01"}}},
         PROTOCOL_REPLY_REJECTED, {}, "PLC Node No Error. Need Node = 01, Received Node = 09"},
        {"another unit", Method().Type("DM"), {{request, {Reply(1, 4, "01 01 00 01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "PLC Unit No Error. Need Node = 00, Received Node = 04"},
        {"another command", Method().Type("DM"), {{request, {Reply(1, 0, "01 02 00 01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "FINS Command Error. Need Command = 0101, Received Command = 0102"},
        {"two late replies passed over, then its own",
         Method().Type("DM"),
         {{request, {ReadReply(7, "00 01"), ReadReply(8, "00 02"), ReadReply(1, "00 03")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {3})},
        {"the third reply with another SID ends the read", Method().Type("DM"),
         {{request, {ReadReply(7, "00 01"), ReadReply(8, "00 02"), ReadReply(9, "00 03")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Communication Tns Error. Need Tns = 01, Received Tns = 09"},
        {"retry limit 0", Method().Type("DM"), {{request, {ReadReply(7, "00 01")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Communication Tns Error. Need Tns = 01, Received Tns = 07", "0,1,1,1,100,0"},
        {"silence", Method().Type("DM"), {{request}}, PROTOCOL_TIMEOUT},
        // A reply with another SID restarts the response timer (time-out 3 s).
        {"its own reply 2 s after a late one", Method().Type("DM"),
         {{request, {After(2500, ReadReply(7, "00 01")), After(4500, ReadReply(1, "00 03"))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {3})},
        {.name = "late replies every half time-out end at four time-outs",
         .call = Method().Type("DM"),
         .exchanges = {{request, plca_test::StraysEvery(ReadReply(7, "00 01"), 1500, 30000)}},
         .result = PROTOCOL_TIMEOUT,
         .option = "0,1,1,1,100,255",
         .unread = plca_test::StrayBytesAfter(ReadReply(7, "00 01"), 1500, 30000, 12000)},
        {"a start past 16 bits is refused unsent", Method().Type("DM").Start(70000), {}, PROTOCOL_BAD_ADDRESS, {},
         "Address Range Error. Address = 70000, Need 0 ~ 65535"},
        {"a reply past the receive area is refused unsent", Floats(Method().Type("DM").Size(1247)), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Reply Length = 5002, Limit = 5000"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write address is given in hex digits that are read as decimal ones: 0x100 is word 100 and goes
// out as 0064h, and 0x10005 is word 10005, sent as 2715h. For a bit, the last digit is the bit
// number 0 to F and the digits before it are the word, so 0x10F is bit 15 of word 10. A digit A to
// F in the word part is refused, which is why 0x1A and 0xA5 send nothing.
TEST(FinsEthernet, BitAndWordWrites) {
    // CIO and DM bits are written directly with their own area codes, 30 and 02. TIM, CNT and EM
    // bits, and DM bits in the CV set, need the word read first and written back under the next
    // SID: 000Fh with bit 3 cleared returns as 0007h. That read skips one late reply, where a
    // plain read skips two, and a write skips none. The first option value picks the CV set and
    // the seventh turns on rounding, so -2.6 is sent as FFFDh instead of FFFEh.
    const Case cases[] = {
        {"300 to DM 100", WriteWord(0, 0x100, 300, "DM"),
         {{Write(1, "82 00 64 00 00 01 01 2C"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"the float switch: 300.0 in two words", WriteWord(0, 0x100, 300, "DM", 1),
         {{Write(1, "82 00 64 00 00 02 43 96 00 00"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"-1 to DM", WriteWord(0, 0, -1, "DM"), {{Write(1, "82 00 00 00 00 01 FF FF"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"IR takes four bytes", WriteWord(0, 2, 65536, "IR"),
         {{Write(1, "DC 01 02 00 00 01 00 01 00 00"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"CIO in words", WriteWord(0, 0x12, 5, "CIO"), {{Write(1, "B0 00 0C 00 00 01 00 05"), {WriteReply(1)}}},
         PROTOCOL_OK},
        {"EM_CURR passes through EM", WriteWord(0, 1, 5, "EM_CURR"),
         {{Write(1, "BC 0F 01 00 00 01 00 05"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"2.6 truncated", WriteWord(0, 0, 2.6, "DM"), {{Write(1, "82 00 00 00 00 01 00 02"), {WriteReply(1)}}},
         PROTOCOL_OK},
        {"-2.6 truncated", WriteWord(0, 0, -2.6, "DM"), {{Write(1, "82 00 00 00 00 01 FF FE"), {WriteReply(1)}}},
         PROTOCOL_OK},
        {"2.6 rounded", WriteWord(0, 0, 2.6, "DM"), {{Write(1, "82 00 00 00 00 01 00 03"), {WriteReply(1)}}},
         PROTOCOL_OK, {}, "", "0,1,1,1,100,2,1"},
        {"-2.6 rounded", WriteWord(0, 0, -2.6, "DM"), {{Write(1, "82 00 00 00 00 01 FF FD"), {WriteReply(1)}}},
         PROTOCOL_OK, {}, "", "0,1,1,1,100,2,1"},
        // No finite number, no integer for the word: refused unsent (the float switch carries its bits).
        {"NaN to DM is refused unsent", WriteWord(0, 0, std::nan(""), "DM"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to IR is refused unsent", WriteWord(0, 2, HUGE_VAL, "IR"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"bit 5 of CIO 10 directly", WriteBit(0, 0x105, 1, "CIO"),
         {{Write(1, "30 00 0A 05 00 01 01"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"bit of DM directly", WriteBit(0, 0x10F, 0, "DM"), {{Write(1, "02 00 0A 0F 00 01 00"), {WriteReply(1)}}},
         PROTOCOL_OK},
        {"bit 3 of TIM 2 cleared in the word read", WriteBit(0, 0x23, 0, "TIM"),
         {{Read(1, "89 00 02 00 00 01"), {ReadReply(1, "00 0F")}},
          {Write(2, "89 00 02 00 00 01 00 07"), {WriteReply(2)}}},
         PROTOCOL_OK},
        {"the word goes back as one word with the float switch too", WriteBit(0, 0x20, 1, "CNT", 1),
         {{Read(1, "89 80 02 00 00 01"), {ReadReply(1, "00 00")}},
          {Write(2, "89 80 02 00 00 01 00 01"), {WriteReply(2)}}},
         PROTOCOL_OK},
        {"CV DM bits go through the word", WriteBit(0, 0x1F, 1, "DM"),
         {{"80 00 02 01 01 00 01 64 00 01 01 01 82 00 01 00 00 01", {"C0 00 02 01 64 00 01 01 00 01 01 01 00 00 00 00"}},
          {"80 00 02 01 01 00 01 64 00 02 01 02 82 00 01 00 00 01 80 00",
           {"C0 00 02 01 64 00 01 01 00 02 01 02 00 00"}}},
         PROTOCOL_OK, {}, "", "1"},
        {"the read before the bit write passes over one late reply", WriteBit(0, 0x20, 1, "EM"),
         {{Read(1, "98 00 02 00 00 01"), {ReadReply(9, "00 00"), ReadReply(1, "00 00")}},
          {Write(2, "98 00 02 00 00 01 00 01"), {WriteReply(2)}}},
         PROTOCOL_OK},
        {"...but not a second one", WriteBit(0, 0x20, 1, "EM"),
         {{Read(1, "98 00 02 00 00 01"), {ReadReply(9, "00 00"), ReadReply(8, "00 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Communication Tns Error. Need Tns = 01, Received Tns = 08"},
        {"the read's end code ends the bit write", WriteBit(0, 0x20, 1, "TIM"),
         {{Read(1, "89 00 02 00 00 01"), {Reply(1, 0, "01 01", "20 05")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Read Not Possible. Main Error = 20, Sub Error = 05"},
        {"a write's end code", WriteWord(0, 0, 1, "DM"), {{Write(1, "82 00 00 00 00 01 00 01"),
         {Reply(1, 0, "01 02", "21 08")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Write Not Possible. Main Error = 21, Sub Error = 08"},
        {"a write waits for no second reply", WriteWord(0, 0, 1, "DM"),
         {{Write(1, "82 00 00 00 00 01 00 01"), {WriteReply(4)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Communication Tns Error. Need Tns = 01, Received Tns = 04"},
        {"write silence", WriteWord(0, 0, 1, "DM"), {{Write(1, "82 00 00 00 00 01 00 01")}}, PROTOCOL_TIMEOUT},
        {"a bit of IR", WriteBit(0, 0x10, 1, "IR"), {}, PROTOCOL_DRIVER_ERROR, {},
         "IR Device is not Writeable to Bit Type. (4 Byte Data Area)"},
        {"TK is not writable", WriteWord(0, 0x10, 1, "TK"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Device error.\n Writeable Device(CS/CJ CPU) = CIO, WR, HR, AR, TIM, CNT, DM, EM0 ~ EMC, EM, IR, DR Etc."},
        {"nor TF, nor CLOCK", WriteBit(0, 0x10, 1, "CLOCK"), {}, PROTOCOL_DRIVER_ERROR},
        {"cio in lower case: CIO in words", WriteWord(0, 0x12, 5, "cio"),
         {{Write(1, "B0 00 0C 00 00 01 00 05"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"a bit of dm directly", WriteBit(0, 0x10F, 0, "dm"), {{Write(1, "02 00 0A 0F 00 01 00"), {WriteReply(1)}}},
         PROTOCOL_OK},
        {"a bit of Tim through the word", WriteBit(0, 0x23, 0, "Tim"),
         {{Read(1, "89 00 02 00 00 01"), {ReadReply(1, "00 0F")}},
          {Write(2, "89 00 02 00 00 01 00 07"), {WriteReply(2)}}},
         PROTOCOL_OK},
        {"WR in the CV set", WriteWord(0, 0x10, 1, "WR"), {}, PROTOCOL_DRIVER_ERROR, {}, "", "1"},
        {"a word address with a digit A-F is refused unsent", WriteWord(0, 0x1A, 1, "DM"), {}, PROTOCOL_BAD_ADDRESS},
        {"a bit address with a digit A-F in its word", WriteBit(0, 0xA5, 1, "CIO"), {}, PROTOCOL_BAD_ADDRESS},
        {"word 10005: the whole address is read", WriteWord(0, 0x10005, 1, "DM"),
         {{Write(1, "82 27 15 00 00 01 00 01"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"bit 3 of CIO 10005", WriteBit(0, 0x100053, 1, "CIO"), {{Write(1, "30 27 15 03 00 01 01"), {WriteReply(1)}}},
         PROTOCOL_OK},
        {"a word past 16 bits is refused unsent", WriteWord(0, 0x70000, 1, "DM"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Address Range Error. Address = 70000, Need 0 ~ 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Unlike the word and bit writes, a block takes its address as a plain number, so 0x100 here is
// word 256 and goes out as 0100h. The elements come in least significant byte first and are sent
// most significant byte first. A block of more than 256 words is cut rather than refused, while an
// unsuitable type, a block shorter than one element or a value that is not finite sends nothing at
// all.
TEST(FinsEthernet, BlockWrites) {
    // 600 bytes are 300 ushorts, enough to pass the limit of 256 words.
    Bytes ushorts(600);
    // Setting only the even bytes makes every ushort 1, since the low byte comes first; each one
    // is expected on the wire as 00 01.
    for (size_t i = 0; i < ushorts.size(); i += 2) ushorts[i] = 1;
    Bytes floats;
    // These four bytes are 1.0 as a little-endian float, sent as 3F 80 00 00. With two words to a
    // float, 256 words hold 128 of the 200.
    for (int i = 0; i < 200; ++i) floats.insert(floats.end(), {0x00, 0x00, 0x80, 0x3F});
    // Without the float switch each element becomes one word whatever its own size, so the bytes 7
    // and 200 go out as 0007h and 00C8h, and the eight bytes of the double 100.0 as 0064h. IR
    // keeps all four bytes of a uint. In the last case the first float is a valid 1.0, but the NaN
    // after it holds back the whole block, so no part of it is written.
    const Case cases[] = {
        {"two ushorts from word 256", WriteBlock(0, 0x100, {1, 0, 2, 0}, BLOCK_WRITE_USHORT, "DM"),
         {{Write(1, "82 01 00 00 00 02 00 01 00 02"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"300 ushorts cut to 256", WriteBlock(0, 0, ushorts, BLOCK_WRITE_USHORT, "DM"),
         {{Write(1, "82 00 00 00 01 00 " + Times("00 01", 256)), {WriteReply(1)}}}, PROTOCOL_OK},
        {"200 floats as floats cut to 128 (256 words)", WriteBlock(0, 0, floats, BLOCK_WRITE_FLOAT, "DM", 1),
         {{Write(1, "82 00 00 00 01 00 " + Times("3F 80 00 00", 128)), {WriteReply(1)}}}, PROTOCOL_OK},
        {"a uint least significant byte first into IR",
         WriteBlock(0, 0, {1, 2, 3, 4}, BLOCK_WRITE_UINT, "IR"),
         {{Write(1, "DC 01 00 00 00 01 04 03 02 01"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"bytes", WriteBlock(0, 0, {7, 200}, BLOCK_WRITE_BYTE, "DM"),
         {{Write(1, "82 00 00 00 00 02 00 07 00 C8"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"a double", WriteBlock(0, 0, {0, 0, 0, 0, 0, 0, 0x59, 0x40}, BLOCK_WRITE_DOUBLE, "DM"),
         {{Write(1, "82 00 00 00 00 01 00 64"), {WriteReply(1)}}}, PROTOCOL_OK},
        {"a string block", WriteBlock(0, 0, {'A', 'B'}, BLOCK_WRITE_STRING, "DM"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=11(string))"},
        {"an unknown type", WriteBlock(0, 0, {1, 2}, 3, "DM"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=3(unknown type))"},
        {"one byte of ushort", WriteBlock(0, 0, {1}, BLOCK_WRITE_USHORT, "DM"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=1, block_type=4(ushort))"},
        {"not writable", WriteBlock(0, 0, {1, 0}, BLOCK_WRITE_USHORT, "TF"), {}, PROTOCOL_DRIVER_ERROR},
        {"a NaN float for words keeps the block back", WriteBlock(0, 0, {0, 0, 0x80, 0x3F, 0, 0, 0xC0, 0x7F},
         BLOCK_WRITE_FLOAT, "DM"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The code view: every request ends its sent line; a reply ends its received line once it is
// whole, but not when its end code is an error; a reply with another SID passed over ends the
// sent line again, and so does the end code of the read before a bit write.
TEST(FinsEthernet, CodeViewLines) {
    const std::string request = Read(1, "82 00 00 00 00 01");
    // In lineEnds, S stands for the end of a sent line and R for the end of a received one, in the
    // order they happen. A read with one late reply gives SRSR: request, late reply, the sent line
    // ended again, own reply. A bit write through the word adds the SR of its write to that, hence
    // SRSRSR. When the end code of the preceding read is an error there is no R, only the second
    // S. A write's reply with another SID stays at SR, because nothing is waited for after it.
    const Case cases[] = {
        {.name = "a read", .call = Method().Type("DM"), .exchanges = {{request, {ReadReply(1, "00 01")}}},
         .result = PROTOCOL_OK, .stores = Values(DATA_TYPE_WORD, 0, {1}), .lineEnds = "SR"},
        {.name = "a read's end code ends no received line", .call = Method().Type("DM"),
         .exchanges = {{request, {Reply(1, 0, "01 01", "20 05")}}}, .result = PROTOCOL_REPLY_REJECTED,
         .lineEnds = "S"},
        {.name = "a late reply passed over ends the sent line again", .call = Method().Type("DM"),
         .exchanges = {{request, {ReadReply(7, "00 01"), ReadReply(1, "00 03")}}}, .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {3}), .lineEnds = "SRSR"},
        {.name = "the late reply that ends the read too", .call = Method().Type("DM"),
         .exchanges = {{request, {ReadReply(7, "00 01")}}}, .result = PROTOCOL_DRIVER_ERROR, .option = "0,1,1,1,100,0",
         .lineEnds = "SRS"},
        {.name = "a word write", .call = WriteWord(0, 0, 1, "DM"),
         .exchanges = {{Write(1, "82 00 00 00 00 01 00 01"), {WriteReply(1)}}}, .result = PROTOCOL_OK,
         .lineEnds = "SR"},
        {.name = "a write's end code ends no received line", .call = WriteWord(0, 0, 1, "DM"),
         .exchanges = {{Write(1, "82 00 00 00 00 01 00 01"), {Reply(1, 0, "01 02", "21 08")}}},
         .result = PROTOCOL_REPLY_REJECTED, .lineEnds = "S"},
        {.name = "a write's reply with another SID", .call = WriteWord(0, 0, 1, "DM"),
         .exchanges = {{Write(1, "82 00 00 00 00 01 00 01"), {WriteReply(4)}}}, .result = PROTOCOL_DRIVER_ERROR,
         .lineEnds = "SR"},
        {.name = "a bit write through the word, one late reply", .call = WriteBit(0, 0x20, 1, "EM"),
         .exchanges = {{Read(1, "98 00 02 00 00 01"), {ReadReply(9, "00 00"), ReadReply(1, "00 00")}},
                       {Write(2, "98 00 02 00 00 01 00 01"), {WriteReply(2)}}},
         .result = PROTOCOL_OK, .lineEnds = "SRSRSR"},
        {.name = "the end code of the read before a bit write ends the sent line", .call = WriteBit(0, 0x20, 1, "TIM"),
         .exchanges = {{Read(1, "89 00 02 00 00 01"), {Reply(1, 0, "01 01", "20 05")}}},
         .result = PROTOCOL_REPLY_REJECTED, .lineEnds = "SS"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FinsEthernet, TitleGenerationAndDrawing) {
    KitPort port;
    // The true marks the start address as hexadecimal, so the row must show it as 1Fh and not as
    // 31.
    Method m = Floats(Method().Station(3).Type("DM").Start(0x1F, true).Buffer(10).Size(2));
    // The returned index is how DrawMethod later finds this method, and the method is added before
    // the driver is created on the port.
    const int index = port.AddMethod(m);
    DriverUnderTest driver(kPlugin, port);
    // A failed ASSERT leaves the test here, so nothing below is called on a driver that did not
    // bind.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "OMRON SYSMAC Ethernet");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title, 10, 20);
    // The size is asserted, not just expected, because the next check indexes the first call.
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "Unit ID, Device, Read Start Addr, Save Addr, Read Size, Is Float (OMRON SYSMAC CS/CJ Series Ethernet)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, index, 10, 20);
    // Six calls must exist before the loop below reads entries 0 to 5.
    ASSERT_EQ(row.Calls().size(), 6u);
    const char* texts[] = {"  3", "DM", " 1Fh", " 10", "  2", "  1"};
    // Column positions in character cells, not pixels. With the unit of 9 and the origin at 10,
    // the device column starts at 10 + 9 * 8 = 82 and the last one at 10 + 9 * 47 = 433.
    const int xs[] = {0, 8, 18, 30, 40, 47};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, 10 + 9 * xs[i]);
    }
}

}  // namespace
