// Glofa Cnet (pdrv091) through the real plug-in: continuous reads of every keyword kind, the
// reply checks in their order with their texts, bit and word writes and the stored-value list.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/cnet_text.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Tables of cases pair one call with the bytes expected on the line, the scripted reply, the
// result code, the stored values and the error text, and RunCase plays each of them against the
// plug-in named here. Where a test needs several calls on one driver, it builds a fake clock, a
// port and a bound driver itself, scripts the device with Expect and then calls Read or the write
// functions. The list of stored values lives in the driver between calls, so the order of the
// calls in those tests matters. Requests and replies are written as text and become bytes through
// Hex.
const char* kPlugin = "pdrv091";

using plca_test::SumDigits;
// These are pointers to the shared helpers, and a call through a pointer takes no default
// arguments, so each use spells out the whole text of the frame.
constexpr auto Framed = &plca_test::CnetFramed;
constexpr auto Enq = &plca_test::CnetEnq;
constexpr auto Ack = &plca_test::CnetAck;
constexpr auto Nak = &plca_test::CnetNak;

// A method of the I or Q area: base and slot are the line's sixth and seventh fields.
Method Io(const char* type, uint32_t base, uint32_t slot, int32_t start) {
    // The station is fixed at 1. Base goes into extra parameter 0 and slot into 1; swapped,
    // Io("IW", 0, 1, 3) would no longer ask for %IW0.1.3.
    Method m = Method().Station(1).Type(type).Start(start);
    m.m.extraParam[0] = base;
    m.m.extraParam[1] = slot;
    return m;
}

TEST(GlofaCnet, ReadsEveryKind) {
    // A request is station, rSB, name length, name and count, the numbers in hexadecimal but the
    // element in decimal. For "01rSB07%MW01000A", 07 counts the characters of %MW0100 and 0A asks
    // for 10 words. The reply's 0114 is one block of 14h = 20 bytes; with ACK, ETX and two check
    // digits that makes 1 + 9 + 40 + 1 + 2 = 53. The row in pieces lists a result per call, 2
    // while the reply is unfinished and 1 at its end, and sums from 06 through 03.
    const Case cases[] = {
        {"MW 100 x 10 at station 1: 53 bytes", Method().Station(1).Type("MW").Start(100).Size(10).Buffer(2),
         {{Enq("01rSB07%MW01000A"), {Ack("01rSB0114000100020003000400050006000700080009FFFF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535})},
        {"mf2 reads MD, least significant byte first", Method().Station(1).Type("mf2").Data(DATA_TYPE_FLOAT),
         {{Enq("01rSB07%MD000001"), {Ack("01rSB01040000C03F")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"MF: most significant byte first", Method().Station(1).Type("MF").Data(DATA_TYPE_FLOAT),
         {{Enq("01rSB07%MD000001"), {Ack("01rSB01043FC00000")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"QD: double words, named base.slot.element", Method().Station(0x1F).Type("QD").Start(2).Data(DATA_TYPE_DWORD),
         {{Enq("1FrSB08%QD0.0.201"), {Ack("1FrSB010400011170")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {70000})},
        {"IW 0.1.3: base, slot and element", Io("IW", 0, 1, 3),
         {{Enq("01rSB08%IW0.1.301"), {Ack("01rSB01020007")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"MX in a read reads M in words", Method().Station(1).Type("MX"),
         {{Enq("01rSB07%MW000001"), {Ack("01rSB01020007")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"an unknown keyword reads M in words", Method().Station(1).Type("ZZ"),
         {{Enq("01rSB07%MW000001"), {Ack("01rSB01020007")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"noise before ACK is dropped", Method().Station(1).Type("MW"),
         {{Enq("01rSB07%MW000001"), {"41 42 " + Ack("01rSB01020007")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {.name = "a reply in pieces",
         .call = Method().Station(1).Type("MW"),
         .exchanges = {{Enq("01rSB07%MW000001"), {"06 '01rSB'", "'0102'", "'0007' 03 '" +
                                                      SumDigits(Hex("06 '01rSB01020007' 03")) + "'"}}},
         .stores = Values(DATA_TYPE_WORD, 0, {7}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GlofaCnet, ReplyChecksInTheirOrder) {
    // Methods that set neither start nor size ask for one word at element 0, so most rows below
    // can share this request.
    const std::string mw = Enq("01rSB07%MW000001");
    // A row spoils one part of the reply so that its own text is the one reported. A good one-word
    // reply has 17 bytes but a NAK 1 + 9 + 1 + 2 = 13, so waiting for 17 would give a time-out
    // instead of the code. 128 words are 256 = 100h bytes, of which two digits show 00. The size
    // limit counts characters: 252 words need 13 + 252 * 4 = 1021, 253 need 1025; a double word
    // takes eight, so 126 is the last that fits.
    const Case cases[] = {
        {"a NAK ends at 13 bytes with its code", Method().Station(1).Type("MW"), {{mw, {Nak("01rSB1234")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Glofa Cnet Returned NAK with code (1234)"},
        {"another station", Method().Station(1).Type("MW"), {{mw, {Ack("02rSB01020007")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Station Error. Need Station = 01, Read Station = 02"},
        {"another command", Method().Station(1).Type("MW"), {{mw, {Ack("01rSS01020007")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Command Error. Need Command = rSB, Read Command = rSS"},
        {"no ETX", Method().Station(1).Type("MW"), {{mw, {Framed("06", "01rSB01020007", "'X'")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read ETX Code Error. Need Code = EXT ( 03 ), Read Code = 58"},
        {"a wrong BCC: computed first", Method().Station(1).Type("MW"), {{mw, {"06 '01rSB01020007' 03 '00'"}}},
         PROTOCOL_DRIVER_ERROR, {},
         "Read CRC Error. Need CRC = " + SumDigits(Hex("06 '01rSB01020007' 03")) + ", Read CRC = 00"},
        {"two blocks", Method().Station(1).Type("MW"), {{mw, {Ack("01rSB02020007")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Block Size Error. Need Block Size = 1, Read Block Size = 02"},
        {"another byte count", Method().Station(1).Type("MW"), {{mw, {Ack("01rSB01030007")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Read Byte Size Error. Need Byte Size = 02, Read Byte Size = 03"},
        {"128 words: a byte count the field cannot hold", Method().Station(1).Type("MW").Size(128),
         {{Enq("01rSB07%MW000080"), {Ack("01rSB0100" + std::string(512, '0'))}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Byte Size Error. Need Byte Size = 256, Read Byte Size = 00"},
        {"silence", Method().Station(1).Type("MW"), {{mw}}, PROTOCOL_TIMEOUT, {}},
        {"a reply past the receive area, unsent", Method().Station(1).Type("MW").Size(253), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Read Size = 253, Limit = 252"},
        {"double words past it", Method().Station(1).Type("MD").Size(127), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 127, Limit = 126"},
        {"a station past two digits", Method().Station(256).Type("MW"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GlofaCnet, ReadSizeZeroBecomesOne) {
    plat::ScopedFakeClock clock;
    KitPort port;
    // Size 0 is given on purpose; the request expected below carries the count 01.
    const int m = port.AddMethod(Method().Station(1).Type("MW").Size(0));
    DriverUnderTest driver(kPlugin, port);
    // An assertion that ends the test, since the calls after it need a bound driver.
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Enq("01rSB07%MW000001")), {Hex(Ack("01rSB01020007"))});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // The correction is visible in the port's own method record, so the request, the reply check
    // and the storing can work from the same size.
    EXPECT_EQ(port.Record().readMethods[m].readSize, 1);
    EXPECT_EQ(port.Word(0), 7);
}

TEST(GlofaCnet, Writes) {
    // A good write reply carries only station and command, with no block count or data. wSS
    // answers the bit writes and wSB the word, double word and float writes.
    const std::string ss = Ack("01wSS");
    const std::string sb = Ack("01wSB");
    // Typed addresses are hexadecimal digits read as decimal. For a bit in MW the last digit is
    // the bit and the rest the word: 1005 is word 100, bit 5, so 100 * 16 + 5 = 1605, and 100053
    // gives 10005 * 16 + 3 = 160083. For QX the base comes from the extra argument, slot and point
    // from the address. An extra argument of 1 stores the value for MW but not for QW, which is
    // written at once. Rows with no exchange expect a result without any request going out.
    const Case cases[] = {
        {"bit to MW typed 1005: bit 1605", WriteBit(1, 0x1005, 1, "MW"), {{Enq("01wSS0107%MX160501"), {ss}}},
         PROTOCOL_OK, {}},
        {"bit to MX typed 1605: the same name", WriteBit(1, 0x1605, 1, "mx"), {{Enq("01wSS0107%MX160501"), {ss}}},
         PROTOCOL_OK, {}},
        {"bit to QX, base 0, typed 0105: %QX0.1.5", WriteBit(1, 0x105, 0, "QX", 0), {{Enq("01wSS0108%QX0.1.500"), {ss}}},
         PROTOCOL_OK, {}},
        {"a word write to MX is a bit write", WriteWord(1, 0x5, 1, "MX"), {{Enq("01wSS0107%MX000501"), {ss}}},
         PROTOCOL_OK, {}},
        {"1.5 to MF element 10", WriteWord(1, 0x10, 1.5, "MF"), {{Enq("01wSB07%MD0010013FC00000"), {sb}}}, PROTOCOL_OK,
         {}},
        {"1.5 to MF2", WriteWord(1, 0x10, 1.5, "MF2"), {{Enq("01wSB07%MD0010010000C03F"), {sb}}}, PROTOCOL_OK, {}},
        {"70000 to MD", WriteWord(1, 0, 70000, "MD"), {{Enq("01wSB07%MD00000100011170"), {sb}}}, PROTOCOL_OK, {}},
        // No finite number, no integer for a word or a bit's byte (a float carries its bits).
        {"NaN to MW is refused unsent", WriteWord(1, 0x20, std::nan(""), "MW"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"infinity to MX is refused unsent", WriteWord(1, 0x5, HUGE_VAL, "MX"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"300 to MW", WriteWord(1, 0x20, 300, "MW"), {{Enq("01wSB07%MW002001012C"), {sb}}}, PROTOCOL_OK, {}},
        {"extra2 1 with QW is a single write", WriteWord(1, 0x20, 5, "QW", 1), {{Enq("01wSB07%QW0020010005"), {sb}}},
         PROTOCOL_OK, {}},
        {"a NAK to a write: 13 bytes", WriteWord(1, 0x20, 300, "MW"), {{Enq("01wSB07%MW002001012C"), {Nak("01wSB0021")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Glofa Cnet Returned NAK with code (0021)"},
        {"a write reply of another station", WriteWord(1, 0x20, 300, "MW"),
         {{Enq("01wSB07%MW002001012C"), {Ack("03wSB")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Station Error. Need Station = 01, Read Station = 03"},
        {"silence", WriteWord(1, 0x20, 300, "MW"), {{Enq("01wSB07%MW002001012C")}}, PROTOCOL_TIMEOUT, {}},
        {"bit to MD: refused unsent", WriteBit(1, 0, 1, "MD"), {}, PROTOCOL_DRIVER_ERROR, {},
         "비트 쓰기는 DWORD/FLOAT 영역은 출력할 수 없습니다."},
        {"bit to MF: refused unsent", WriteBit(1, 0, 1, "MF"), {}, PROTOCOL_DRIVER_ERROR, {},
         "비트 쓰기는 DWORD/FLOAT 영역은 출력할 수 없습니다."},
        {"ZW: no such area", WriteWord(1, 0, 1, "ZW"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Data Type Input Error. Data Type = M(MW), MD, MF, I(IW), ID, IF, Q(QW), QD, QF"},
        {"ZW with extra2 3 empties the list", WriteWord(1, 0, 1, "ZW", 3), {}, PROTOCOL_OK, {}},
        {"a word address with a letter", WriteWord(1, 0x1A, 1, "MW"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"300 to MW typed 10005: the whole address is read", WriteWord(1, 0x10005, 300, "MW"),
         {{Enq("01wSB08%MW1000501012C"), {sb}}}, PROTOCOL_OK, {}},
        {"bit to MW typed 100053: bit 160083", WriteBit(1, 0x100053, 1, "MW"), {{Enq("01wSS0109%MX16008301"), {ss}}},
         PROTOCOL_OK, {}},
        // Storing a value or emptying the list writes to no element: the address is not read.
        {"a value stored whatever its address", WriteWord(1, 0x1A, 1, "MW", 1), {}, PROTOCOL_WRITE_CONSUMED, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The last argument of these calls selects the list operation: 1 stores the value, 2 sends the
// stored values, 3 empties the list. The steps depend on each other, because each one starts with
// the list the step before has left.
TEST(GlofaCnet, StoredValuesGoOutAsOneWrite) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Sending with nothing stored is an error and not an empty write.
    EXPECT_EQ(driver.WriteWord(1, 0x20, 0, "MW", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "저장된 쓰기 자료가 하나도 없습니다.");
    // The address is 0 here while the list later goes out from element 20: the address that counts
    // is the one of the sending call.
    for (double v : {1.0, 2.0, 3.0}) EXPECT_EQ(driver.WriteWord(1, 0, v, "MW", 1), PROTOCOL_WRITE_CONSUMED);
    // Storing alone puts nothing on the line.
    EXPECT_TRUE(port.Device().Writes().empty());

    // A failed list write keeps the values; a good one empties the list.
    const Bytes list = Hex(Enq("01wSB07%MW002003000100020003"));
    // The device refuses the first attempt, and the same three values must then go out again
    // unchanged.
    port.Device().Expect(list, {Hex(Nak("01wSB0021"))});
    // The 9 appears nowhere in the expected request; a sending call contributes its address and
    // type, not its value.
    EXPECT_EQ(driver.WriteWord(1, 0x20, 9, "MW", 2), PROTOCOL_DRIVER_ERROR);
    port.Device().Expect(list, {Hex(Ack("01wSB"))});
    EXPECT_EQ(driver.WriteWord(1, 0x20, 9, "MW", 2), PROTOCOL_OK);
    // This fails only if the successful write before it has emptied the list.
    EXPECT_EQ(driver.WriteWord(1, 0x20, 9, "MW", 2), PROTOCOL_DRIVER_ERROR);

    // A list bit write: one block per value from the bit on.
    EXPECT_EQ(driver.WriteBit(1, 0, 1, "MX", 1), PROTOCOL_WRITE_CONSUMED);
    // The second value is 0, so the request below can show that the values keep their order.
    EXPECT_EQ(driver.WriteBit(1, 0, 0, "MX", 1), PROTOCOL_WRITE_CONSUMED);
    // Two blocks, each with its own name length, name and value: %MX0010 gets 01 and %MX0011 gets
    // 00. The count 02 stands before the first block.
    port.Device().Expect(Hex(Enq("01wSS0207%MX00100107%MX001100")), {Hex(Ack("01wSS"))});
    EXPECT_EQ(driver.WriteBit(1, 0x10, 1, "MX", 2), PROTOCOL_OK);

    // Values 0 to 99 fill the list exactly. The assertion stops at the first refusal, since the
    // limit check below means nothing unless all 100 are in.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(driver.WriteWord(1, 0, i, "MD", 1), PROTOCOL_WRITE_CONSUMED);
    // The 101st value is refused, and the text names the limit.
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "MD", 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "저장할 수 있는 데이터 개수를 초과 하였습니다. (100)");
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "MD", 3), PROTOCOL_OK);
    // Sending again after operation 3 shows that the list is empty, not merely that the call
    // answered OK.
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "MD", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_TRUE(port.Device().Faults().empty());
    // Checks that the scripted exchanges were used up, so a request that was never sent cannot
    // pass unnoticed.
    EXPECT_TRUE(port.Device().Done());
}

// A stored value that is no finite number keeps a word list back, and the list stays: as floats
// the same values go out, NaN as its bits.
TEST(GlofaCnet, StoredValueThatIsNoNumber) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Storing does not look at the value: NaN is accepted here and judged only when the list goes
    // out, because only then is it known whether words or floats are wanted.
    for (double v : {1.0, std::nan("")}) EXPECT_EQ(driver.WriteWord(1, 0, v, "MW", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0x20, 0, "MW", 2), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver.ErrorText(), "Write Value Error. Value = nan is not a finite number.");
    // The 1.0 before the NaN is held back too; no shortened list is sent.
    EXPECT_TRUE(port.Device().Writes().empty());
    // Two values from element 10 on: 3F800000 is 1.0 and 7FC00000 the bits of the NaN. Both were
    // stored with type MW, so the type of the sending call decides the format.
    port.Device().Expect(Hex(Enq("01wSB07%MD0010023F8000007FC00000")), {Hex(Ack("01wSB"))});
    EXPECT_EQ(driver.WriteWord(1, 0x10, 0, "MF", 2), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(GlofaCnet, WriteDelayFromTheOption) {
    // The rows show the range: an empty text gives no delay, 250 is taken as it is, 900 is held to
    // 500 and -5 is raised to 0.
    struct Row {
        const char* option;
        uint32_t delayMs;
    } rows[] = {{"", 0}, {"250", 250}, {"900", 500}, {"-5", 0}};
    for (const Row& row : rows) {
        plat::ScopedFakeClock clock;
        KitPort port;
        // The option is handed over when the driver is bound, so every row needs a port and a
        // driver of its own.
        DriverUnderTest driver(kPlugin, port, {.optionText = row.option});
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(Enq("01wSB07%MW000001012C")), {Hex(Ack("01wSB"))});
        const uint32_t before = plat::TickCount();
        EXPECT_EQ(driver.WriteWord(1, 0, 300, "MW"), PROTOCOL_OK) << row.option;
        const uint32_t spent = plat::TickCount() - before;
        // Measured on the fake clock, the write may take less than 50 ms beyond its delay; the
        // upper bound also catches a delay applied where none is due.
        EXPECT_GE(spent, row.delayMs) << row.option;
        EXPECT_LT(spent, row.delayMs + 50) << row.option;
    }
}

TEST(GlofaCnet, IsTheOldGenerationAndDrawsSevenColumns) {
    KitPort port;
    const int io = port.AddMethod(Io("QW", 2, 3, 4));
    // The second argument of Start asks for a hexadecimal display, which the last check reads back
    // as " 1Fh".
    const int dword = port.AddMethod(Method().Station(1).Type("MD").Start(0x1F, true).Data(DATA_TYPE_DWORD));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Glofa CNET2");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    // The count is asserted first because the loop below indexes seven calls.
    ASSERT_EQ(title.Calls().size(), 7u);
    const char* captions[] = {"Station,",  "Data Type,",   "Start Address,", "buf address,",
                              "read size", "Base address", "Slot address (LG Glofa CNET2)"};
    // Right edges at 9 pixels per unit: 12, 24, 41, 53, 65, 77 and 117 units.
    const int rights[] = {108, 216, 369, 477, 585, 693, 1053};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(title.Calls()[i].text, captions[i]);
        EXPECT_EQ(title.Calls()[i].rect.right, rights[i]);
    }
    RecordingDraw row;
    driver.DrawMethod(row, io, 0, 0);
    // A method of the Q area draws base and slot as sixth and seventh cells; the MD method further
    // down stops after five.
    ASSERT_EQ(row.Calls().size(), 7u);
    EXPECT_EQ(row.Calls()[5].text, "  2");
    EXPECT_EQ(row.Calls()[6].text, "  3");
    // The slot cell begins two units, 18 pixels, right of the base column's edge at 693.
    EXPECT_EQ(row.Calls()[6].rect.left, 693 + 18);
    RecordingDraw shifted;
    driver.DrawMethod(shifted, dword, 0, 0);
    ASSERT_EQ(shifted.Calls().size(), 5u);
    // 54 pixels are six units from the row's origin at 0.
    EXPECT_EQ(shifted.Calls()[0].rect.left, 54);
    EXPECT_EQ(shifted.Calls()[2].text, " 1Fh");
}

}  // namespace
