// SM Controller (pdrv036) through the real plug-in: read letters with their layouts and value
// forms, byte stuffing both ways, the reply checks, event frames stored where disabled lines map
// them, listening reads, the write letters, the table writes that read their table back first
// (single and block forms, the clock positions), and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

// The name by which the tests load the driver, passed to RunCase or straight to DriverUnderTest.
// RunCase takes one scripted Case at a time; the tests that share a clock, a port or a last
// request between steps build a KitPort and a driver themselves.
const char* kPlugin = "pdrv036";

// FCh, station, letter, data, BCC, FDh, with FCh to FEh between start and end sent as FEh, x - 20h.
std::string Sm(uint8_t station, char letter, const Bytes& data = {}) {
    // The logical frame has no start and end bytes, so stuffing below touches the station, letter,
    // data and BCC alike.
    Bytes logical{station, static_cast<uint8_t>(letter)};
    logical.insert(logical.end(), data.begin(), data.end());
    uint8_t bcc = 0;
    // The BCC is the XOR of the unstuffed bytes, so it has to be taken before the line is built.
    // Station 0 and 'B' (42h) give 42h, hence FC 00 42 42 FD; with one data byte BCh it becomes
    // FEh and is itself stuffed, as FE DE.
    for (uint8_t b : logical) bcc ^= b;
    logical.push_back(bcc);
    // The start byte goes in outside the loop, as the end byte does after it; passed through the
    // loop they would be stuffed too and the frame would have no boundaries.
    Bytes line{0xFC};
    for (uint8_t b : logical) {
        if (b >= 0xFC && b <= 0xFE) {
            line.push_back(0xFE);
            line.push_back(static_cast<uint8_t>(b - 0x20));
        } else {
            line.push_back(b);
        }
    }
    line.push_back(0xFD);
    return ToHex(line);
}

// Low byte first, as the controller's tables carry their words: 300 is 012Ch and goes out as 2C
// 01.
void PutWord(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Words first, first + 1, ... low byte first.
Bytes Words(int count, uint16_t first) {
    // Each value is cut to 16 bits, so a run that passes FFFFh goes on from 0.
    Bytes b;
    for (int i = 0; i < count; ++i) PutWord(b, static_cast<uint16_t>(first + i));
    return b;
}

// Builds the data of a frame whose sections differ in width, such as clock bytes followed by table
// words.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// WORD, DWORD and FLOAT at consecutive cells.
std::vector<StoreExpect> Wdf(int32_t cell, std::initializer_list<double> values) {
    // The cell number moves on by one for each value, not for each store, because the three forms
    // of a value share one cell number. Wdf(10, {7, 8}) expects 7 in cell 10 and 8 in cell 11,
    // each as WORD, DWORD and FLOAT.
    std::vector<StoreExpect> out;
    for (double v : values) {
        const auto one = WordDwordFloat(cell++, v);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// The default buffer of 10 is the cell where the expected stores of most cases start; a test that
// gives another buffer has to look for its values there.
Method Read(const char* letter, int station, int buffer = 10) {
    return Method().Station(station).Type(letter).Buffer(buffer);
}

// Four byte entries and 384 words make 388 entries in 772 data bytes. With start, station, letter,
// BCC and end that is 777, the "Need Size" in the size errors. The words 252 to 254 have low bytes
// FCh to FEh, so this table also exercises stuffing.
const Bytes kDTable = Join({Hex("01 02 03 04"), Words(384, 0)});  // entry 4 + i holds i

TEST(SmController, Reads) {
    // The first value differs in all four bytes, so a wrong byte order would show; the other 95
    // are their own index, so a shifted or skipped cell would show.
    std::vector<StoreExpect> hStores = Wdf(10, {static_cast<double>(0x12345678)});
    for (int i = 1; i < 96; ++i) {
        const auto one = WordDwordFloat(10 + i, i);
        hStores.insert(hStores.end(), one.begin(), one.end());
    }
    Bytes h = Hex("78 56 34 12");
    // Each value is four bytes, low byte first, which makes 96 * 4 = 384 data bytes to match the
    // stores above.
    for (int i = 1; i < 96; ++i) h.insert(h.end(), {static_cast<uint8_t>(i), 0, 0, 0});
    // Words of FEFEh double on the line: 777 logical bytes become 1543.
    const Bytes kStuffedD = Join({Hex("FC FD FE 01"), Bytes(768, 0xFE)});
    // The first four entries are single bytes and fill cells 10 to 13, so the words start at cell
    // 14. The values expected are the unstuffed ones.
    std::vector<StoreExpect> stuffedStores = Wdf(10, {0xFC, 0xFD, 0xFE, 1});
    for (int i = 0; i < 384; ++i) {
        const auto one = WordDwordFloat(14 + i, 0xFEFE);
        stuffedStores.insert(stuffedStores.end(), one.begin(), one.end());
    }
    // Nine single bytes, then four floats, low byte first: 00 00 C0 3F is 1.5, 00 00 00 C0 is -2,
    // and 00 00 80 3E is 0.25. The second byte is FEh, which is stuffed on the line and stored as
    // 254, while 26h in the third is BCD and stored as 26.
    const Bytes a = Hex("01 FE 26 12 17 18 30 5A 09 00 00 C0 3F 00 00 00 C0 00 00 00 00 00 00 80 3E");
    // After the name and the call, the positional rows give the exchanges, the result, the stores
    // and the error text. An exchange pairs the request expected with the chunks that answer it;
    // one without chunks is silence, and a listening read expects an empty request. Sizes in the
    // error texts count the whole unstuffed frame: 771 data bytes are reported as 776. The BCC row
    // sends 44h where 00h, 42h and 07h give 45h.
    const Case cases[] = {
        {.name = "B goes to station 0 whatever the method says",
         .call = Read("B", 5),
         .exchanges = {{"FC 00 42 42 FD", {Sm(0, 'B', Hex("07"))}}},
         .stores = Wdf(10, {7}),
         .results = {2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"a BCC of FEh is stuffed; the receiver checks it unstuffed", Read("B", 0),
         {{Sm(0, 'B'), {"FC 00 42 BC FE DE FD"}}}, PROTOCOL_OK, Wdf(10, {0xBC})},
        {"a: bytes, BCD (5Ah is 5), floats; station FCh stuffed both ways", Read("a", 0xFC),
         {{"FC FE DC 61 9D FD", {Sm(0xFC, 'a', a)}}}, PROTOCOL_OK,
         Wdf(10, {1, 254, 26, 12, 17, 18, 30, 5, 9, 1.5, -2, 0, 0.25})},
        {"H: 96 unsigned 32-bit values, in two pieces", Read("H", 1),
         {{Sm(1, 'H'), {Sm(1, 'H', h).substr(0, 300), Sm(1, 'H', h).substr(300)}}}, PROTOCOL_OK, hStores},
        {"replies of another station or letter, and unmapped events, are passed over", Read("B", 1),
         {{Sm(0, 'B'), {Sm(1, 'B', Hex("01")) + Sm(0, 'D', Hex("01")) + Sm(3, 'F', Bytes(254, 0)) + Sm(0, 'B', Hex("02"))}}},
         PROTOCOL_OK, Wdf(10, {2})},
        {"a D reply stuffed past 1024 bytes is taken whole", Read("D", 1), {{Sm(1, 'D'), {Sm(1, 'D', kStuffedD)}}},
         PROTOCOL_OK, stuffedStores},
        {"a D reply one byte short", Read("D", 1), {{Sm(1, 'D'), {Sm(1, 'D', Bytes(771, 0))}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Size Error. Recv Size = 776, Need Size = 777"},
        {"BCC", Read("B", 1), {{Sm(0, 'B'), {"FC 00 42 07 44 FD"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Code Error. Recv BCC = 44h, Need BCC = 45h"},
        {"silence", Read("T", 1), {{Sm(1, 'T')}}, PROTOCOL_TIMEOUT, {}},
        {"station 259 is asked and answered by its low 8 bits, station 3", Read("a", 259),
         {{Sm(3, 'a'), {Sm(3, 'a', a)}}}, PROTOCOL_OK, Wdf(10, {1, 254, 26, 12, 17, 18, 30, 5, 9, 1.5, -2, 0, 0.25})},
        {"B goes to station 0, so any station reads it", Read("B", 259), {{Sm(0, 'B'), {Sm(0, 'B', Hex("07"))}}},
         PROTOCOL_OK, Wdf(10, {7})},
        {"a text of no read letter listens: nothing sent, not counted", Read("X", 1), {}, PROTOCOL_NOT_COUNTED, {}},
        {"a listening read ends with the first event", Read("A", 1), {{"", {Sm(3, 'G', Bytes(254, 0))}}}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SmController, Writes) {
    // The expected C frame is the table in kDTable with entry 5 set to 300 in place of 1. The
    // other entries must come back as they were read, since the write sends the whole table.
    Bytes cWrite = Hex("01 02 03 04");
    for (int e = 4; e < 388; ++e) PutWord(cWrite, static_cast<uint16_t>(e == 5 ? 300 : e - 4));
    // The block holds five words from entry 386, but the table ends at 387. The first two land in
    // 386 and 387, and the last three are dropped without an error.
    Bytes cBlock = Hex("01 02 03 04");
    for (int e = 4; e < 388; ++e) PutWord(cBlock, static_cast<uint16_t>(e == 386 ? 0x1111 : e == 387 ? 0x2222 : e - 4));
    // A single write's address is read by its hex digits as a decimal number: 0048h is relay 48,
    // sent as 30h, and 0010h is cell 10 for a read letter. A block's address is a plain number,
    // hence 386 and not 0x386. Only the first letter of the command counts, so "Light" writes as
    // L. Rows with no exchanges expect that nothing goes out, so their checks must run before the
    // first request, the table's read-back included.
    const Case cases[] = {
        {.name = "L: address 0048h is relay 48",
         .call = WriteWord(1, 0x48, 1, "L"),
         .exchanges = {{Sm(1, 'L', Hex("30 01"))}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"L off by a bit write", WriteBit(1, 0x01, 0, "Light"), {{Sm(1, 'L', Hex("01 00"))}}, PROTOCOL_OK, {}},
        {"A: station 0, the value's low byte", WriteWord(7, 0, 0x1FC, "A"), {{Sm(0, 'A', Hex("FC"))}}, PROTOCOL_OK, {}},
        {"z", WriteWord(7, 0, 1, "z"), {{"FC 00 7A 7A FD"}}, PROTOCOL_OK, {}},
        {"K: six bytes of FFh", WriteWord(7, 0, 1, "K"), {{Sm(7, 'K', Hex("FF FF FF FF FF FF"))}}, PROTOCOL_OK, {}},
        {"a read letter reads and stores from the write's address", WriteWord(2, 0x10, 0, "B"),
         {{Sm(0, 'B'), {Sm(3, 'F', Bytes(254, 0)) + Sm(0, 'B', Hex("09"))}}}, PROTOCOL_OK, Wdf(10, {9})},
        {"a read letter without an answer", WriteWord(2, 0x10, 0, "J"), {{Sm(2, 'J')}}, PROTOCOL_TIMEOUT, {}},
        {"C: the table read back, one entry changed, sent whole", WriteWord(1, 0x0005, 300, "C"),
         {{Sm(1, 'D'), {Sm(1, 'D', kDTable)}}, {Sm(1, 'C', cWrite)}}, PROTOCOL_OK, {}},
        {"C block of 10 bytes at 386 changes 386 and 387 only",
         WriteBlock(1, 386, Hex("11 11 22 22 33 33 44 44 55 55"), 4, "C"),
         {{Sm(1, 'D'), {Sm(1, 'D', kDTable)}}, {Sm(1, 'C', cBlock)}}, PROTOCOL_OK, {}},
        {"a failed read-back sends nothing", WriteWord(1, 5, 300, "C"), {{Sm(1, 'D')}}, PROTOCOL_TIMEOUT, {}},
        {"a short read-back", WriteWord(1, 5, 300, "C"), {{Sm(1, 'D'), {Sm(1, 'D', Hex("01"))}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Size Error. Recv Size = 6, Need Size = 777"},
        {"L to station 257 goes to its station byte 01h", WriteWord(257, 0x48, 1, "L"), {{Sm(1, 'L', Hex("30 01"))}},
         PROTOCOL_OK, {}},
        {"a table block to station 257 reads back and sends station 1's table",
         WriteBlock(257, 386, Hex("11 11 22 22"), 4, "C"), {{Sm(1, 'D'), {Sm(1, 'D', kDTable)}}, {Sm(1, 'C', cBlock)}},
         PROTOCOL_OK, {}},
        {"A goes to station 0, so any station writes it", WriteWord(0x10007, 0, 0x1FC, "A"), {{Sm(0, 'A', Hex("FC"))}},
         PROTOCOL_OK, {}},
        {"L relay 49", WriteWord(1, 0x49, 1, "L"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Relay Number Range Error. Relay Range = 1 ~ 48"},
        // A and a single table entry carry the value as an integer: NaN or an infinity is
        // refused before anything goes, the table's read-back too.
        {"A NaN refused unsent", WriteWord(7, 0, std::nan(""), "A"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"C infinity refused before the read-back", WriteWord(1, 5, HUGE_VAL, "C"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"C at 388", WriteWord(1, 0x388, 1, "C"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Range Error. Address Range = 0 ~ 387"},
        {"I at 198", WriteWord(1, 0x198, 1, "I"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Range Error. Address Range = 0 ~ 197"},
        {"S at 396", WriteWord(1, 0x396, 1, "S"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Address Range Error. Address Range = 0 ~ 395"},
        {"an unknown letter (letters count their case)", WriteWord(1, 1, 1, "l"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = A, L, z, C, I, S, B, D, E, H, J, P, T, a"},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 1, "L"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write address 001Ah is not a decimal address"},
        {"L at 10048h is relay 10048", WriteWord(1, 0x10048, 1, "L"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Relay Number Range Error. Relay Range = 1 ~ 48"},
        {"K does not use the address: a digit A-F in it does not matter", WriteWord(7, 0x1A, 1, "K"),
         {{Sm(7, 'K', Hex("FF FF FF FF FF FF"))}}, PROTOCOL_OK, {}},
        {"a block of one byte", WriteBlock(1, 0, Hex("01"), 4, "C"), {}, PROTOCOL_DRIVER_ERROR, {},
         "BLOCK Write Array Size <= 1. Input Write Data(size >= 2)."},
        {"a byte block", WriteBlock(1, 0, Hex("01 02"), 1, "C"), {}, PROTOCOL_DRIVER_ERROR, {},
         "BLOCK Write Array Type Error. Need Array Type = ushort."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply to another request or an event frame starts the wait again with a full time-out, in
// reads, read-through writes and table read-backs; frames that keep coming end it within four
// time-outs.
TEST(SmController, AFramePassedOverRestartsTheWait) {
    // This is a well-formed frame with a good BCC; only its station keeps it from answering a B
    // request, which goes to station 0.
    const std::string otherStation = Sm(1, 'B', Hex("01"));
    const std::string event = Sm(3, 'F', Bytes(254, 0));
    // These streams send a frame every half time-out, so each one arrives while the wait it
    // restarted is still running. Without an overall bound the call would not end as long as they
    // came.
    const StrayStream replies = HalfTimeoutStrays(otherStation);
    const StrayStream events = HalfTimeoutStrays(event);
    // The same expected frame as in the single C write: a passed-over frame during the read-back
    // must not change what is sent.
    Bytes cWrite = Hex("01 02 03 04");
    for (int e = 4; e < 388; ++e) PutWord(cWrite, static_cast<uint16_t>(e == 5 ? 300 : e - 4));
    // The strays 1.5 s apart are half a time-out apart, so a time-out is 3 s. An answer at 4.5 s
    // is too late counted from the request, but in time counted from the frame at 2.5 s, whose
    // wait runs to 5.5 s. So those rows pass only if that frame restarts the wait. The unread
    // counts show when the driver stopped reading: the late reply FC 00 42 09 4B FD leaves its 6
    // bytes, and the endless streams leave what comes after the overall bound.
    const Case cases[] = {
        {"read: the reply 2 s after another station's", Read("B", 1),
         {{Sm(0, 'B'), {After(2500, otherStation), After(4500, Sm(0, 'B', Hex("02")))}}}, PROTOCOL_OK, Wdf(10, {2})},
        {.name = "read: another station's replies every 1.5 s",
         .call = Read("B", 1),
         .exchanges = {{Sm(0, 'B'), replies.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = replies.BytesAfter(kWholeWaitBoundMs)},
        {"read-through write: the reply 2 s after an event", WriteWord(2, 0x10, 0, "B"),
         {{Sm(0, 'B'), {After(2500, event), After(4500, Sm(0, 'B', Hex("09")))}}}, PROTOCOL_OK, Wdf(10, {9})},
        // Only an event restarts a read-through write's timer: a reply to another request is
        // dropped against the one time-out.
        {.name = "read-through write: the reply 2 s after another station's is too late",
         .call = WriteWord(2, 0x10, 0, "B"),
         .exchanges = {{Sm(0, 'B'), {After(2500, otherStation), After(4500, Sm(0, 'B', Hex("09")))}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 6},
        {.name = "read-through write: events every 1.5 s",
         .call = WriteWord(2, 0x10, 0, "B"),
         .exchanges = {{Sm(0, 'B'), events.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = events.BytesAfter(kWholeWaitBoundMs)},
        {"table write: the table 2 s after an event", WriteWord(1, 0x0005, 300, "C"),
         {{Sm(1, 'D'), {After(2500, event), After(4500, Sm(1, 'D', kDTable))}}, {Sm(1, 'C', cWrite)}}, PROTOCOL_OK,
         {}},
        {"table write: the table 2 s after another request's reply", WriteWord(1, 0x0005, 300, "C"),
         {{Sm(1, 'D'), {After(2500, Sm(1, 'J', Hex("01"))), After(4500, Sm(1, 'D', kDTable))}}, {Sm(1, 'C', cWrite)}},
         PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The J and T tables: positions 0 to 5 are the panel's clock, whatever the write says.
TEST(SmController, ClockTables) {
    // The clock is fixed first because the driver puts the local time into the table it sends, and
    // the expected frames must hold the same time to the second.
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({.year = 2026, .month = 12, .day = 17, .hour = 18, .minute = 30, .second = 5});
    KitPort port;
    port.AddMethod(Read("B", 1));
    DriverUnderTest driver(kPlugin, port, {.optionText = "0"});  // no pause
    ASSERT_TRUE(driver.Bound());
    ScriptedDevice& device = port.Device();
    // The fake time as BCD, one byte each for the year's last two digits, month, day, hour, minute
    // and second.
    const Bytes now = Hex("26 12 17 18 30 05");

    // I at position 3: nothing of the table changes, but it goes out whole with the time.
    device.Expect(Hex(Sm(1, 'J')), std::vector<Bytes>{Hex(Sm(1, 'J', Join({Hex("99 01 01 00 00 00"), Words(192, 7)})))});
    // The 99 01 01 00 00 00 read back is replaced by the current time. The value 500 appears
    // nowhere, because position 3 belongs to the clock. The 192 words return as they were read.
    device.Expect(Hex(Sm(1, 'I', Join({now, Words(192, 7)}))));
    EXPECT_EQ(driver.WriteWord(1, 3, 500, "I"), PROTOCOL_OK);

    // An S block from position 4: its first two values fall on clock positions and are passed over.
    Bytes t = Join({Hex("00 00 00 00 00 00"), Words(390, 0)});
    Bytes sent = Join({now, Words(390, 0)});
    // Position 6 is the first word and sits at byte 6; each later position is two bytes on. From
    // position 4 the block's values fall on 4, 5, 6 and 7, so 3333h goes to bytes 6 and 7 and
    // 4444h to bytes 8 and 9.
    sent[6] = 0x33, sent[7] = 0x33, sent[8] = 0x44, sent[9] = 0x44;
    device.Expect(Hex(Sm(1, 'T')), std::vector<Bytes>{Hex(Sm(1, 'T', t))});
    device.Expect(Hex(Sm(1, 'S', sent)));
    const uint8_t block[] = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};
    EXPECT_EQ(driver.WriteBlock(1, 4, block, sizeof block, 4, "S"), PROTOCOL_OK);
    // An expected frame that was not sent would leave the script unfinished, so this check catches
    // a missing write that the results alone could hide.
    EXPECT_TRUE(device.Done()) << ::testing::PrintToString(device.Leftovers());
}

// Event frames go to the first disabled line of their station whose command names their kind.
TEST(SmController, EventsGoWhereDisabledLinesSay) {
    plat::ScopedFakeClock clock;
    // The D read stores 388 values from cell 1100 and so reaches cell 1487; the areas must be
    // large enough for that.
    KitPort port(-1, PortSizes{.words = 2000, .floats = 2000, .dwords = 2000});
    port.AddMethod(Read("D", 3, 1100));
    // This line comes before the right one and names the same kind, so it would take the event if
    // the driver did not compare stations.
    Method wrongStation = Read("E", 4, 50);
    wrongStation.m.enabled = 0;
    // "Events" counts by its first letter, E, and takes the F frame below; the R line takes the Q
    // frame.
    Method eLine = Read("Events", 3, 100);
    eLine.m.enabled = 0;
    Method pLine = Read("R", 3, 300);
    pLine.m.enabled = 0;
    port.AddMethod(wrongStation);
    port.AddMethod(Read("G", 3, 800));  // enabled: polled, never a target
    port.AddMethod(eLine);
    port.AddMethod(pLine);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());

    // 254 data bytes but 137 values: six BCD, two bytes, 16 words, 12 bytes and 101 words. From
    // cell 100 they end at 236.
    const Bytes e = Join({Hex("26 12 17 18 30 05 07 08"), Words(16, 100), Bytes(12, 9), Words(101, 500)});
    // Six BCD values, 195 words and 195 bytes make 396 values, cells 300 to 695.
    const Bytes p = Join({Hex("26 12 17 18 30 05"), Words(195, 1000), Bytes(195, 3)});
    // Both events arrive in one chunk ahead of the D reply, so the driver has to split them, store
    // each at its own line's buffer, and still go on waiting for the reply it asked for.
    port.Device().Expect(Hex(Sm(3, 'D')), std::vector<Bytes>{Hex(Sm(3, 'F', e) + Sm(3, 'Q', p)), Hex(Sm(3, 'D', kDTable))});
    EXPECT_EQ(driver.Read(0), (std::vector<int32_t>{2, 2, 1}));
    EXPECT_EQ(port.Word(1100), 1);
    EXPECT_EQ(port.Word(1104), 0);
    EXPECT_EQ(port.Word(1487), 383);
    // Cells 50 and 800 stay 0: the first line is of another station, the second is enabled.
    EXPECT_EQ(port.Word(50), 0);
    EXPECT_EQ(port.Word(800), 0);
    EXPECT_EQ(port.Word(100), 26);   // BCD
    EXPECT_EQ(port.Word(106), 7);    // bytes
    EXPECT_EQ(port.Word(108), 100);  // words
    EXPECT_EQ(port.Word(124), 9);
    // The last word of the F event, 500 + 100, proves that the sections before it were counted
    // with the right widths.
    EXPECT_EQ(port.Word(236), 600);  // the 137th value
    EXPECT_EQ(port.Word(305), 5);
    EXPECT_EQ(port.Word(306), 1000);
    EXPECT_EQ(port.Word(500), 1194);
    EXPECT_EQ(port.Word(695), 3);  // the 396th value
    // The cell after the last value is untouched, so the store does not run past the event's end.
    EXPECT_EQ(port.Word(696), 0);
    EXPECT_TRUE(port.Device().Done()) << ::testing::PrintToString(port.Device().Leftovers());

    // A mapped event of the wrong size ends the read with the size text.
    port.Device().Expect(Hex(Sm(3, 'D')), std::vector<Bytes>{Hex(Sm(3, 'G', Bytes(10, 0)))});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Received Size Error. Recv Size = 15, Need Size = 259");
}

// A read that only listens takes a reply to the last request sent as a frame that carries
// nothing: six bytes end it with 1, any other size with the size text.
TEST(SmController, AListeningReadTakesAReplyToTheLastRequest) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Read("X", 1));
    DriverUnderTest driver(kPlugin, port, {.optionText = "0"});
    ASSERT_TRUE(driver.Bound());
    // The write has to come first: it makes station 0 and letter z the last request, which the
    // listening reads below compare with, although their own method names station 1.
    port.Device().Expect(Hex("FC 00 7A 7A FD"));
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "z"), PROTOCOL_OK);
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_PENDING);
    // The first frame is from station 1 and is passed over; the second matches the last request
    // and has the six bytes that end the read.
    port.Device().Feed(Hex(Sm(1, 'z', Hex("05")) + Sm(0, 'z', Hex("05"))));
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_OK);
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_PENDING);
    // One data byte more makes seven bytes. The last request still counts, though a reply to it
    // has already been taken.
    port.Device().Feed(Hex(Sm(0, 'z', Hex("05 06"))));
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Received Size Error. Recv Size = 7, Need Size = 6");
    EXPECT_TRUE(port.Device().Done()) << ::testing::PrintToString(port.Device().Leftovers());
}

TEST(SmController, WritePauseOption) {
    const struct {
        const char* option;
        uint32_t pauseMs;
    } rows[] = {{"", 2000}, {"20000", 2000}, {"0", 0}, {"350", 350}};
    // Each row needs a new driver, since the option is handed over when the driver is made, and a
    // new clock, so that no time carries over.
    for (const auto& row : rows) {
        plat::ScopedFakeClock clock;
        KitPort port;
        DriverUnderTest driver(kPlugin, port, {.optionText = row.option});
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex("FC 00 7A 7A FD"));
        // Taken just before the write, so that time spent loading the driver is not counted. The
        // fake clock moves only by what the write waits: 350 gives 350 ms, while 20000 gives 2000
        // ms.
        const uint32_t before = clock->Tick();
        EXPECT_EQ(driver.WriteWord(1, 0, 0, "z"), PROTOCOL_OK);
        EXPECT_EQ(clock->Tick() - before, row.pauseMs) << row.option;
    }
}

TEST(SmController, TitleAndColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(1, "1").Type("B").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SM Controller");
    EXPECT_EQ(driver.MinorVersion(), 8);
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 5;  // the unit is the average width plus the leading: 7
    RecordingDraw title(metrics);
    driver.DrawTitle(title);
    // This stops the test if there are fewer calls, since index 4 is read next.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(SM Controller)");
    // The caption starts after columns of 12, 20, 17 and 17 units, 66 in all; at 7 pixels a unit
    // that is 462.
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 20 + 17 + 17) * 7);
    // The row in the same columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m, metrics), (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

}  // namespace
