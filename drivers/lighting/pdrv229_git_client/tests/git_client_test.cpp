// G-IT client (pdrv229) through the real plug-in: the keep-alive and read request, the device's
// lamp questions and foreign reports served while a read waits, the check byte, and LAMP writes.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

const char* kPlugin = "pdrv229";

// Builds an expected frame as hex text with its own check sum instead of calling the driver's
// CheckByte, so a mistake there shows up as a mismatch. F(0x60, 5, 0) gives 02^60^05 = 67,
// inverted 98, hence "02 60 00 05 00 98 FF".
std::string F(uint8_t command, uint8_t address, uint8_t value) {
    Bytes b = {0x02, command, 0, address, value};
    uint8_t x = 0;
    for (uint8_t c : b) x ^= c;
    // Inverting with FF has to follow the XOR over all five leading bytes; the closing FF is
    // appended afterwards and is not part of the check.
    b.push_back(static_cast<uint8_t>(x ^ 0xFF));
    b.push_back(0xFF);
    return ToHex(b);
}
// Written out by hand, not built with F: the only non-zero byte before the check is 02, whose
// inverse is FD.
const std::string kKeepAlive = "02 00 00 00 00 FD FF";
// The read most tests share: address 5 goes into the request and is the one awaited in the report,
// and the value lands in cell 20. The station does not appear in the frame.
Method Read5() { return Method().Station(1).Start(5).Buffer(20); }

// The read cases begin with a keep-alive because a new port state starts its count at the full
// 60000 ms. The write cases expect none, since only DriverRead looks at that timer.
TEST(GitClient, Reads) {
    // The second exchange is answered by a question instead of the report, so the driver must send
    // the lamp state before the report for address 5 arrives. The check byte of that state frame
    // is 02^51^03^01 = 51, inverted AE.
    Case question{"a lamp question is answered from WORD 100 + lamp; the read waits on", Read5(),
                  {{kKeepAlive}, {"02 60 00 05 00 98 FF", {F(0x50, 3, 0)}}, {"02 51 00 03 01 AE FF", {F(0x61, 5, 9)}}},
                  PROTOCOL_OK, WordDwordFloat(20, 9)};
    // Lamp 3 is looked up at 100 + 3. The preloaded 7 shows that a non-zero word is sent as 01,
    // not as its own value.
    question.preload = {{DATA_TYPE_WORD, 103, 7, {}}};
    // In the over-long report the check byte still matches over its first six bytes, so the read
    // completes with PROTOCOL_OK; only the length test of 7 keeps the value out of cell 20. For
    // the write cases, address 0x10020 reads as decimal 10020, whose low byte is 36 (10020 - 39 *
    // 256), so the lamp is 24h and its word is 136.
    const Case cases[] = {
        {.name = "keep-alive, then the request; the report stored",
         .call = Read5(),
         .exchanges = {{kKeepAlive}, {"02 60 00 05 00 98 FF", {"02 61 00 05", "C8 51 FF"}}},
         .stores = WordDwordFloat(20, 200),
         .results = {2, 2, 1},
         .lineEnds = "SSR"},
        question,
        {"a lamp that is off answers 00", Read5(),
         {{kKeepAlive}, {F(0x60, 5, 0), {F(0x50, 4, 0)}}, {F(0x51, 4, 0), {F(0x61, 5, 1)}}}, PROTOCOL_OK,
         WordDwordFloat(20, 1)},
        {"other commands are passed over", Read5(), {{kKeepAlive}, {F(0x60, 5, 0), {F(0x33, 5, 4) + " " + F(0x61, 5, 2)}}},
         PROTOCOL_OK, WordDwordFloat(20, 2)},
        {"a stray byte before STX is dropped", Read5(), {{kKeepAlive}, {F(0x60, 5, 0), {"00 " + F(0x61, 5, 2)}}},
         PROTOCOL_OK, WordDwordFloat(20, 2)},
        {"a report longer than 7 bytes ends the read unstored", Read5(),
         {{kKeepAlive}, {F(0x60, 5, 0), {"02 61 00 05 FF 02 64 FF"}}}, PROTOCOL_OK, {}},
        {"check byte", Read5(), {{kKeepAlive}, {F(0x60, 5, 0), {"02 61 00 05 07 00 FF"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Data Error. Need BCC = 9E, Received BCC = 00"},
        {"silence", Read5(), {{kKeepAlive}, {F(0x60, 5, 0)}}, PROTOCOL_TIMEOUT, {}},
        {"silence after a question still ends with the time-out", Read5(),
         {{kKeepAlive}, {F(0x60, 5, 0), {F(0x50, 1, 0)}}, {F(0x51, 1, 0)}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Read5(), {{kKeepAlive}, {F(0x60, 5, 0), {"02 " + Repeat(0, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"LAMP 20: WORD 120 whatever the value", WriteWord(1, 0x20, 0, "lamp"), {{F(0x51, 20, 0)}}, PROTOCOL_OK, {}},
        {.name = "LAMP 10020: the low 8 bits of the whole number, lamp 36",
         .call = WriteWord(1, 0x10020, 0, "LAMP"),
         .exchanges = {{"02 51 00 24 01 89 FF"}},
         .result = PROTOCOL_OK,
         .preload = {{DATA_TYPE_WORD, 136, 1, {}}}},
        {"another command", WriteBit(1, 0x20, 1, "LAM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Error. Command = LAMP"},
        {"an address with a digit A-F", WriteBit(1, 0x1A, 1, "LAMP"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame that is not the awaited report starts the wait again with a full time-out; such frames
// every half time-out end the read within four time-outs.
TEST(GitClient, AFramePassedOverRestartsTheWait) {
    // Address 9 has no read method in these cases, so the report is dropped without a store and
    // only its effect on the wait is seen.
    const std::string other = F(0x61, 9, 4);
    const StrayStream strays = HalfTimeoutStrays(other);
    // The time-out is 3 s. In the first case the report comes 4.5 s after the request, too late
    // for a single wait but only 2 s after the stray frame that restarted it. In the second the
    // strays would restart the wait for ever, so the overall bound must end it, and whatever
    // arrives later stays unread.
    const Case cases[] = {
        {"the report 2 s after one for another address", Read5(),
         {{kKeepAlive}, {F(0x60, 5, 0), {After(2500, other), After(4500, F(0x61, 5, 6))}}}, PROTOCOL_OK,
         WordDwordFloat(20, 6)},
        {.name = "reports for another address every 1.5 s",
         .call = Read5(),
         .exchanges = {{kKeepAlive}, {F(0x60, 5, 0), strays.Chunks()}},
         .result = PROTOCOL_TIMEOUT,
         .unread = strays.BytesAfter(kWholeWaitBoundMs)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A report for another address goes to every enabled method of that address; the keep-alive
// goes out again only after its minute.
TEST(GitClient, ForeignReportsAndKeepAlive) {
    KitPort port;
    port.AddMethod(Read5());
    port.AddMethod(Method().Station(1).Start(9).Buffer(30));
    // Reports carry one address byte, and the methods are matched by their low 8 bits: 0x109 &
    // 0xFF is 9, so this method gets the same value as the one before it.
    port.AddMethod(Method().Station(1).Start(0x109).Buffer(40));
    port.Device().Expect(Hex(kKeepAlive));
    // Both reports answer one request: the first is stored for address 9 and dropped, the second
    // ends the read. Methods 1 and 2 are never read themselves, so cells 30 and 40 can only be
    // filled this way.
    port.Device().Expect(Hex(F(0x60, 5, 0)), {Hex(F(0x61, 9, 4)), Hex(F(0x61, 5, 6))});
    // No keep-alive is expected before this request: the first one restarted the count at 60000 -
    // 60000 = 0.
    port.Device().Expect(Hex(F(0x60, 5, 0)), {Hex(F(0x61, 5, 7))});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(30), 4);
    EXPECT_EQ(port.Word(40), 4);
    EXPECT_EQ(port.Word(20), 6);
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(20), 7);
    EXPECT_TRUE(port.Device().AllRequestsSent());
}

// A keep-alive restarts its minute with what ran past it: after a read 70 s on, the next
// keep-alive is due 50 s later, not a full minute.
TEST(GitClient, KeepAliveKeepsWhatRanPastItsMinute) {
    // The timer takes its first tick when the port state is built, so the fake clock must be in
    // place before the driver is.
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Read5());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Each call uses a different value, so one left in cell 20 by an earlier read cannot pass for
    // a new one; the value also names the failing step.
    const auto readWith = [&](bool keepAlive, uint8_t value) {
        if (keepAlive) port.Device().Expect(Hex(kKeepAlive));
        port.Device().Expect(Hex(F(0x60, 5, 0)), {Hex(F(0x61, 5, value))});
        EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
        EXPECT_EQ(port.Word(20), value);
        EXPECT_TRUE(port.Device().AllRequestsSent()) << static_cast<int>(value);
    };
    readWith(true, 1);  // the first read
    // The count reaches 70000, so a keep-alive goes out and the count starts again at 10000.
    clock->Advance(70000);
    readWith(true, 2);
    // 10000 + 50000 is exactly 60000, which is enough because the driver compares with >=. A count
    // restarted at zero would stand at 50000 here and send nothing.
    clock->Advance(50000);
    readWith(true, 3);
    clock->Advance(1000);
    readWith(false, 4);
}

TEST(GitClient, TitleAndRow) {
    KitPort port;
    port.AddMethod(Method().Station(1, "1").Type("RD").Start(0x12, true).Buffer(20).Size(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "G-IT Clienet");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title, row;  // unit 9
    driver.DrawTitle(title);
    // This must stop the test on failure, since the lines below index the fifth call.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(G-IT Clienet)");
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 15 + 12 + 12) * 9);
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // The start address is shown in hexadecimal with an h, the buffer address in decimal.
    const char* const cells[] = {"1", "RD", " 12h", " 20", "  1"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (12 + 15 + 12 + 12 + 50) * 9);
    // Compares each cell with its own caption, so a shift in one of the first four columns is
    // caught as well.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

}  // namespace
