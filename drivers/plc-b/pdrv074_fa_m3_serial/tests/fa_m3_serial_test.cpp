// FA-M3 PC link over a serial line (pdrv074) through the real plug-in: word and bit reads by
// keyword, the reply checks in their order with the device's error texts, the sum and CR
// options; word, bit and RESET writes, the bit of a word device read and written back, and the
// refusals of what cannot be written.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Drives the plug-in with tables of cases, each holding one call, the exchanges it should have on
// the line, its result and, where given, stored values or an error text. Frame spells both the
// requests and the replies, so the framing rules sit in one place; Read builds the method of a
// read, while writes pass station, address, value and keyword directly. RunCase takes the cases
// one by one, and a case with no exchanges stands for a call that must send nothing. The last test
// works on the kit's port itself, because it looks at the method record and the drawn row.
const char* kPlugin = "pdrv074";

// A frame of the given characters between STX and ETX; with `sum` the 8-bit sum of the
// characters as two hexadecimal digits before ETX; with `cr` a CR after it.
std::string Frame(const std::string& text, bool sum = false, bool cr = true) {
    std::string body = text;
    if (sum) {
        // Kept wider than a byte while adding and cut to its low eight bits only when printed.
        unsigned s = 0;
        for (unsigned char c : text) s += c;
        // Two digits and the terminating zero.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", s & 0xFF);
        body += digits;
    }
    return "02 '" + body + "' 03" + (cr ? " 0D" : "");
}

// Start is the plain decimal number here, unlike the write calls, whose addresses carry decimal
// digits in hexadecimal form. The keyword's case matters: X and TU read words, x and cu read
// single bits.
Method Read(const char* type, int start, int size, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Size(size);
}

// The whole answer to a successful write: station 01, CPU 01 and OK, with no data after it.
const std::string kOk = Frame("0101OK");
// Ten bit characters, the reply to one cell of a bit read.
const std::string kTenOnes = "1111111111";

// A keyword and its number fill six characters together, D00100 or TI0005, so two-letter devices
// have one digit less. A bit device read in words starts at (start - 1) x 16 + 1: X 3 gives 33 and
// TU 2 gives 17. Stations outside the usual range still go out in a read, 34 as 01, 33 as 00 and 0
// as 01, and the reply must carry the number that was sent.
TEST(FaM3Serial, Reads) {
    // Bit reads store by the decimal device number: the tens choose the cell and the last digit
    // the bit. x 20 with size 2 asks for 20 devices from 201. Devices 201 and 209 set bits 1 and 9
    // of the first cell, 0202h; 210 and 212 set bits 0 and 2 of the second, 0005h; device 220
    // falls alone into a third cell. So size 2 fills three cells. With option 2 alone neither sum
    // nor CR is used, though a case without an option expects the CR.
    const Case cases[] = {
        {"D 100 x 2 in two pieces", Read("D", 100, 2),
         {{Frame("01010WRDD00100,02"), {"02 '0101OK00'", "'01FFFF' 03 0D"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 65535})},
        {"lower-case d reads D", Read("d", 7, 1), {{Frame("01010WRDD00007,01"), {Frame("0101OK1234")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x1234})},
        {"TI is two letters and four digits", Read("ti", 5, 1), {{Frame("01010WRDTI0005,01"), {Frame("0101OK0009")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"Tu matches nothing: a word device T", Read("Tu", 5, 1), {{Frame("01010WRDT00005,01"), {Frame("0101OK0001")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"X reads 16 devices a word", Read("X", 3, 2), {{Frame("01010WRDX00033,02"), {Frame("0101OK00018000")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 0x8000})},
        {"TU in words", Read("TU", 2, 1), {{Frame("01010WRDTU0017,01"), {Frame("0101OK0003")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {3})},
        {.name = "x reads ten bits a cell and the last device alone",
         .call = Read("x", 20, 2),
         .exchanges = {{Frame("01010BRDX00201,020"), {Frame("0101OK1000000011" "0100000001")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {0x0202, 0x0005, 1}),
         .lineEnds = "SR"},
        {"cu bits", Read("cu", 0, 1), {{Frame("01010BRDCU0001,010"), {Frame("0101OK" + kTenOnes)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x3FE, 1})},
        {"size 0 reads one", Read("D", 1, 0), {{Frame("01010WRDD00001,01"), {Frame("0101OK0005")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"station 34 is 01", Read("D", 1, 1, 34), {{Frame("01010WRDD00001,01"), {Frame("0101OK0005")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"station 33 is 00, station 0 is 01", Read("R", 1, 1, 33), {{Frame("00010WRDR00001,01"), {Frame("0001OK0005")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"station 0", Read("R", 1, 1, 0), {{Frame("01010WRDR00001,01"), {Frame("0101OK0005")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {.name = "CPU 2 alone: no sum, no CR, complete at ETX",
         .call = Read("D", 1, 1),
         .exchanges = {{Frame("01020WRDD00001,01", false, false), {Frame("0102OK0005", false, false)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {5}),
         .option = "2"},
        {.name = "CPU 9 counts as 1, sum on",
         .call = Read("D", 1, 1),
         .exchanges = {{Frame("01010WRDD00001,01", true), {Frame("0101OK0005", true)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {5}),
         .option = "9,1,1"},
        {.name = "ETX without CR waits for the time-out",
         .call = Read("D", 1, 1),
         .exchanges = {{Frame("01010WRDD00001,01"), {Frame("0101OK0005", false, false)}}},
         .result = PROTOCOL_TIMEOUT},
        {"silence", Read("D", 1, 1), {{Frame("01010WRDD00001,01")}}, PROTOCOL_TIMEOUT},
        {"a full area without CR", Read("D", 1, 1), {{Frame("01010WRDD00001,01"), {"02 " + Repeat(0x30, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Apart from the device errors, a reply here is wrong in one respect, so the expected text tells
// which check caught it. After ER come two codes: the first picks the wording, the second is only
// shown, and a first code without wording gives Unknown Error.
TEST(FaM3Serial, ReplyChecksInOrder) {
    // Fits only a read of one word at D 1 without sum; the cases with the sum option or with size
    // 2 spell out their own request.
    const std::string request = Frame("01010WRDD00001,01");
    // The right sum of 0101OK0005 is 21h, from a total of 221h, so the 00 sent in its place must
    // be refused. For two words eight digits are needed, and the last reply brings four.
    const Case cases[] = {
        {"no STX", Read("D", 1, 1), {{request, {"01 '0101OK0005' 03 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received STX Code Error."},
        {"another station", Read("D", 1, 1), {{request, {Frame("0201OK0005")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station Error."},
        {"device error 03, 00", Read("D", 1, 1), {{request, {Frame("0101ER0300")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Device Name Does Not Exist. Error Code = 03, 00"},
        {"lower-case er with F1", Read("D", 1, 1), {{request, {Frame("0101erF1FF")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Internal Error. Error Code = F1, FF"},
        {"an unknown code", Read("D", 1, 1), {{request, {Frame("0101ER9900")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown Error. Error Code = 99, 00"},
        {"neither OK nor ER", Read("D", 1, 1), {{request, {Frame("0101NG0005")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received OK Error."},
        {.name = "a bad sum",
         .call = Read("D", 1, 1),
         .exchanges = {{Frame("01010WRDD00001,01", true), {"02 '0101OK000500' 03 0D"}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Received CRC Code Bad.",
         .option = "1,1,1"},
        {"a CR before ETX", Read("D", 1, 1), {{request, {"02 '0101OK0005' 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received ETX Code Error."},
        {"one word too few", Read("D", 1, 2), {{Frame("01010WRDD00001,02"), {Frame("0101OK0005")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Read Data Size Error."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The limits come from the fixed widths of the request: five digits for a one-letter device, four
// for a two-letter one, two for the word count. A negative start is refused, whereas a start of 0
// is turned into 1.
TEST(FaM3Serial, ReadsRefusedUnsent) {
    const Case cases[] = {
        {"a device number past five digits", Read("D", 100000, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Device Number = 100000, Limit = 99999"},
        {"a two-letter number past four digits", Read("TP", 10000, 1), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"a word count past two digits", Read("D", 1, 100), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 100, Limit = 99"},
        {"a negative start", Read("D", -5, 1), {}, PROTOCOL_BAD_ADDRESS, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Write addresses hold decimal digits in hexadecimal form, so 100h means D 100. For a bit of a
// word device the last hexadecimal digit is the bit and the rest the register: 1005h is D 100 bit
// 5, and 3Fh is TI 3 bit 15. Such a write needs two exchanges, as the other fifteen bits have to
// go back unchanged.
TEST(FaM3Serial, Writes) {
    // 70000 keeps its low 16 bits, 70000 - 65536 = 4464 or 1170h. Clearing bit 5 of FFFFh gives
    // FFDFh, and setting bit 15 of 0001h gives 8001h. RESET expects no reply, so the call must
    // succeed without waiting, and it accepts address 0, which D refuses.
    const Case cases[] = {
        {"word 1000 to D 100", WriteWord(1, 0x100, 1000, "D"), {{Frame("01010WWRD00100,01,03E8"), {kOk}}},
         PROTOCOL_OK, {}},
        {"word to D at address 10005h is D10005", WriteWord(1, 0x10005, 1, "D"),
         {{Frame("01010WWRD10005,01,0001"), {kOk}}}, PROTOCOL_OK, {}},
        {"lower-case keyword, value cut to 16 bits", WriteWord(1, 0x100, 70000, "d"),
         {{Frame("01010WWRD00100,01,1170"), {kOk}}}, PROTOCOL_OK, {}},
        {"NaN has no 16 bits for D: refused unsent", WriteWord(1, 0x100, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"a word to Y 2 covers Y17 on", WriteWord(1, 2, 3, "Y"), {{Frame("01010WWRY00017,01,0003"), {kOk}}},
         PROTOCOL_OK, {}},
        {"a word to CU 1", WriteWord(1, 1, 3, "CU"), {{Frame("01010WWRCU0001,01,0003"), {kOk}}}, PROTOCOL_OK, {}},
        {"bit 1 to Y 201", WriteBit(1, 0x201, 1, "Y"), {{Frame("01010BWRY00201,001,1"), {kOk}}}, PROTOCOL_OK, {}},
        {"bit 0 to TU 5", WriteBit(1, 5, 0, "tu"), {{Frame("01010BWRTU0005,001,0"), {kOk}}}, PROTOCOL_OK, {}},
        {"bit 0 of D 100 bit 5: read, then the word back", WriteBit(1, 0x1005, 0, "D"),
         {{Frame("01010WRDD00100,01"), {Frame("0101OKFFFF")}}, {Frame("01010WWRD00100,01,FFDF"), {kOk}}},
         PROTOCOL_OK, {}},
        {"bit 1 of TI 3 bit 15", WriteBit(1, 0x3F, 1, "TI"),
         {{Frame("01010WRDTI0003,01"), {Frame("0101OK0001")}}, {Frame("01010WWRTI0003,01,8001"), {kOk}}},
         PROTOCOL_OK, {}},
        {"RESET answers at once", WriteWord(1, 0, 0, "reset"), {{Frame("01010MDR")}}, PROTOCOL_OK, {}},
        {"RESET as a bit", WriteBit(2, 0, 1, "RESET"), {{Frame("02010MDR")}}, PROTOCOL_OK, {}},
        {.name = "sum, no CR",
         .call = WriteWord(5, 1, 1, "D"),
         .exchanges = {{Frame("05010WWRD00001,01,0001", true, false), {Frame("0501OK", true, false)}}},
         .result = PROTOCOL_OK,
         .option = "1,1,0"},
        {"device error", WriteWord(1, 1, 1, "D"), {{Frame("01010WWRD00001,01,0001"), {Frame("0101ER0400")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Value Outside The Setting Range. Error Code = 04, 00"},
        {"an ER reply cut before its codes", WriteWord(1, 1, 1, "D"),
         {{Frame("01010WWRD00001,01,0001"), {Frame("0101ER0")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown Error. Error Code = 00, 00"},
        {"silence", WriteWord(1, 1, 1, "D"), {{Frame("01010WWRD00001,01,0001")}}, PROTOCOL_TIMEOUT, {}},
        // A bit of a word device: the word is read first, then the write is refused.
        {"station 0 on a word device's bit: read as station 01, then refused", WriteBit(0, 0x15, 1, "D"),
         {{Frame("01010WRDD00001,01"), {Frame("0101OK0000")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Station Error. Station = 1 ~ 32."},
        {"station 33 on a word device's bit: read as station 00, then refused", WriteBit(33, 0x15, 1, "D"),
         {{Frame("00010WRDD00001,01"), {Frame("0001OK0000")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Station Error. Station = 1 ~ 32."},
        {"register 0 of a bit write: read, then refused", WriteBit(1, 0x5, 1, "D"),
         {{Frame("01010WRDD00000,01"), {Frame("0101OK0000")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Error. Address = 1 ~  ."},
        {"the read of a bit write fails: nothing written", WriteBit(1, 0x15, 1, "D"),
         {{Frame("01010WRDD00001,01"), {Frame("0101ER0300")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Device Name Does Not Exist. Error Code = 03, 00"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The keyword is checked before anything else goes out: CS with a bit address is refused without
// the read that a bit of D would start. Station and address errors stay unsent here because these
// calls write a whole word or a true bit device.
TEST(FaM3Serial, WritesRefusedUnsent) {
    const char* device = "Write Device Error. Device = B, CI, CP, CU, D, E, I, L, M, R, TI, TP, TU, V, W, Y, Z";
    // Stations 257 and 288 would turn into 1 and 32 if cut to eight bits, so the range must be
    // checked on the full number. M at 7000 becomes (7000 - 1) x 16 + 1 = 111985, past five digits
    // although 7000 itself is not.
    const Case cases[] = {
        {"X", WriteWord(1, 1, 1, "X"), {}, PROTOCOL_DRIVER_ERROR, {}, device},
        {"x as a bit", WriteBit(1, 1, 1, "x"), {}, PROTOCOL_DRIVER_ERROR, {}, device},
        {"TS", WriteWord(1, 1, 1, "TS"), {}, PROTOCOL_DRIVER_ERROR, {}, device},
        {"CS as a bit", WriteBit(1, 0x12, 1, "CS"), {}, PROTOCOL_DRIVER_ERROR, {}, device},
        {"station 33", WriteWord(33, 1, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {}, "Write Station Error. Station = 1 ~ 32."},
        {"station 257 is no station 1", WriteWord(257, 1, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Station Error. Station = 1 ~ 32."},
        {"station 288 as a bit is no station 32", WriteBit(288, 1, 1, "Y"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Station Error. Station = 1 ~ 32."},

        {"address 0", WriteWord(1, 0, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {}, "Write Address Error. Address = 1 ~  ."},

        {"an address with a letter", WriteWord(1, 0x12A, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"a word to a bit device past five digits", WriteWord(1, 0x7000, 1, "M"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"D at address 100000h past five digits", WriteWord(1, 0x100000, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Device Number = 100000, Limit = 99999"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FaM3Serial, StartZeroBecomesOneAndTheList) {
    plat::ScopedFakeClock clock;
    KitPort port;
    // Two spaces pad the one-digit values in the row drawn later; buffer 10 shows the padding of a
    // two-digit one.
    const int m = port.AddMethod(Method().Station(3).Type("D").Start(0).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "YOKOGAWA FA-M3 Serial");
    EXPECT_EQ(driver.MinorVersion(), 7);
    port.Device().Expect(Hex(Frame("03010WRDD00001,02")));
    driver.Read(m);
    // The driver writes the corrected start back into the method record, so the row drawn below
    // shows 1 and not 0. Drawing before the read would not show this.
    EXPECT_EQ(port.Record().readMethods[m].startAddress, 1);

    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m, 0, 0);
    // One text for the whole title and five cells; the test must stop here if the count differs,
    // as the lines below index the calls.
    ASSERT_EQ(draw.Calls().size(), 6u);
    EXPECT_EQ(draw.Calls()[0].text,
              "station,       read type,    address,   buf address,  read size (YOKOGAWA FA-M3 Serial)");
    const char* cells[] = {"  3", "D", "  1", " 10", "  2"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(draw.Calls()[i + 1].text, cells[i]);
}

}  // namespace
