// MELSEC 1E (pdrv145) through the real plug-in: reads in word and bit units, the reply checks in
// their order, single writes, the bit-in-word read-modify-write and the multi-word write buffer.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/frame_text.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plca_test::Le16;

const char* kPlugin = "pdrv145";

// Subheader, PC number 1, monitoring timer, head device number, device code, then the rest.
std::string Request(const std::string& subheader, size_t number, const std::string& code, const std::string& rest) {
    return subheader + " 01 0A 00 " + Le16(number) + " 00 00 " + code + " " + rest;
}
const std::string kD = "20 44";
const std::string kM = "20 4D";

TEST(Melsec1e, ReadsWordsAndBits) {
    const Case cases[] = {
        {"D 100 x 10 at station 255: 22 bytes expected", Method().Station(255).Type("D").Start(100).Size(10).Buffer(5),
         {{"01 FF 0A 00 64 00 00 00 20 44 0A 00",
           {"81 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 FF FF"}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535})},
        {.name = "X 2: words from point 32",
         .call = Method().Station(1).Type("X").Start(2),
         .exchanges = {{Request("01", 32, "20 58", "01 00"), {"81 00 34 12"}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {0x1234}),
         .lineEnds = "SR"},
        {"MW 1: the suffix reads M in words, a blank in the code", Method().Station(1).Type("MW").Start(1),
         {{Request("01", 16, kM, "01 00"), {"81 00 01 80"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x8001})},
        {"MB 0: the suffix reads M in bits, a blank in the code", Method().Station(1).Type("MB"),
         {{Request("00", 0, kM, "0A 00"), {"80 00 10 00 00 00 00"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"DB 0: a word-unit read sends a second B as it stands", Method().Station(1).Type("DB"),
         {{Request("01", 0, "42 44", "01 00"), {"81 00 07 00"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"TN: a two-letter word device, the second letter first", Method().Station(1).Type("TN").Start(5),
         {{Request("01", 5, "4E 54", "01 00"), {"81 00 07 00"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"M 0 x 3: thirty points, ten per cell", Method().Station(1).Type("M").Size(3).Buffer(2),
         {{Request("00", 0, kM, "1E 00"), {"80 00 10 00 00 00 00 01 00 00 00 00 11 11 11 11 11"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 2, {1, 2, 1023})},
        {"TS 7: bit units", Method().Station(1).Type("TS").Start(7),
         {{Request("00", 7, "53 54", "0A 00"), {"80 00 00 00 00 00 01"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {512})},
        {"the station's low byte is the PC number", Method().Station(0x102).Type("R"),
         {{"01 02 0A 00 00 00 00 00 20 52 01 00", {"81 00 09 00"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"256 words: the point byte 00h counts 256", Method().Station(1).Type("D").Size(256).Buffer(0),
         {{Request("01", 0, kD, "00 00"), {"81 00 " + Repeat(0, 511) + " 07"}}}, PROTOCOL_OK,
         [] {
             auto v = SameValues(DATA_TYPE_WORD, 0, 255, 0);
             v.push_back({DATA_TYPE_WORD, 255, 0x0700});
             return v;
         }()},
        {.name = "one byte per scan step",
         .call = Method().Station(1).Type("D"),
         .exchanges = {{Request("01", 0, kD, "01 00"), {"81", "00", "2A", "00"}}},
         .stores = Values(DATA_TYPE_WORD, 0, {42}),
         .results = {2, 2, 2, 2, 1},
         .noErrorText = true},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Melsec1e, ReadChecksAndRefusals) {
    const std::string d10 = Request("01", 0, kD, "0A 00");
    const Case cases[] = {
        {"T names no device: refused unsent", Method().Station(1).Type("T"), {}, PROTOCOL_DRIVER_ERROR, {},
         "T is not MelSec PLC DEVICE."},
        {"keywords are compared with letter case", Method().Station(1).Type("d"), {}, PROTOCOL_DRIVER_ERROR, {},
         "d is not MelSec PLC DEVICE."},
        {"an end code 50h fails as soon as it is in", Method().Station(1).Type("D").Size(10), {{d10, {"81 50"}}},
         PROTOCOL_DRIVER_ERROR, {}, "End Code Error. Code - 50h"},
        {"an abnormal end of three bytes never reaches the ten words and times out",
         Method().Station(1).Type("D").Size(10), {{d10, {"81 5B 10"}}}, PROTOCOL_TIMEOUT, {}},
        {"an abnormal end at the expected length names its code", Method().Station(1).Type("D"),
         {{Request("01", 0, kD, "01 00"), {"81 5B 10 00"}}}, PROTOCOL_DRIVER_ERROR, {}, "End Code Error. Code - 10h"},
        {"one byte more than asked", Method().Station(1).Type("D"), {{Request("01", 0, kD, "01 00"), {"81 00 01 00 00"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Data Length Too Long."},
        {"a response subheader below 80h", Method().Station(1).Type("D"),
         {{Request("01", 0, kD, "01 00"), {"01 00 01 00"}}}, PROTOCOL_CODE_BAD, {}},
        {"silence", Method().Station(1).Type("D"), {{Request("01", 0, kD, "01 00")}}, PROTOCOL_TIMEOUT, {}},
        {"a head device number past 16 bits", Method().Station(1).Type("X").Start(0x1000), {}, PROTOCOL_BAD_ADDRESS, {},
         "Device Number Range Error. Device Number = 65536, Need 0 ~ 65535"},
        {"more words than the point byte counts", Method().Station(1).Type("D").Size(257), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Read Size = 257, Limit = 256"},
        {"bit cells whose reply cannot fit the receive area", Method().Station(1).Type("M").Size(205), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 205, Limit = 204"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Melsec1e, SingleWrites) {
    const std::string readD100 = Request("01", 100, kD, "01 00");
    const Case cases[] = {
        {"10 to TN typed 5", WriteWord(1, 5, 10, "TN"), {{Request("03", 5, "4E 54", "01 00 0A 00"), {"83 00"}}},
         PROTOCOL_OK, {}},
        {"a reply to another command", WriteWord(1, 5, 10, "TN"),
         {{Request("03", 5, "4E 54", "01 00 0A 00"), {"81 00"}}}, PROTOCOL_CODE_BAD, {}},
        {"to X typed 1A: 16 points from 1A0h", WriteWord(1, 0x1A, 5, "X"),
         {{Request("03", 0x1A0, "20 58", "01 00 05 00"), {"83 00"}}}, PROTOCOL_OK, {}},
        {"to W typed 1A: hexadecimal as it stands", WriteWord(1, 0x1A, 5, "W"),
         {{Request("03", 0x1A, "20 57", "01 00 05 00"), {"83 00"}}}, PROTOCOL_OK, {}},
        {"to MW: M from 16 x 2, the second character sent as it stands", WriteWord(1, 2, 7, "MW"),
         {{Request("03", 32, "57 4D", "01 00 07 00"), {"83 00"}}}, PROTOCOL_OK, {}},
        {"bit to MB: the second character sent as it stands", WriteBit(1, 0x20, 1, "MB"),
         {{Request("02", 20, "42 4D", "01 00 10"), {"82 00"}}}, PROTOCOL_OK, {}},
        {"2.6 truncated", WriteWord(1, 0, 2.6, "D"), {{Request("03", 0, kD, "01 00 02 00"), {"83 00"}}}, PROTOCOL_OK,
         {}},
        {"-1", WriteWord(1, 0, -1, "D"), {{Request("03", 0, kD, "01 00 FF FF"), {"83 00"}}}, PROTOCOL_OK, {}},
        // No finite number, no integer for the word, nor a word to save for later.
        {"NaN to D is refused unsent", WriteWord(1, 0, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity is not saved", WriteWord(1, 0x100, HUGE_VAL, "D", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"bit on to M typed 20", WriteBit(1, 0x20, 1, "M"), {{Request("02", 20, kM, "01 00 10"), {"82 00"}}},
         PROTOCOL_OK, {}},
        {"bit off to Y typed 1F", WriteBit(1, 0x1F, 0, "Y"), {{Request("02", 0x1F, "20 59", "01 00 00"), {"82 00"}}},
         PROTOCOL_OK, {}},
        // The read-back ends its lines in the code view, the write marks none.
        {.name = "bit 3 of D100: read, set, write back",
         .call = WriteBit(1, 0x1003, 1, "D"),
         .exchanges = {{readD100, {"81 00 01 00"}}, {Request("03", 100, kD, "01 00 09 00"), {"83 00"}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SR"},
        {"bit 0 of D100 cleared, the others kept", WriteBit(1, 0x1000, 0, "D"),
         {{readD100, {"81 00 FF FF"}}, {Request("03", 100, kD, "01 00 FE FF"), {"83 00"}}}, PROTOCOL_OK, {}},
        {"an abnormal read-back writes nothing", WriteBit(1, 0x1003, 1, "D"), {{readD100, {"81 5B 51 00"}}},
         PROTOCOL_DRIVER_ERROR, {}, "End Code Error. Code - 51h"},
        {"a silent read-back writes nothing", WriteBit(1, 0x1003, 1, "D"), {{readD100}}, PROTOCOL_TIMEOUT, {}},
        {"a write's end code", WriteWord(1, 0, 1, "D"), {{Request("03", 0, kD, "01 00 01 00"), {"83 51"}}},
         PROTOCOL_DRIVER_ERROR, {}, "End Code Error. Code - 51h"},
        {"a write reply one byte long", WriteWord(1, 0, 1, "D"), {{Request("03", 0, kD, "01 00 01 00"), {"83 00 00"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Data Length Too Long."},
        {"silence", WriteBit(1, 0, 1, "M"), {{Request("02", 0, kM, "01 00 10")}}, PROTOCOL_TIMEOUT, {}},
        {"a decimal device's address with a letter", WriteWord(1, 0x1A, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"the same for a bit in a word", WriteBit(1, 0x10A5, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 10A5 is not a decimal device number."},
        {"D typed 10005: the whole address is read", WriteWord(1, 0x10005, 1, "D"),
         {{Request("03", 10005, kD, "01 00 01 00"), {"83 00"}}}, PROTOCOL_OK, {}},
        {"bit 3 of D10005", WriteBit(1, 0x100053, 1, "D"),
         {{Request("01", 10005, kD, "01 00"), {"81 00 00 00"}}, {Request("03", 10005, kD, "01 00 08 00"), {"83 00"}}},
         PROTOCOL_OK, {}},
        {"D typed 70000 is refused, not cut to D4464", WriteWord(1, 0x70000, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Device Number Range Error. Device Number = 70000, Need 0 ~ 65535"},
        {"deleting the saved values reads no address", WriteWord(1, 0x1A, 0, "D", 4), {}, PROTOCOL_WRITE_CONSUMED, {}},
        {"16 points past 16 bits", WriteWord(1, 0x4096, 1, "M"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Device Number Range Error. Device Number = 65536, Need 0 ~ 65535"},
        {"no device", WriteBit(1, 0, 1, "K"), {}, PROTOCOL_DRIVER_ERROR, {}, "K is not MelSec PLC DEVICE."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Melsec1e, WriteBufferSavesThenSendsOneBatchOrRandomWrite) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    auto saveThree = [&] {
        EXPECT_EQ(driver.WriteWord(1, 0x100, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
        EXPECT_EQ(driver.WriteWord(1, 0x105, 2, "D", 1), PROTOCOL_WRITE_CONSUMED);
        EXPECT_EQ(driver.WriteWord(1, 0x3, 300.7, "MW", 1), PROTOCOL_WRITE_CONSUMED);  // M48 on: 16 points
    };
    saveThree();
    EXPECT_TRUE(port.Device().Writes().empty());

    // Batch: the saved values from this write's device, D200 to D202.
    port.Device().Expect(Hex(Request("03", 200, kD, "03 00 01 00 02 00 2C 01")), {Hex("83 00")});
    EXPECT_EQ(driver.WriteWord(1, 0x200, 0, "D", 2), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0x200, 0, "D", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Write Word Saved Data is Empty.");

    // Random: each value to its own device; a failed send keeps the entries for another try.
    saveThree();
    const Bytes random = Hex("05 01 0A 00 03 00 64 00 00 00 20 44 01 00 69 00 00 00 20 44 02 00 30 00 00 00 57 4D 2C 01");
    port.Device().Expect(random, {Hex("85 4F")});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 3), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "End Code Error. Code - 4Fh");
    port.Device().Expect(random, {Hex("85 00")});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 3), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 3), PROTOCOL_DRIVER_ERROR);

    // A bit changed inside a word may be saved too.
    port.Device().Expect(Hex(Request("01", 10, kD, "01 00")), {Hex("81 00 00 00")});
    EXPECT_EQ(driver.WriteBit(1, 0x102, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
    port.Device().Expect(Hex("05 01 0A 00 01 00 0A 00 00 00 20 44 04 00"), {Hex("85 00")});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 3), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

TEST(Melsec1e, WriteBufferLimitsAndCommands) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    for (int i = 0; i < 41; ++i) ASSERT_EQ(driver.WriteWord(1, 0, i, "D", 1), PROTOCOL_WRITE_CONSUMED);
    // A random write carries 40 entries: the 41st would be lost, so the write is refused unsent.
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 3), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(),
              "Multi Write Word Saved Data Count Error. Saved Data Count = 41, One Write Carries <= 40");
    EXPECT_TRUE(port.Device().Writes().empty());

    for (int i = 41; i < 256; ++i) ASSERT_EQ(driver.WriteWord(1, 0, i, "D", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Write Word Data Count Overflow. Multi Data Count >= 256");
    std::string values;
    for (int i = 0; i < 256; ++i) values += " " + Le16(i);
    port.Device().Expect(Hex(Request("03", 0, kD, "00 01" + values)), {Hex("83 00")});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 2), PROTOCOL_OK);

    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 4), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Write Word Saved Data is Empty.");
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 5), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(),
              "Multi Write Word Data Parameter(Extra2 Value) Input Error. \nData Save = 1, Saved Data Batch Write = 2, "
              "Saved Data Random Write = 3, Delete All Save Data = 4");
    EXPECT_TRUE(port.Device().Faults().empty());
}

// A read and the read-back before a bit write end their sent line, and their received line once
// the reply is whole and nothing follows it; a reply cut short by its end code or followed by a
// further byte ends no received line. Writes mark no line end at all.
TEST(Melsec1e, CodeViewLines) {
    const std::string d1 = Request("01", 0, kD, "01 00");
    const Case cases[] = {
        {.name = "an abnormal end at the expected length", .call = Method().Station(1).Type("D"),
         .exchanges = {{d1, {"81 5B 10 00"}}}, .result = PROTOCOL_DRIVER_ERROR, .lineEnds = "SR"},
        {.name = "an end code failing the reply early", .call = Method().Station(1).Type("D").Size(10),
         .exchanges = {{Request("01", 0, kD, "0A 00"), {"81 50"}}}, .result = PROTOCOL_DRIVER_ERROR,
         .lineEnds = "S"},
        {.name = "a byte after the reply", .call = Method().Station(1).Type("D"),
         .exchanges = {{d1, {"81 00 01 00 00"}}}, .result = PROTOCOL_DRIVER_ERROR, .lineEnds = "S"},
        {.name = "the read-back's end code failing it early", .call = WriteBit(1, 0x1003, 1, "D"),
         .exchanges = {{Request("01", 100, kD, "01 00"), {"81 50"}}}, .result = PROTOCOL_DRIVER_ERROR,
         .lineEnds = "S"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);

    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Request("03", 5, "4E 54", "01 00 0A 00")), {Hex("83 00")});
    EXPECT_EQ(driver.WriteWord(1, 5, 10, "TN"), PROTOCOL_OK);
    port.Device().Expect(Hex(Request("02", 20, kM, "01 00 10")), {Hex("82 00")});
    EXPECT_EQ(driver.WriteBit(1, 0x20, 1, "M"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
    port.Device().Expect(Hex(Request("03", 0, kD, "01 00 01 00")), {Hex("83 00")});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 2), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
    port.Device().Expect(Hex("05 01 0A 00 01 00 00 00 00 00 20 44 01 00"), {Hex("85 00")});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 3), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    for (const CodeEvent& e : port.Code()) {
        EXPECT_NE(e.kind, CodeEvent::SentLineEnd);
        EXPECT_NE(e.kind, CodeEvent::RecvLineEnd);
    }
}

TEST(Melsec1e, IsTheOldGenerationAndDrawsItsRows) {
    KitPort port;
    int m = port.AddMethod(Method().Station(7).Type("D").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MELSEC ENET");
    EXPECT_EQ(driver.MinorVersion(), 7);

    RecordingDraw title;  // unit (16 + 2) / 2 = 9
    driver.DrawTitle(title, 10, 20);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "     ID,  Read DataType,  Read Address,  Buf Address,  Read Size (MELSEC TCP/IP, UDP/IP)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 10, 20);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  7", "D", " 1Fh", " 10", "  2"};
    const int xs[] = {2, 9, 23, 34, 47};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, 10 + 9 * xs[i]);
    }
}

}  // namespace
