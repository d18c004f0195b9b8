// MELSEC computer link (pdrv200) through the real plug-in: word reads with their checks and the
// answer, bit and word writes, and the saved words sent by "GO".
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv200";

// Adds the characters and keeps the low 8 bits as two upper-case digits: "00FF" is 30+30+46+46
// hexadecimal, which gives "EC". The extra argument takes in a byte that the sum covers but the
// text does not hold; with the ETX of a read reply, 3, the same text gives "EF".
std::string SumDigits(const std::string& chars, unsigned extra = 0) {
    unsigned sum = extra;
    for (unsigned char c : chars) sum += c;
    char t[4];
    std::snprintf(t, sizeof t, "%02X", sum & 0xFF);
    return t;
}
// A request: ENQ, the characters, their sum.
std::string Enq(const std::string& chars) { return "05 '" + chars + SumDigits(chars) + "'"; }
// A read reply: STX, the characters, ETX, the sum of both.
std::string Stx(const std::string& chars) { return "02 '" + chars + "' 03 '" + SumDigits(chars, 3) + "'"; }
// Station 0 and PC number "FF", with no sum behind them. The same bytes serve in both directions:
// the driver sends them after a good read, and the controller answers a good write with them.
// Cases at another station spell out their own.
const std::string kAck = "06 '00FF'";

// Each case gives the read method, the exchanges expected on the line, the result, the words
// stored and, for a refusal, the error text. The good reads end with an exchange that has an ACK
// and no reply; the rejected replies have none, because the driver stays silent after them.
TEST(MelsecLink, WordReads) {
    // Station "00", PC number "FF", command "WR", message wait "0", device "D0100" and two words
    // "02". D is numbered in decimal here, so start 100 is sent as the digits 0100.
    const std::string d100 = Enq("00FFWR0D010002");
    // The device field changes with the keyword: X start 2 becomes "X0020", TN start 10 becomes
    // "TN00A". A reply takes 8 + 4 characters a word, so 254 words need 1024 and 255 would need
    // 1028, more than the receive area holds. Results 2, 2, 2, 1 show the read still pending for
    // three calls before the last piece completes it.
    const Case cases[] = {
        {"D 100 x 2: 16 characters answered, then ACK", Method().Type("D").Start(100).Size(2).Buffer(4),
         {{d100, {Stx("00FF1234ABCD")}}, {kAck}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 4, {0x1234, 0xABCD})},
        {"X 2: sixteen-point units and a 0", Method().Type("X").Start(2), {{Enq("00FFWR0X002001"), {Stx("00FF0007")}}, {kAck}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"W 1", Method().Type("W").Start(1), {{Enq("00FFWR0W001001"), {Stx("00FF0007")}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"TN 10 at station 1Fh", Method().Station(0x1F).Type("TN").Start(10),
         {{Enq("1FFFWR0TN00A01"), {Stx("1FFF0007")}}, {"06 '1FFF'"}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {.name = "a reply in pieces",
         .call = Method().Type("R").Start(5),
         .exchanges = {{Enq("00FFWR0R000501"), {"02 '00FF'", "'002A' 03", "'" + SumDigits("00FF002A", 3) + "'"}},
                       {kAck}},
         .stores = Values(DATA_TYPE_WORD, 0, {42}),
         .results = {2, 2, 2, 1}},
        {"a wrong sum: refused, no answer", Method().Type("D").Start(100).Size(2),
         {{d100, {"02 '00FF1234ABCD' 03 '00'"}}}, PROTOCOL_CODE_BAD, {}},
        {"another station echoed", Method().Type("D").Start(100).Size(2), {{d100, {Stx("01FF1234ABCD")}}},
         PROTOCOL_CODE_BAD, {}},
        {"no STX", Method().Type("D").Start(100).Size(2), {{d100, {"05 '00FF1234ABCD' 03 '" + SumDigits("00FF1234ABCD", 3) + "'"}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", Method().Type("D").Start(100).Size(2), {{d100}}, PROTOCOL_TIMEOUT, {}},
        {"255 words cannot be received: refused unsent", Method().Type("D").Size(255), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 255, Limit = 254"},
        {"a D number past four digits", Method().Type("D").Start(10000), {}, PROTOCOL_BAD_ADDRESS, {},
         "Device Number Range Error. Device Number = 10000, Need 0 ~ 9999"},
        {"an X number past three digits", Method().Type("X").Start(0x1000), {}, PROTOCOL_BAD_ADDRESS, {},
         "Device Number Range Error. Device Number = 4096, Need 0 ~ 4095"},
        {"a station past two digits", Method().Station(256).Type("D"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MelsecLink, KeywordsMustBeListedExactly) {
    plat::ScopedFakeClock clock;
    KitPort port(7);
    // Takes method index 0, so that the two bad methods get indexes 1 and 2, the numbers their
    // error texts must show. The port number 7 shows up there as "Scan.7".
    port.AddMethod(Method().Type("D"));
    const int mw = port.AddMethod(Method().Type("MW"));
    // The trailing blank is the point: the type is compared as it stands, without trimming, so "D
    // " is not D.
    const int d = port.AddMethod(Method().Type("D "));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.ReadStep(mw), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Scan.7의 READ 1번에 설정된 type [MW]는 MelSec Plc에 없는 디바이스입니다.");
    EXPECT_EQ(driver.ReadStep(d), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Scan.7의 READ 2번에 설정된 type [D ]는 MelSec Plc에 없는 디바이스입니다.");
    // Lower case is refused for a device keyword, unlike for CLEAR and GO.
    EXPECT_EQ(driver.WriteBit(0, 0, 1, "d"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "DO.TAG 에 설정된 extra1 [d]은 MelSec Plc에 없는 디바이스입니다.");
    EXPECT_EQ(driver.WriteWord(0, 0, 1, "DW"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "AO.TAG 에 설정된 extra1 [DW]은 MelSec Plc에 없는 디바이스입니다.");
    // The keyword is checked before a frame is built, so none of the four refusals may put a byte
    // on the line.
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(MelsecLink, BitAndWordWrites) {
    // A write address holds the typed digits as a hexadecimal number, so D typed 100 arrives as
    // 0x100 and goes out as "D0100". After it come the count "01" and the data: 300 is "012C", -1
    // wraps to "FFFF", and a bit is one digit. The NAK case fails on the first byte although its
    // station matches; the ACK of station 01 fails on the echo. Two-letter devices stop at 0xFFF
    // because their field has three digits.
    const Case cases[] = {
        {"bit on to M typed 15", WriteBit(0, 0x15, 1, "M"), {{Enq("00FFBW0M0015011"), {kAck}}}, PROTOCOL_OK, {}},
        {"bit off to X typed 1F", WriteBit(2, 0x1F, 0, "X"), {{Enq("02FFBW0X001F010"), {"06 '02FF'"}}}, PROTOCOL_OK, {}},
        {"300 to D typed 100", WriteWord(0, 0x100, 300, "D"), {{Enq("00FFWW0D010001012C"), {kAck}}}, PROTOCOL_OK, {}},
        {"-1 to TN typed 10A", WriteWord(0, 0x10A, -1, "TN"), {{Enq("00FFWW0TN10A01FFFF"), {kAck}}}, PROTOCOL_OK, {}},
        // No finite number, no low 16 bits: refused unsent, and not saved for GO either.
        {"NaN to D is refused unsent", WriteWord(0, 0x100, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity is not saved", WriteWord(0, 0x109, HUGE_VAL, "D", 999), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"a NAK", WriteWord(0, 0x100, 300, "D"), {{Enq("00FFWW0D010001012C"), {"15 '00FF'"}}}, PROTOCOL_CODE_BAD, {}},
        {"an ACK of another station", WriteBit(0, 0x15, 1, "M"), {{Enq("00FFBW0M0015011"), {"06 '01FF'"}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", WriteBit(0, 0x15, 1, "M"), {{Enq("00FFBW0M0015011")}}, PROTOCOL_TIMEOUT, {}},
        {"a write address past four digits", WriteWord(0, 0x10000, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Device Number Range Error. Device Number = 65536, Need 0 ~ 65535"},
        {"a two-letter device past three digits", WriteBit(0, 0x1000, 1, "TS"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Device Number Range Error. Device Number = 4096, Need 0 ~ 4095"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MelsecLink, SavedWordsGoOutAsOneFrame) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // GO takes station and address from the saved run, so the zeros passed with it do not matter.
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "GO"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Word Write Error. Saved Data Not Exist");

    // The first save of a run answers OK; the later ones answer consumed.
    EXPECT_EQ(driver.WriteWord(0, 0x109, 1, "D", 999), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0x110, 2, "D", 999), PROTOCOL_WRITE_CONSUMED);  // typed 110 follows 109
    // The fraction is dropped: 3.9 is saved as 3, the last word "0003" of the frame below.
    EXPECT_EQ(driver.WriteWord(0, 0x111, 3.9, "D", 999), PROTOCOL_WRITE_CONSUMED);
    // The last saved address is 0x111, so 0x112 is due. The text prints both as plain decimal
    // numbers, 274 and 275, not as the typed digits.
    EXPECT_EQ(driver.WriteWord(0, 0x113, 4, "D", 999), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Word Write Address Error. Saved Address = 274, Current Address = 275");
    // Station is compared before keyword, and keyword before address. A refused save leaves the
    // run as it was, so three words are still there for GO.
    EXPECT_EQ(driver.WriteWord(1, 0x112, 4, "D", 999), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Word Write Station Error. Saved Station = 0, Current Station = 1");
    EXPECT_EQ(driver.WriteWord(0, 0x112, 4, "W", 999), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Word Write Type Error. Saved Memory Type = D, Current Memory Type = W");
    EXPECT_TRUE(port.Device().Writes().empty());

    // A failed "GO" keeps the words for another.
    const Bytes go = Hex(Enq("00FFWW0D010903000100020003"));
    // The same frame is expected twice: the NAK must leave count, start and words untouched so
    // that the second GO can repeat it.
    port.Device().Expect(go, {Hex("15 '00FF'")});
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "GO"), PROTOCOL_CODE_BAD);
    port.Device().Expect(go, {Hex(kAck)});
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "GO"), PROTOCOL_OK);
    // The ACK emptied the run, so a further GO has nothing to send.
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "GO"), PROTOCOL_DRIVER_ERROR);

    // "CLEAR" forgets them unsent; 64 words at most.
    EXPECT_EQ(driver.WriteWord(0, 5, 1, "W", 999), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "CLEAR"), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "GO"), PROTOCOL_DRIVER_ERROR);
    // W counts in hexadecimal, so 0 to 63 follow each other by plain addition. The first save
    // answers OK and the rest consumed, hence the test for "not an error" instead of one fixed
    // result.
    for (int i = 0; i < 64; ++i) ASSERT_NE(driver.WriteWord(0, i, i, "W", 999), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.WriteWord(0, 64, 1, "W", 999), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Word Write Count Error. Current Saved Data Count = 64");
    // CLEAR ignores its address, even one outside the field. It has to come before the next save:
    // with 64 words held, the count error would be reported ahead of the address check.
    EXPECT_EQ(driver.WriteWord(0, 0x10000, 1, "CLEAR"), PROTOCOL_WRITE_CONSUMED);
    // The address is checked at the first save of a run, not at GO: 0x10000 is 65536, one past the
    // limit.
    EXPECT_EQ(driver.WriteWord(0, 0x10000, 1, "D", 999), PROTOCOL_BAD_ADDRESS);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

// CLEAR and GO are taken in any letter case: a lower-case clear forgets the saved words unsent,
// so a later GO finds none, and go sends them.
TEST(MelsecLink, BufferCommandsInAnyLetterCase) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(0, 0x109, 1, "D", 999), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "clear"), PROTOCOL_WRITE_CONSUMED);
    // The refused GO is what proves that the lower-case command dropped the word.
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "GO"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Word Write Error. Saved Data Not Exist");
    EXPECT_EQ(driver.WriteWord(0, 5, 1, "W", 999), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "Clear"), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "go"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Word Write Error. Saved Data Not Exist");
    EXPECT_TRUE(port.Device().Writes().empty());

    EXPECT_EQ(driver.WriteWord(0, 0x109, 1, "D", 999), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0x110, 2, "D", 999), PROTOCOL_WRITE_CONSUMED);
    // The count is "02" and the start 0109, so nothing from the runs cleared above has leaked into
    // this frame.
    port.Device().Expect(Hex(Enq("00FFWW0D01090200010002")), {Hex(kAck)});
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "go"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "Go"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Word Write Error. Saved Data Not Exist");
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

TEST(MelsecLink, IsTheOldGenerationAndDrawsItsRows) {
    KitPort port;
    // Start 0x1F is drawn as " 31", since this driver lists its start addresses in decimal.
    int m = port.AddMethod(Method().Station(7).Type("D").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Melsec");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 10, 20);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 10, 20);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  7", "D", " 31", " 10", "  2"};
    // Column offsets in character units, the same five as in the driver's row layout. With unit 9
    // and origin 10, the type column at 8 is drawn at x = 10 + 9 * 8 = 82.
    const int xs[] = {2, 8, 15, 23, 30};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, 10 + 9 * xs[i]);
    }
}

}  // namespace
