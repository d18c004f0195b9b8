// HanYoung NP series (pdrv137): register reads, monitor lists, register writes, the optional sum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// The plug-in name handed to RunCase and to each DriverUnderTest below, so the table tests and the
// step-by-step tests load the same driver.
const char* kPlugin = "pdrv137";

// STX, text, CR LF; with the sum (option 1) the 8-bit sum of the text as two hexadecimal digits.
std::string Frame(const std::string& text) { return "02 '" + text + "' 0D 0A"; }
// Sums the text alone: STX, CR and LF stay out of it, and the two digits end up between the text
// and the CR LF because Frame wraps the lengthened text. For "01DRS,OK,0009" the bytes add up to
// 305h, so the frame carries 05.
std::string SumFrame(const std::string& text) {
    unsigned sum = 0;
    // Reading each character as unsigned keeps a byte of 80h or more from being added as a
    // negative number.
    for (unsigned char c : text) sum += c;
    // Room for two digits and the terminating NUL.
    char digits[3];
    // The mask must come before the formatting: a sum of 2C4h printed whole would be cut by the
    // buffer to "2C", while the low byte gives the wanted "C4".
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFFu);
    return Frame(text + digits);
}

// Table of single reads. Each row pairs a method with the exact request expected on the line, the
// reply in one or more pieces, the protocol result and the cells that must hold values afterwards.
// A request listed without a reply plays a silent device, and an empty exchange list means the
// call must be refused before anything is sent.
TEST(Pdrv137, Reads) {
    // Shared by the rows that vary the reply alone: station 1, two registers from 100, stored from
    // cell 10. The request is therefore 01DRS,02,0100 in all of them, with the start address
    // written in decimal.
    const Method d = Method().Station(1).Type("D").Start(100).Size(2).Buffer(10);
    const Case cases[] = {
        {"D registers, four hexadecimal digits each", d, {{Frame("01DRS,02,0100"), {Frame("01DRS,OK,0001,00FF")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1, 255})},
        {"another type text reads D registers", Method().Station(1).Type("X100").Start(100).Size(1).Buffer(10),
         {{Frame("01DRS,01,0100"), {Frame("01DRS,OK,FFFB")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {65531})},
        {"I registers are signed decimals", Method().Station(1).Type("i10").Start(7).Size(2).Data(DATA_TYPE_INT64),
         {{Frame("01IRS,02,0007"), {Frame("01IRS,OK,-5,12")}}}, PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {-5, 12})},
        {"D monitor list, any case", Method().Station(3).Type("Dm01").Size(1).Buffer(4),
         {{Frame("03DMC"), {Frame("03DMC,OK,000A,000B,000C")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 4, {10, 11, 12})},
        {"I monitor list", Method().Station(3).Type("IM").Buffer(4), {{Frame("03IMC"), {Frame("03IMC,OK,7,-1")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 4, {7, 65535})},
        {"station and start address modulo their digits", Method().Station(101).Type("D").Start(23456).Size(1),
         {{Frame("01DRS,01,3456"), {Frame("01DRS,OK,0002")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {2})},
        {"fewer values than asked", Method().Station(1).Type("D").Start(0).Size(5).Buffer(10),
         {{Frame("01DRS,05,0000"), {Frame("01DRS,OK,0001")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1})},
        {"no more values stored than asked", Method().Station(1).Type("D").Start(0).Size(1).Buffer(10),
         {{Frame("01DRS,01,0000"), {Frame("01DRS,OK,0001,0002")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1})},
        {"the reply's letters in any case", d, {{Frame("01DRS,02,0100"), {Frame("01drs,ok,0003")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {3})},
        {"99 registers fit the count", Method().Station(1).Type("D").Start(0).Size(99),
         {{Frame("01DRS,99,0000"), {Frame("01DRS,OK")}}}, PROTOCOL_OK, {}},
        {"a count the two digits cannot carry is refused unsent", Method().Station(1).Type("D").Size(100), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 100, Limit = 99"},
        {"bytes before STX are dropped", d, {{Frame("01DRS,02,0100"), {"0A 41 " + Frame("01DRS,OK,0004")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {4})},
        {"NG instead of OK", d, {{Frame("01DRS,02,0100"), {Frame("01DRS,NG,03")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Don't Recv OK Code. Code = NG"},
        {"a reply too short to hold OK", d, {{Frame("01DRS,02,0100"), {Frame("01DRS")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Don't Recv OK Code. Code = "},
        {"a reply shorter than six bytes", d, {{Frame("01DRS,02,0100"), {Frame("01")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Data Size Too Short. Need Recv Data Size >= 6"},
        {"another station's reply is a fault", d, {{Frame("01DRS,02,0100"), {Frame("02DRS,OK,0001")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv Station Code Error. Recv Station = 02, Need Station = 01"},
        {"another command's reply", d, {{Frame("01DRS,02,0100"), {Frame("01IRS,OK,0001")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Recv Command Code Error. Recv Command = IRS, Need Command = DRS"},
        {"silence", d, {{Frame("01DRS,02,0100")}}, PROTOCOL_TIMEOUT, {}},
        {"a reply that never ends in CR LF", d, {{Frame("01DRS,02,0100"), {"02 '01DRS,OK,0001' 0D"}}},
         PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR LF", d, {{Frame("01DRS,02,0100"), {"02 " + Repeat(0x41, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {.name = "a reply in pieces",
         .call = d,
         .exchanges = {{Frame("01DRS,02,0100"), {"02 '01DR'", "'S,OK,00'", "'05' 0D 0A"}}},
         .stores = Values(DATA_TYPE_WORD, 10, {5}),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The last field of a row is the port's option text. "1" turns the sum on for both directions; "2"
// must behave like no sum at all.
TEST(Pdrv137, ReadsWithTheSum) {
    // Ten registers are asked for, which fills both count digits, yet the replies hold one value,
    // so a single cell is expected.
    const Method d = Method().Station(1).Type("D").Start(100).Size(10).Buffer(0);
    // The first request spells its sum out as C4 instead of using SumFrame, so the helper's
    // arithmetic is checked against a fixed number too. In the second row the reply ends in 00
    // where its text adds up to 05.
    const Case cases[] = {
        {"request and reply carry the sum", d, {{"02 '01DRS,10,0100C4' 0D 0A", {SumFrame("01DRS,OK,0009")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9}), "", "1"},
        {"a wrong sum", d, {{SumFrame("01DRS,10,0100"), {Frame("01DRS,OK,000900")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Check Sum Code Error. Recv = 00, Need = 05", "1"},
        {"option values other than 1 leave it off", d, {{Frame("01DRS,10,0100"), {Frame("01DRS,OK,0009")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9}), "", "2"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Write addresses are passed as the hexadecimal number whose digits were typed: 0x0100 stands for
// register 0100 and 0x10100 for register 10100. An address such as 0x010A therefore has no decimal
// reading and is refused.
TEST(Pdrv137, Writes) {
    const std::string ok = Frame("01DWS,OK");
    const Case cases[] = {
        {"D register: the typed address, the value in hexadecimal", WriteWord(1, 0x0100, 1000, "D"),
         {{Frame("01DWS,01,0100,03E8"), {ok}}}, PROTOCOL_OK, {}},
        {"with the sum", WriteWord(1, 0x0100, 1000, "d"), {{"02 '01DWS,01,0100,03E8D5' 0D 0A", {SumFrame("01DWS,OK")}}},
         PROTOCOL_OK, {}, "", "1"},
        {"I register takes the value modulo 2", WriteWord(1, 0x0020, 3, "I"),
         {{Frame("01IWS,01,0020,1"), {Frame("01IWS,OK")}}}, PROTOCOL_OK, {}},
        {"bit write", WriteBit(2, 0x0005, 1, "I"), {{Frame("02IWS,01,0005,1"), {Frame("02IWS,OK")}}}, PROTOCOL_OK,
         {}},
        {"value cut to 16 bits", WriteWord(1, 0x0001, 65536 + 2, "D"), {{Frame("01DWS,01,0001,0002"), {ok}}},
         PROTOCOL_OK, {}},
        {"a D value that is no number is refused unsent", WriteWord(1, 0x0100, std::nan(""), "D"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"an I value of +inf too", WriteWord(1, 0x0020, HUGE_VAL, "I"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"NG answer", WriteWord(1, 0x0100, 1, "D"), {{Frame("01DWS,01,0100,0001"), {Frame("01DWS,NG")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Don't Recv OK Code. Code = NG"},
        {"silence", WriteWord(1, 0x0100, 1, "D"), {{Frame("01DWS,01,0100,0001")}}, PROTOCOL_TIMEOUT, {}},
        {"unknown command", WriteWord(1, 0x0100, 1, "X"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = D, I : D, I Register Write, DMS, IMS : D, I Monitoring Register"},
        {"empty command", WriteWord(1, 0x0100, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {}},
        {"an address with a letter names no register", WriteWord(1, 0x010A, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 010A is not a decimal device number."},
        {"an unknown command is refused as such whatever its address", WriteWord(1, 0x010A, 1, "X"), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = D, I : D, I Register Write, DMS, IMS : D, I Monitoring Register"},
        // The register field has four digits: cut to them, 10100 would write register 0100.
        {"an address above FFFFh is read whole: register 10100 is refused unsent", WriteWord(1, 0x10100, 1000, "D"),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Register = 10100, Limit = 9999"},
        {"an I register too", WriteBit(1, 0x12345, 1, "I"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Register = 12345, Limit = 9999"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// One driver is kept through the whole test, so each step depends on the lists left by the steps
// before it. The last argument of the write picks the action: 0 registers an address, 1 sends the
// list to the device, 2 empties it.
TEST(Pdrv137, MonitorListsAreKeptPerPortAndToldOnDemand) {
    // Declared first and so destroyed last: the fake clock is still in place when the driver
    // closes at the end of the test.
    plat::ScopedFakeClock clock;
    KitPort port;
    // Must follow the port, which it uses: locals are destroyed in reverse order, so the driver
    // closes while the port still exists.
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    for (int address : {0x40, 0x41, 0x42}) EXPECT_EQ(driver.WriteWord(1, address, 0, "DMS", 0), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0x7, 0, "IMS", 0), PROTOCOL_OK);
    // Four registrations have been accepted by now, and none of them may have put a byte on the
    // line.
    EXPECT_TRUE(port.Device().Writes().empty());

    // The count and the registers come from the list, in the order of registration; the address 0
    // given with the telling call does not appear.
    port.Device().Expect(Hex(Frame("01DMS,03,0040,0041,0042")), std::vector<Bytes>{Hex(Frame("01DMS,OK"))});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "DMS", 1), PROTOCOL_OK);
    port.Device().Expect(Hex(Frame("01IMS,01,0007")), std::vector<Bytes>{Hex(Frame("01IMS,OK"))});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "ims", 1), PROTOCOL_OK);

    // Telling and emptying a list name no register: the address is not looked at.
    port.Device().Expect(Hex(Frame("01DMS,03,0040,0041,0042")), std::vector<Bytes>{Hex(Frame("01DMS,OK"))});
    // The same three registers go out a second time, so telling a list does not empty it.
    EXPECT_EQ(driver.WriteWord(1, 0xAB, 0, "DMS", 1), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0x4A, 0, "DMS", 0), PROTOCOL_BAD_ADDRESS);  // a registration does
    // and registers only what its four digits carry: 10040 would be told as register 0040.
    EXPECT_EQ(driver.WriteWord(1, 0x10040, 0, "DMS", 0), PROTOCOL_SIZE_TOO_BIG);

    EXPECT_EQ(driver.WriteWord(1, 0xAB, 0, "DMS", 2), PROTOCOL_OK);  // emptied, nothing sent
    // An emptied list is still told, as count 00 with no register field after it.
    port.Device().Expect(Hex(Frame("01DMS,00")), std::vector<Bytes>{Hex(Frame("01DMS,OK"))});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "DMS", 1), PROTOCOL_OK);

    // 100 registers fit the list, a 101st does not; the two-digit count cannot tell 100.
    for (int i = 0; i < 100; ++i) {
        // Builds the hexadecimal number that shows decimal digits: for i = 37 it adds 3 * 16 + 7 =
        // 37h, giving 0x1037, typed 1037. Adding i directly would give 0x100A at i = 10, which is
        // refused as no decimal number. The list must start empty here, or it would be full before
        // the loop ends.
        ASSERT_EQ(driver.WriteWord(1, 0x1000 + (i / 10) * 16 + i % 10, 0, "DM", 0), PROTOCOL_OK);  // typed 1000 + i
    }
    // Register 2000 is a valid address, so the full list is the one reason left for the refusal.
    EXPECT_EQ(driver.WriteWord(1, 0x2000, 0, "DM", 0), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "D Register Monitor Registeration Buf is Full");
    // No exchange is queued for this call: the list is refused as a whole instead of being sent
    // with a cut count.
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "DM", 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "D Register Monitor List Too Long To Send. Count = 100, Limit = 99");
    EXPECT_TRUE(port.Device().Done());
    EXPECT_TRUE(port.Device().Faults().empty());
}

// The inner scope ends while a read is pending, and the driver's destruction has to collect the
// reply and store it.
TEST(Pdrv137, ClosingFinishesAReadInProgress) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Method().Station(1).Type("D").Start(0).Size(1).Buffer(3));
    {
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(Frame("01DRS,01,0000")), std::vector<Bytes>{Hex(Frame("01DRS,OK,0007"))});
        // One step sends the request and leaves the read pending; no further step is made, so the
        // value can arrive only through closing.
        EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    }
    // The port is declared outside the scope, so its cells can still be read after the driver is
    // gone.
    EXPECT_EQ(port.Word(3), 7);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Pdrv137, ClosingAnIdlePortReadsItsCurrentMethodOnce) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Method().Station(1).Type("D").Start(0).Size(1).Buffer(3));
    // Differs from the first method in station, type, register and buffer, so both the request and
    // the filled cell show which method was read.
    port.AddMethod(Method().Station(2).Type("I").Start(5).Size(1).Buffer(8));
    port.Record().currentMethod = 3;  // modulo the two methods: the second
    {
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // No read step is made here: the request queued now is the one that closing must send.
        port.Device().Expect(Hex(Frame("02IRS,01,0005")), std::vector<Bytes>{Hex(Frame("02IRS,OK,-4"))});
    }
    // The signed reply -4 kept in a 16-bit cell: 65536 - 4 = 65532.
    EXPECT_EQ(port.Word(8), 65532);
    EXPECT_TRUE(port.Device().Done());
    EXPECT_TRUE(port.Device().Faults().empty());
}

TEST(Pdrv137, ClosingWaitsAtMostTwoSecondsForTheReply) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Method().Station(1).Type("D").Start(0).Size(1).Buffer(3));
    // Taken before the driver is loaded, so the measured time covers binding as well as closing.
    const uint32_t before = plat::TickCount();
    {
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // The request is expected but the reply list is empty, which leaves closing to run into
        // its time limit.
        port.Device().Expect(Hex(Frame("01DRS,01,0000")), std::vector<Bytes>{});
    }
    // Unsigned subtraction gives the right span even if the tick counter wraps in between.
    const uint32_t took = plat::TickCount() - before;
    // The lower bound shows that closing really waits for a reply; the upper one allows 100 ms
    // beyond the two seconds.
    EXPECT_GE(took, 1000u);
    EXPECT_LE(took, 2100u);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Pdrv137, LoadsAsTheBaseGenerationAndDraws) {
    plat::ScopedFakeClock clock;  // closing reads the method once more: let its wait cost nothing
    KitPort port;
    // The flag after 0x1F makes the start address show in hexadecimal, and the DWORD type shifts
    // the drawn row; both are checked below.
    int m = port.AddMethod(
        Method().Station(5, "5").Type("D").Start(0x1F, true).Buffer(10).Size(2).Data(DATA_TYPE_DWORD));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "HANYOUNG NP Series");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // The driver table has no block write entry, so a caller must test for null before using it.
    EXPECT_EQ(driver.Table().writeBlock, nullptr);

    RecordingDraw title;  // unit (16 + 2) / 2 = 9
    driver.DrawTitle(title, 10, 20);
    // Stops the test on a wrong count, since the loop below indexes five calls.
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "Command,", "Address,", "buf address,", "read size (HANYOUNG NP Series)"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(title.Calls()[i].text, captions[i]);
        // Captions stand twelve units apart: with a unit of 9 the left edges are 10, 118, 226, 334
        // and 442.
        EXPECT_EQ(title.Calls()[i].rect.left, 10 + 12 * 9 * i);
    }
    RecordingDraw row;
    driver.DrawMethod(row, m, 10, 20);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].rect.left, 10 + 6 * 9);  // a DWORD method's row starts six units right
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");  // written in hexadecimal
    // The read size is padded on the left to three characters.
    EXPECT_EQ(row.Calls()[4].text, "  2");
    // The fifth column starts 48 units in, as its caption does, then moves by the DWORD shift of
    // six units and four more of its own: 10 + 54 + 432 + 36 = 532.
    EXPECT_EQ(row.Calls()[4].rect.left, 10 + 6 * 9 + 48 * 9 + 4 * 9);
}

}  // namespace
