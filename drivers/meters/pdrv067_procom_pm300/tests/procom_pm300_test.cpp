// PROCOM PM300 through the real plug-in and the kit's scripted meter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/meters/common/tests/cells.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv067";

std::string Byte(int v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}
// start FDh command length a(u16) b(u16) data check, the check the inverted sum of bytes 1 .. n-2.
std::string Frame(int start, int command, int a, int b, const std::string& data) {
    Bytes f = Hex("FD " + Byte(command) + " 00 " + Byte(a) + " " + Byte(a >> 8) + " " + Byte(b) + " " + Byte(b >> 8) +
                  " " + data);
    f.insert(f.begin(), static_cast<uint8_t>(start));
    f[3] = static_cast<uint8_t>(f.size() + 1 - 5);
    unsigned sum = 0;
    for (size_t i = 1; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<uint8_t>(~sum));
    return ToHex(f);
}
std::string Request(int station, int command, const std::string& data = "") {
    return Frame(0x14, command, 1, station, data);
}
// Replies carry the meter's address in bytes 4-5 and the prefix 1, 2 (words), 3, 4 (bytes).
const std::string kPrefix = "01 00 02 00 03 04 ";
std::string Reply(int meter, int command, const std::string& block) {
    return Frame(0x27, command, meter, 0, kPrefix + block);
}

std::vector<StoreExpect> Zeros(int32_t first, int count) {
    std::vector<StoreExpect> all;
    for (int i = 0; i < count; ++i) {
        auto one = WordDwordFloat(first++, 0);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}
std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<StoreExpect> kPrefixCells = Cells(10, {1, 2, 3, 4});

Method Read(const char* type, int station = 5) { return Method().Station(station).Type(type).Buffer(10); }

TEST(ProcomPm300, Reads) {
    const std::string check = "14 FD 01 04 01 00 05 00 F7";
    const std::string checkReply = Reply(5, 0x01, "2A");
    // The measurement block: 174 bytes, its last long 12345678h.
    const std::string measure = Repeat(0, 170) + " 78 56 34 12";
    const Case cases[] = {
        {.name = "CHECK of station 5, the length known from byte 3",
         .call = Read("check"),
         .exchanges = {{check, {checkReply.substr(0, 3 * 3), checkReply.substr(3 * 3)}}},
         .stores = kPrefixCells + Cells(14, {42}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"SETUP1 reads SETUP: a long of -1", Read("SETUP1"),
         {{Request(5, 0x0A), {Reply(5, 0x0A, "07 00 FF FF FF FF " + Repeat(0, 54))}}}, PROTOCOL_OK,
         kPrefixCells + Cells(14, {7, -1}) + Zeros(16, 25)},
        {"TIME: six bytes", Read("Time"), {{Request(5, 0x0D), {Reply(5, 0x0D, "0A 01 15 05 38 07")}}}, PROTOCOL_OK,
         kPrefixCells + Cells(14, {10, 1, 21, 5, 56, 7})},
        {"any other type reads the measurement block", Read("XYZ"), {{Request(5, 0x03), {Reply(5, 0x03, measure)}}},
         PROTOCOL_OK, kPrefixCells + Zeros(14, 70) + Cells(84, {0x12345678})},
        {"a measurement block one byte short: refused, nothing stored", Read("XYZ"),
         {{Request(5, 0x03), {Reply(5, 0x03, Repeat(0, 173))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Recv Size = 188, Need Size = 189"},
        {"CONTROL: four zero bytes, 17 records", Read("CONTROL"),
         {{Request(5, 0x0E, "00 00 00 00"), {Reply(5, 0x0E, Repeat(0, 2 + 17 * 14))}}}, PROTOCOL_OK,
         kPrefixCells + Zeros(14, 104)},
        {"SNAPSHOT of 213 bytes: 4 records", Method().Station(5).Type("SNAPSHOT").Buffer(10).Size(0x102),
         {{Request(5, 0x10, "00 00 02 01"), {Reply(5, 0x10, Repeat(0, 6 + 4 * 48))}}}, PROTOCOL_OK,
         kPrefixCells + Zeros(14, 3 + 4 * 13)},
        {"SNAPSHOT longer still 4", Read("SNAPSHOT"),
         {{Request(5, 0x10, "00 00 01 00"), {Reply(5, 0x10, Repeat(0, 6 + 4 * 48 + 27))}}}, PROTOCOL_OK,
         kPrefixCells + Zeros(14, 3 + 4 * 13)},
        {"EVENT of 33 bytes: the one whole record, none read past the frame", Read("EVENT"),
         {{Request(5, 0x12, "00 00 01 00"), {Reply(5, 0x12, "01 00 02 00 03 00 " "FE FF FF FF 05 06 07 00 08 00 00 00")}}},
         PROTOCOL_OK, kPrefixCells + Cells(14, {1, 2, 3, -2, 5, 6, 7, 8})},
        {"EVENT of 249 bytes: 19 records", Read("EVENT"),
         {{Request(5, 0x12, "00 00 01 00"), {Reply(5, 0x12, Repeat(0, 6 + 19 * 12))}}}, PROTOCOL_OK,
         kPrefixCells + Zeros(14, 3 + 19 * 5)},
        {"EVENT too short for its three words", Read("EVENT"),
         {{Request(5, 0x12, "00 00 01 00"), {Reply(5, 0x12, "01 00 02 00")}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"WAVE from start 1234h: 34 12 AB gives AB1h and 234h",
         Method().Station(5).Type("WAVE").Start(0x11234).Buffer(10),
         {{Request(5, 0x42, "34 12"), {Reply(5, 0x42, "00 00 00 00 00 00 34 12 AB " + Repeat(0, 63 * 3))}}},
         PROTOCOL_OK, kPrefixCells + Zeros(14, 3) + Cells(17, {0xAB1, 0x234}) + Zeros(19, 126)},
        {"another meter", Read("CHECK"), {{check, {Reply(6, 0x01, "2A")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv PMS Address Error. Read Addr = 06, Want Addr = 05."},
        {"a bad start code", Read("CHECK"), {{check, {"28" + checkReply.substr(2)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Start Code Error. Code = 28."},
        {"a corrupted check", Read("CHECK"), {{check, {checkReply.substr(0, checkReply.size() - 2) + "00"}}},
         PROTOCOL_CODE_BAD, {}},
        {"a frame too short for its header", Read("CHECK"), {{check, {"27 FD 01 01 05 00"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 6, Need Size = 9"},
        {"silence", Read("CHECK"), {{check}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write's answer: the prefix and the result word.
std::string Answer(int meter, int command, int result = 1) {
    return Reply(meter, command, Byte(result) + " " + Byte(result >> 8));
}
// The SETUP answer: bytes 14 .. 73 hold their own index (the secret at 28-29 is 1C 1D).
std::string SetupReply(int meter) {
    std::string block;
    for (int i = 14; i < 74; ++i) block += Byte(i) + " ";
    return Reply(meter, 0x0A, block);
}
// The record sent back: the secret, the meter address, reply bytes 16 .. 73, two zeros; `at`
// replaced by `bytes`.
std::string SetupRecord(int at, const std::string& bytes) {
    Bytes r = Hex("1C 1D 05 00");
    for (int i = 16; i < 74; ++i) r.push_back(static_cast<uint8_t>(i));
    r.push_back(0);
    r.push_back(0);
    const Bytes b = Hex(bytes);
    std::copy(b.begin(), b.end(), r.begin() + at);
    return ToHex(r);
}

// The CONTROL answer: reply bytes 14-15 are 0A 0B, then 17 records of 14 bytes, record k all
// 20h + k.
std::string ControlReply(int meter) {
    std::string block = "0A 0B";
    for (int k = 0; k < 17; ++k) block += " " + Repeat(0x20 + k, 14);
    return Reply(meter, 0x0E, block);
}
// The control block sent back: a zero word, 0A 0B, the 17 records of 16 bytes (two zero bytes
// after each); in record `record` (1..17) the bytes from `at` replaced by `bytes`. Its frame is
// 285 bytes, and Frame() gives it the length byte every frame has: n - 5 cut to a byte, 18h.
std::string ControlBlock(int record, int at, const std::string& bytes) {
    Bytes r = Hex("00 00 0A 0B");
    for (int k = 0; k < 17; ++k) {
        for (int i = 0; i < 14; ++i) r.push_back(static_cast<uint8_t>(0x20 + k));
        r.push_back(0);
        r.push_back(0);
    }
    const Bytes b = Hex(bytes);
    std::copy(b.begin(), b.end(), r.begin() + 4 + 16 * (record - 1) + at);
    return ToHex(r);
}

TEST(ProcomPm300, Writes) {
    const std::string setup = Request(5, 0x0A);
    const char* kSetupText = "General Setup Address Error. address = 1 ~ 27. \n(1 : addr, 2 = Volt, 4 = Amp, "
                             "5 = Baud, 7 = Secret, .... 14 : Freq, ...)";
    const Case cases[] = {
        {"CLEAR", WriteWord(5, 0, 0, "CLEAR"), {{Request(5, 0x16), {Answer(5, 0x16)}}}, PROTOCOL_OK, {}},
        {"RELAY 3 with 2.5 switches it on", WriteWord(5, 3, 2.5, "relay"),
         {{Request(5, 0x1A, "03 00 01 00"), {Answer(5, 0x1A)}}}, PROTOCOL_OK, {}},
        {"RELAY 12 off by a bit write", WriteBit(5, 0x12, 0, "RELAY"), {{Request(5, 0x1A, "0C 00 00 00"), {Answer(5, 0x1A)}}},
         PROTOCOL_OK, {}},
        {"RELAY to 001Ah: a digit A-F is refused unsent", WriteWord(5, 0x1A, 1, "RELAY"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"a result word of 0", WriteWord(5, 0, 0, "CLEAR"), {{Request(5, 0x16), {Answer(5, 0x16, 0)}}},
         PROTOCOL_CODE_BAD, {}},
        {"an answer too short for its result word", WriteWord(5, 0, 0, "CLEAR"),
         {{Request(5, 0x16), {Frame(0x27, 0x16, 5, 0, "01 00 02 00 03 04 01")}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"an answer of another meter", WriteWord(5, 0, 0, "CLEAR"), {{Request(5, 0x16), {Answer(9, 0x16)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv PMS Address Error. Read Addr = 09, Want Addr = 05."},
        {"silence", WriteWord(5, 0, 0, "CLEAR"), {{Request(5, 0x16)}}, PROTOCOL_TIMEOUT, {}},
        {"SETUP item 27 (27h): the settings read, then the record with the item",
         WriteWord(5, 0x27, 0x1234, "SETUP"),
         {{setup, {SetupReply(5)}}, {Request(5, 0x0B, SetupRecord(60, "34 12")), {Answer(5, 0x0B)}}}, PROTOCOL_OK, {}},
        {"SETUP item 7: the new secret beside the old one", WriteWord(5, 7, 3000, "SETUP"),
         {{setup, {SetupReply(5)}}, {Request(5, 0x0B, SetupRecord(16, "B8 0B")), {Answer(5, 0x0B)}}}, PROTOCOL_OK, {}},
        {"SETUP item 2: 32 bits", WriteWord(5, 2, 100000, "SETUP"),
         {{setup, {SetupReply(5)}}, {Request(5, 0x0B, SetupRecord(4, "A0 86 01 00")), {Answer(5, 0x0B)}}},
         PROTOCOL_OK, {}},
        {"SETUP item 12: one byte", WriteWord(5, 0x12, 0x1FF, "SETUP"),
         {{setup, {SetupReply(5)}}, {Request(5, 0x0B, SetupRecord(28, "FF")), {Answer(5, 0x0B)}}}, PROTOCOL_OK, {}},
        {"SETUP item 28 (28h) is refused unsent", WriteWord(5, 0x28, 1, "SETUP"), {}, PROTOCOL_DRIVER_ERROR, {},
         kSetupText},
        {"SETUP item 0", WriteWord(5, 0, 1, "SETUP"), {}, PROTOCOL_DRIVER_ERROR, {}, kSetupText},
        {"a failed settings read ends the write", WriteWord(5, 1, 1, "SETUP"), {{setup, {SetupReply(4)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv PMS Address Error. Read Addr = 04, Want Addr = 05."},
        {"SETUP NaN is refused before the settings read", WriteWord(5, 2, std::nan(""), "SETUP"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"CONTROL -inf is refused before the block read", WriteWord(5, 2, -HUGE_VAL, "CONTROL", 3), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"CONTROL record 0", WriteWord(5, 1, 1, "CONTROL", 0), {}, PROTOCOL_DRIVER_ERROR, {},
         "Control Setup Record No Error. Record No = 1 ~ 17."},
        {"CONTROL field 7", WriteWord(5, 7, 1, "CONTROL", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Control Setup Address Error. address = 1 ~ 6. \n(1 ~ 2 : 해제/동작 설정, 3 ~ 4 = 해제/동작 지연, "
         "5 = Relay No, 6 = 제어요소)"},
        {"CONTROL record 3 field 2: the block read, the operate setting put in, 285 bytes sent back (length byte 18h)",
         WriteWord(5, 2, 0x01020304, "CONTROL", 3),
         {{Request(5, 0x0E, "00 00 00 00"), {ControlReply(5)}},
          {Request(5, 0x0F, ControlBlock(3, 4, "04 03 02 01")), {Answer(5, 0x0F)}}},
         PROTOCOL_OK, {}},
        {"CONTROL record 17 field 6: one byte", WriteWord(5, 6, 0x1FF, "control", 17),
         {{Request(5, 0x0E, "00 00 00 00"), {ControlReply(5)}},
          {Request(5, 0x0F, ControlBlock(17, 13, "FF")), {Answer(5, 0x0F)}}},
         PROTOCOL_OK, {}},
        {"CONTROL: a refused write", WriteWord(5, 3, 7, "CONTROL", 1),
         {{Request(5, 0x0E, "00 00 00 00"), {ControlReply(5)}},
          {Request(5, 0x0F, ControlBlock(1, 8, "07 00")), {Answer(5, 0x0F, 0)}}},
         PROTOCOL_CODE_BAD, {}},
        {"CONTROL: a block too short sends no write", WriteWord(5, 1, 1, "CONTROL", 1),
         {{Request(5, 0x0E, "00 00 00 00"), {Reply(5, 0x0E, "0A 0B " + Repeat(0, 14))}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Data Size Error. Recv Size = 31, Need Size = 255"},
        {"SETUP item 10027 (10027h), the whole address, is refused unsent", WriteWord(5, 0x10027, 1, "SETUP"), {},
         PROTOCOL_DRIVER_ERROR, {}, kSetupText},
        {"RELAY 65539 has no relay field: refused unsent", WriteWord(5, 0x65539, 1, "RELAY"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Relay Number = 65539, Limit = 65536"},
        {"station 70000 has no field: refused unsent", WriteWord(70000, 0, 0, "CLEAR"), {}, PROTOCOL_BAD_STATION, {}},
        {"STOP", WriteWord(5, 0, 1, "STOP"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = TIME, SETUP, CONTROL, CLEAR, RELAY"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(ProcomPm300, TimeWriteAndMethodList) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({.year = 2010, .month = 1, .day = 21, .hour = 5, .minute = 56, .second = 7});
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("WAVE").Start(0x1F, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "PROCOM PM300");
    EXPECT_EQ(driver.MinorVersion(), 7);
    port.Device().Expect(Hex(Request(2, 0x07, "00 00 6E 01 15 05 38 07 00 00 00 00")),
                         std::vector<Bytes>{Hex(Answer(2, 0x07))});
    EXPECT_EQ(driver.WriteWord(2, 0x99, 0, "TIME"), PROTOCOL_OK);

    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    ASSERT_EQ(draw.Calls().size(), 6u);
    EXPECT_EQ(draw.Calls()[0].text, "station,           type,      address,   buf address,   read size (PROCOM PM300)");
    EXPECT_EQ(draw.Calls()[3].text, " 1Fh");
}

}  // namespace
