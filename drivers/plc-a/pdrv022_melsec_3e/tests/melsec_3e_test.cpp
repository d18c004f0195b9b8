// MELSEC 3E (pdrv022) through the real plug-in: reads in word and bit units, single writes, the
// bit-in-word read-modify-write and the multi-word write buffer.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/frame_text.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plca_test::Le16;

const char* kPlugin = "pdrv022";

// A request to network 1 with the default PC, module I/O and module station numbers: the header,
// its data length (the monitoring timer and the body) and the body.
std::string Request(const std::string& body, const std::string& head = "01 FF FF 03 00") {
    return "50 00 " + head + " " + Le16(Hex(body).size() + 2) + " 10 00 " + body;
}
// The reply: the echo, the data length (end code and data), the end code and the data.
std::string Reply(const std::string& data = "", uint16_t endCode = 0, const std::string& echo = "01 FF FF 03 00") {
    return "D0 00 " + echo + " " + Le16(Hex(data).size() + 2) + " " + Le16(endCode) + " " + data;
}

TEST(Melsec3e, ReadsWordsBitsAndPairs) {
    const std::string d100 = Request("01 04 00 00 64 00 00 A8 0A 00");
    const Case cases[] = {
        {"D 100 x 10: words, expecting 31 bytes", Method().Station(1).Type("D").Start(100).Size(10).Buffer(5),
         {{d100, {Reply("01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 FF FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535})},
        {"X is read in words from start x 16", Method().Station(1).Type("X").Start(2),
         {{Request("01 04 00 00 20 00 00 9C 01 00"), {Reply("34 12")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x1234})},
        {"MW: the word suffix reads M in words", Method().Station(1).Type("mw").Start(1),
         {{Request("01 04 00 00 10 00 00 90 01 00"), {Reply("01 80")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x8001})},
        {"DX: a word device, start used as given", Method().Station(1).Type("DX").Start(5),
         {{Request("01 04 00 00 05 00 00 A2 01 00"), {Reply("07 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"M in bits: ten points per cell, high half first", Method().Station(1).Type("M").Size(3).Buffer(2),
         {{Request("01 04 01 00 00 00 00 90 1E 00"), {Reply("10 00 00 00 00 01 00 00 00 00 11 11 11 11 11")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 2, {1, 2, 1023})},
        {"SM, TS and S are bit devices", Method().Station(1).Type("TS").Start(7),
         {{Request("01 04 01 00 07 00 00 C1 0A 00"), {Reply("00 00 00 00 01")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {512})},
        {"DF2: two points per float, low word first", Method().Station(1).Type("DF2").Size(2).Data(DATA_TYPE_FLOAT),
         {{Request("01 04 00 00 00 00 00 A8 04 00"), {Reply("00 00 80 3F 00 00 20 C1")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.0, -10.0})},
        {"DD2: the same bits as a double word", Method().Station(1).Type("DD2").Data(DATA_TYPE_DWORD),
         {{Request("01 04 00 00 00 00 00 A8 02 00"), {Reply("00 00 80 3F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {1065353216})},
        // The device table and the numbering, word-device and pair rules read a keyword in any case.
        {"x: X read in words from start x 16", Method().Station(1).Type("x").Start(2),
         {{Request("01 04 00 00 20 00 00 9C 01 00"), {Reply("34 12")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x1234})},
        {"zr: a word device, start used as given", Method().Station(1).Type("zr").Start(0x10),
         {{Request("01 04 00 00 10 00 00 B0 01 00"), {Reply("07 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"df2: two points per float", Method().Station(1).Type("df2").Data(DATA_TYPE_FLOAT),
         {{Request("01 04 00 00 00 00 00 A8 02 00"), {Reply("00 00 80 3F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.0})},
        {"Dd2: a double word over two points", Method().Station(1).Type("Dd2").Data(DATA_TYPE_DWORD),
         {{Request("01 04 00 00 00 00 00 A8 02 00"), {Reply("70 11 01 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {70000})},
        {"the station's low byte is the network number", Method().Station(0x102).Type("R").Start(0x10203),
         {{Request("01 04 00 00 03 02 01 AF 01 00", "02 FF FF 03 00"), {Reply("00 00", 0, "02 FF FF 03 00")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0})},
        {"options: PC number only", Method().Station(1).Type("D").Start(100).Size(10),
         {{Request("01 04 00 00 64 00 00 A8 0A 00", "01 01 FF 03 00"),
           {Reply(Repeat(0, 20), 0, "01 01 FF 03 00")}}},
         PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 10, 0), "", "1"},
        {"options: PC number, module I/O and station", Method().Station(1).Type("D"),
         {{Request("01 04 00 00 00 00 00 A8 01 00", "01 02 00 02 03"), {Reply("09 00", 0, "01 02 00 02 03")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9}), "", "2,512,3"},
        {"defaults written out, rounding on", Method().Station(1).Type("D"),
         {{Request("01 04 00 00 00 00 00 A8 01 00"), {Reply("09 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9}),
         "", "255,1023,0,1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Melsec3e, ReadChecksAndRefusals) {
    const std::string d1 = Request("01 04 00 00 00 00 00 A8 01 00");
    const Case cases[] = {
        {"T names no device: refused unsent", Method().Station(1).Type("T"), {}, PROTOCOL_DRIVER_ERROR, {},
         "T is not MelSec PLC DEVICE."},
        {"nor does K", Method().Station(1).Type("K10"), {}, PROTOCOL_DRIVER_ERROR, {}, "K10 is not MelSec PLC DEVICE."},
        {"a length field 2 more", Method().Station(1).Type("D"), {{d1, {Reply("01 00 02 00")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Data Size Mismatched."},
        {"a length field 2 less", Method().Station(1).Type("D"), {{d1, {Reply()}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Data Size Mismatched."},
        {"an error reply carries no data", Method().Station(1).Type("D"),
         {{d1, {Reply("01 FF FF 03 00 01 04 00 00", 0xC059)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read Data Size Mismatched."},
        {"end code 0055h", Method().Station(1).Type("D"), {{d1, {Reply("00 00", 0x0055)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Communication Error. Code - 0055h"},
        {"end code 0100h", Method().Station(1).Type("D"), {{d1, {Reply("00 00", 0x0100)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Communication Error. Code - 0100h"},
        {"another PC number in the echo", Method().Station(1).Type("D"), {{d1, {Reply("00 00", 0, "01 05 FF 03 00")}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", Method().Station(1).Type("D"), {{d1}}, PROTOCOL_TIMEOUT, {}},
        {"a length past the receive area", Method().Station(1).Type("D"),
         {{d1, {"D0 00 01 FF FF 03 00 FF FF " + Repeat(0, 2991)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"a head device number past 24 bits", Method().Station(1).Type("X").Start(0x100000), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Device Number Range Error. Device Number = 16777216, Need 0 ~ 16777215"},
        {"more points than the field counts", Method().Station(1).Type("M").Size(6554), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Device Points = 65540, Limit = 65535"},
        {.name = "one byte per scan step",
         .call = Method().Station(1).Type("D"),
         .exchanges = {{d1, {"D0 00 01 FF FF 03 00", "04", "00 00 00", "2A", "00"}}},
         .stores = Values(DATA_TYPE_WORD, 0, {42}),
         .results = {2, 2, 2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Melsec3e, KeywordIsCheckedWhileAReplyIsAwaited) {
    plat::ScopedFakeClock clock;
    KitPort port;
    int m = port.AddMethod(Method().Station(1).Type("D"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Request("01 04 00 00 00 00 00 A8 01 00")));
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    std::snprintf(port.Record().readMethods[m].typeText, sizeof port.Record().readMethods[m].typeText, "Q");
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Q is not MelSec PLC DEVICE.");
}

TEST(Melsec3e, SingleWrites) {
    const std::string ok = Reply();
    const std::string readD100 = Request("01 04 00 00 64 00 00 A8 01 00");
    const Case cases[] = {
        {"300 to D typed 100", WriteWord(1, 0x100, 300, "D"), {{Request("01 14 00 00 64 00 00 A8 01 00 2C 01"), {ok}}},
         PROTOCOL_OK, {}},
        {"to X typed 2: 16 points from 32", WriteWord(1, 2, 5, "X"),
         {{Request("01 14 00 00 20 00 00 9C 01 00 05 00"), {ok}}}, PROTOCOL_OK, {}},
        {"to W typed 1A: hexadecimal as it stands", WriteWord(1, 0x1A, 7, "W"),
         {{Request("01 14 00 00 1A 00 00 B4 01 00 07 00"), {ok}}}, PROTOCOL_OK, {}},
        {"to x typed 1A: hexadecimal, 16 points from 1A0h", WriteWord(1, 0x1A, 5, "x"),
         {{Request("01 14 00 00 A0 01 00 9C 01 00 05 00"), {ok}}}, PROTOCOL_OK, {}},
        {"300 to d typed 100: a word device", WriteWord(1, 0x100, 300, "d"),
         {{Request("01 14 00 00 64 00 00 A8 01 00 2C 01"), {ok}}}, PROTOCOL_OK, {}},
        {"dd2 70000: two points", WriteWord(1, 0, 70000, "dd2"),
         {{Request("01 14 00 00 00 00 00 A8 02 00 70 11 01 00"), {ok}}}, PROTOCOL_OK, {}},
        {"2.6 truncated", WriteWord(1, 0, 2.6, "D"), {{Request("01 14 00 00 00 00 00 A8 01 00 02 00"), {ok}}},
         PROTOCOL_OK, {}},
        {"2.6 rounded", WriteWord(1, 0, 2.6, "D"), {{Request("01 14 00 00 00 00 00 A8 01 00 03 00"), {ok}}},
         PROTOCOL_OK, {}, "", "255,1023,0,1"},
        {"-1 rounded", WriteWord(1, 0, -1.0, "D"), {{Request("01 14 00 00 00 00 00 A8 01 00 FF FF"), {ok}}},
         PROTOCOL_OK, {}, "", "255,1023,0,1"},
        {"-1 truncated", WriteWord(1, 0, -1.0, "D"), {{Request("01 14 00 00 00 00 00 A8 01 00 FF FF"), {ok}}},
         PROTOCOL_OK, {}},
        {"DF2 1.0: two points", WriteWord(1, 0, 1.0, "DF2"),
         {{Request("01 14 00 00 00 00 00 A8 02 00 00 00 80 3F"), {ok}}}, PROTOCOL_OK, {}},
        {"DD2 70000", WriteWord(1, 0, 70000, "DD2"), {{Request("01 14 00 00 00 00 00 A8 02 00 70 11 01 00"), {ok}}},
         PROTOCOL_OK, {}},
        {"a longer word-write reply is taken", WriteWord(1, 0, 1, "D"),
         {{Request("01 14 00 00 00 00 00 A8 01 00 01 00"), {Reply("00")}}}, PROTOCOL_OK, {}},
        {"a word write's error reply names its end code", WriteWord(1, 0, 1, "D"),
         {{Request("01 14 00 00 00 00 00 A8 01 00 01 00"), {Reply("01 FF FF 03 00 01 14 00 00", 0xC051)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Communication Error. Code - C051h"},
        {"a word-write reply without its end code", WriteWord(1, 0, 1, "D"),
         {{Request("01 14 00 00 00 00 00 A8 01 00 01 00"), {"D0 00 01 FF FF 03 00 00 00"}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Read Data Size Mismatched."},
        {"bit on to M typed 15", WriteBit(1, 0x15, 1, "M"), {{Request("01 14 01 00 0F 00 00 90 01 00 10"), {ok}}},
         PROTOCOL_OK, {}},
        {"bit off", WriteBit(1, 0x15, 0, "M"), {{Request("01 14 01 00 0F 00 00 90 01 00 00"), {ok}}}, PROTOCOL_OK, {}},
        {"a bit write's error reply", WriteBit(1, 0x15, 0, "M"),
         {{Request("01 14 01 00 0F 00 00 90 01 00 00"), {Reply("01 FF FF 03 00 01 14 01 00", 0xC051)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Data Size Mismatched."},
        {"bit 5 of D100: read, set, write back", WriteBit(1, 0x1005, 1, "D"),
         {{readD100, {Reply("01 00")}}, {Request("01 14 00 00 64 00 00 A8 01 00 21 00"), {ok}}}, PROTOCOL_OK, {}},
        {"bit 0 of D100 cleared, the others kept", WriteBit(1, 0x1000, 0, "DF2"),
         {{readD100, {Reply("FF FF")}}, {Request("01 14 00 00 64 00 00 A8 01 00 FE FF"), {ok}}}, PROTOCOL_OK, {}},
        {"bit F of W1A: hexadecimal word number", WriteBit(1, 0x1AF, 1, "W"),
         {{Request("01 04 00 00 1A 00 00 B4 01 00"), {Reply("00 00")}},
          {Request("01 14 00 00 1A 00 00 B4 01 00 00 80"), {ok}}},
         PROTOCOL_OK, {}},
        {"a silent read-back writes nothing", WriteBit(1, 0x1005, 1, "D"), {{readD100}}, PROTOCOL_TIMEOUT, {}},
        {"a read-back of another length", WriteBit(1, 0x1005, 1, "D"), {{readD100, {Reply("01 00 00 00")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Data Size Mismatched."},
        {"a decimal device's address with a letter", WriteWord(1, 0x1A, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"the same for a bit in a word", WriteBit(1, 0x10A5, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 10A5 is not a decimal device number."},
        {"D typed 10005: the whole address is read", WriteWord(1, 0x10005, 1, "D"),
         {{Request("01 14 00 00 15 27 00 A8 01 00 01 00"), {ok}}}, PROTOCOL_OK, {}},
        {"bit 3 of D10005", WriteBit(1, 0x100053, 1, "D"),
         {{Request("01 04 00 00 15 27 00 A8 01 00"), {Reply("00 00")}},
          {Request("01 14 00 00 15 27 00 A8 01 00 08 00"), {ok}}},
         PROTOCOL_OK, {}},
        {"deleting the saved values reads no address", WriteWord(1, 0x1A, 0, "D", 4), {}, PROTOCOL_WRITE_CONSUMED, {}},
        {"a device number past 24 bits", WriteWord(1, 0x99999999, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Device Number Range Error. Device Number = 99999999, Need 0 ~ 16777215"},
        {"no device", WriteWord(1, 0, 1, "K"), {}, PROTOCOL_DRIVER_ERROR, {}, "K is not MelSec PLC DEVICE."},
        // No finite number, no integer for a word or DD2's double word; nor a word to save for later.
        {"NaN to D is refused unsent", WriteWord(1, 0x100, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to DD2 is refused unsent", WriteWord(1, 0, HUGE_VAL, "DD2"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"minus infinity is not saved", WriteWord(1, 0x100, -HUGE_VAL, "D", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"no keyword", WriteBit(1, 0, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {}, " is not MelSec PLC DEVICE."},
        {"another network in the echo", WriteWord(1, 0, 1, "D"),
         {{Request("01 14 00 00 00 00 00 A8 01 00 01 00"), {Reply("", 0, "02 FF FF 03 00")}}}, PROTOCOL_CODE_BAD, {}},
        {"silence", WriteBit(1, 0, 1, "M"), {{Request("01 14 01 00 00 00 00 90 01 00 10")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Melsec3e, WriteBufferSavesThenSendsOneBatchOrRandomWrite) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    auto saveThree = [&] {
        EXPECT_EQ(driver.WriteWord(1, 0x100, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
        EXPECT_EQ(driver.WriteWord(1, 0x105, 2, "D", 1), PROTOCOL_WRITE_CONSUMED);
        EXPECT_EQ(driver.WriteWord(1, 0x3, 300.7, "M", 1), PROTOCOL_WRITE_CONSUMED);  // M48 on: 16 points
    };
    saveThree();
    EXPECT_TRUE(port.Device().Writes().empty());

    // Batch: the saved values from this write's device, D200 to D202.
    port.Device().Expect(Hex(Request("01 14 00 00 C8 00 00 A8 03 00 01 00 02 00 2C 01")), {Hex(Reply())});
    EXPECT_EQ(driver.WriteWord(1, 0x200, 0, "D", 2), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0x200, 0, "D", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Write Word Saved Data is Empty.");

    // Random: each value to its own device; a failed send keeps the entries for another try.
    saveThree();
    const Bytes random = Hex(Request("02 14 00 00 03 00 64 00 00 A8 01 00 69 00 00 A8 02 00 30 00 00 90 2C 01"));
    port.Device().Expect(random);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 3), PROTOCOL_TIMEOUT);
    port.Device().Expect(random, {Hex(Reply("", 0x4031))});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 3), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Communication Error. Code - 4031h");
    port.Device().Expect(random, {Hex(Reply())});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 3), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 3), PROTOCOL_DRIVER_ERROR);

    // A bit changed inside a word may be saved too.
    port.Device().Expect(Hex(Request("01 04 00 00 0A 00 00 A8 01 00")), {Hex(Reply("00 00"))});
    EXPECT_EQ(driver.WriteBit(1, 0x102, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
    port.Device().Expect(Hex(Request("02 14 00 00 01 00 0A 00 00 A8 04 00")), {Hex(Reply())});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 3), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
}

TEST(Melsec3e, WriteBufferLimitsAndCommands) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    for (int i = 0; i < 512; ++i) ASSERT_EQ(driver.WriteWord(1, 0, i, "D", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Write Word Data Count Overflow. Multi Data Count >= 512");

    // One byte counts a random write's points: 512 entries are refused unsent and kept.
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 3), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(),
              "Multi Write Word Saved Data Count Error. Saved Data Count = 512, One Write Carries <= 255");
    EXPECT_TRUE(port.Device().Writes().empty());

    // A batch write carries all 512.
    std::string values;
    for (int i = 0; i < 512; ++i) values += " " + Le16(i);
    port.Device().Expect(Hex(Request("01 14 00 00 00 00 00 A8 00 02" + values)), {Hex(Reply())});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 2), PROTOCOL_OK);

    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "", 4), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "D", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Multi Write Word Saved Data is Empty.");

    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 5), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(),
              "Multi Write Word Data Parameter(Extra2 Value) Input Error. \nData Save = 1, Saved Data Batch Write = 2, "
              "Saved Data Random Write = 3, Delete All Save Data = 4");
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "Q", 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Q is not MelSec PLC DEVICE.");
    EXPECT_EQ(driver.WriteWord(1, 0x1A, 1, "D", 1), PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "D", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "Q", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Q is not MelSec PLC DEVICE.");
    EXPECT_TRUE(port.Device().Faults().empty());
}

TEST(Melsec3e, IsTheInfoGenerationAndDrawsItsRows) {
    KitPort port;
    int m = port.AddMethod(Method().Station(7).Type("D").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MELSEC ENET 3E");
    EXPECT_EQ(driver.MinorVersion(), 9);
    float block[2] = {};
    EXPECT_EQ(driver.WriteBlock(1, 0, block, 2, BLOCK_WRITE_FLOAT), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "This protocol is not supported BLOCK Write. (block_size=2, block_type=9(float))");

    RecordingDraw title;  // unit (16 + 2) / 2 = 9
    driver.DrawTitle(title, 10, 20);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "     ID,  Read DataType,  Read Address,  Buf Address,  Read Size (MELSEC 3E TCP/IP, UDP/IP)");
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
