// Trend CNC controller (pdrv104) through the real plug-in: keyword reads split over request
// frames and joined over reply frames, the value and status forms, raw block reads, the 'w'
// exchange, the frame checks, and item writes with the access text from the settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv104";

// A request of station 5: header with kind, sequence and control byte, the text, ETX.
std::string Request(const std::string& kindAndSequence, const std::string& control, const std::string& text) {
    return "02 05 00 '" + kindAndSequence + "' " + control + " '00' '" + text + "' 03";
}
std::string ReadRequest(const std::string& sequence, const std::string& items) {
    return Request("v" + sequence, "05", items);
}
// A reply frame of station 5: the data, then `tail` (the byte before ETX, or 01h and a byte for
// a continued frame) and ETX.
std::string Reply(const std::string& kindAndSequence, const std::string& data, const std::string& tail = "00") {
    return "02 00 05 '" + kindAndSequence + "' 06 '00' '" + data + "' " + tail + " 03";
}

Method Read(const char* type, int first, int size, int dataType = DATA_TYPE_WORD) {
    return Method().Station(5).Type(type).Start(first).Buffer(10).Size(size).Data(dataType);
}

std::string Items(char letter, int first, int last, bool values) {
    std::string out;
    for (int i = first; i <= last; ++i) {
        out += letter + std::to_string(i) + (values ? "(V=" + std::to_string(i) + ")," : "(V),");
    }
    return out;
}

// The access text the next write sends, on a fresh binding.
std::string SentAccessText() {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.Device().AcceptAnyRequest(true);
    DriverUnderTest driver(kPlugin, port);
    driver.WriteWord(5, 1, 2, "A");
    const Bytes sent = port.Device().Sent();
    return sent.size() > 17 ? std::string(sent.begin() + 10, sent.begin() + 17) : std::string();
}

// Waits (at most five seconds) until the plug-in's settings store has seen this process's
// change, which it polls for.
bool SentAccessTextBecomes(const std::string& expected) {
    for (int i = 0; i < 50; ++i) {
        if (SentAccessText() == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// First in this file: the plug-in reads the setting through on its first lookup.
TEST(TrendCnc, AccessTextIsASetting) {
    const char* key = "Software\\Halvoren\\TREND CNC Controller";
    plat::Registry().SetString(key, "AccessText", "12/");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_EQ(SentAccessText(), "7C5D1B/");  // not six hexadecimal digits and '/': the default
    plat::Registry().SetString(key, "AccessText", "0A1B2C/");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_TRUE(SentAccessTextBecomes("0A1B2C/"));
    plat::Registry().DeleteValue(key, "AccessText");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_TRUE(SentAccessTextBecomes("7C5D1B/"));
}

TEST(TrendCnc, KeywordReads) {
    // K1 to K20: the request goes in two frames, K1-K14 and K15-K20; the answer to the first in
    // two continued frames.
    std::string first = Items('K', 1, 14, false);
    first.pop_back();
    std::string second = Items('K', 15, 20, false);
    second.pop_back();
    std::vector<StoreExpect> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back({DATA_TYPE_WORD, 9 + i, double(i), {}});
    const Case cases[] = {
        {.name = "A1 to A3 in one frame; an inv value takes no cell",
         .call = Read("A", 1, 3, DATA_TYPE_FLOAT),
         .exchanges = {{ReadRequest("00", "A1(V),A2(V),A3(V)"), {Reply("v00", "A1(V=12.5),A2(V=inv),A3(V=3)")}}},
         .stores = Values(DATA_TYPE_FLOAT, 10, {12.5, 3}),
         .results = {2, 1},
         .noErrorText = true},
        {"twenty items over two request frames and three reply frames", Read("k", 1, 20),
         {{ReadRequest("00", first) + " " + ReadRequest("01", second),
           {Reply("v00", Items('K', 1, 7, true), "01 00"), Reply("v00", Items('K', 8, 14, true)),
            Reply("v01", Items('K', 15, 20, true))}}},
         PROTOCOL_OK, twenty},
        {"an item out of order", Read("A", 1, 2),
         {{ReadRequest("00", "A1(V),A2(V)"), {Reply("v00", "A1(V=1),A5(V=1)")}}},
         PROTOCOL_DRIVER_ERROR, Values(DATA_TYPE_WORD, 10, {1}), "Received Data Order Error."},
        {"B: the eight states as bits", Read("B", 1, 1),
         {{ReadRequest("00", "B1(S)"), {Reply("v00", "B1(S=IOIOOOOI)")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {161})},
        {"I: I is 1, O is 0; the frame's 0D 04 ending is not data", Read("I", 2, 2),
         {{ReadRequest("00", "I2(S),I3(S)"), {Reply("v00", "I2(S=I),I3(S=O)", "0D 04 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 0})},
        {"a frame of another sequence is dropped", Read("A", 1, 1),
         {{ReadRequest("00", "A1(V)"), {Reply("v01", "A1(V=9)"), Reply("v00", "A1(V=1)")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1})},
        {"a frame of another sequence at 2.5 s restarts the wait: the reply at 4.5 s", Read("A", 1, 1),
         {{ReadRequest("00", "A1(V)"), {After(2500, Reply("v01", "A1(V=9)")), After(4500, Reply("v00", "A1(V=1)"))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1})},
        {.name = "frames of another sequence every 1.5 s: time-out after four time-outs",
         .call = Read("A", 1, 1),
         .exchanges = {{ReadRequest("00", "A1(V)"), FramesEvery(1500, 15000, Reply("v01", "A1(V=9)"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Reply("v01", "A1(V=9)"), 3)},
        {.name = "a continued frame of the reply keeps the one time-out",
         .call = Read("A", 1, 2),
         .exchanges = {{ReadRequest("00", "A1(V),A2(V)"),
                        {After(2500, Reply("v00", "A1(V=1),", "01 00")), After(4500, Reply("v00", "A2(V=2)"))}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Reply("v00", "A2(V=2)"), 1)},
        {"a 'w' frame of the controller is answered", Read("A", 1, 1),
         {{ReadRequest("00", "A1(V)"), {"02 00 00 'w00' 0C '00' 03"}},
          {"02 00 00 'w00' 0C '00' 'D' 03", {Reply("v00", "A1(V=1)")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1})},
        {"NAK", Read("A", 1, 1), {{ReadRequest("00", "A1(V)"), {"02 00 05 'v00' 15 '00' 00 03"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Data is NAK."},
        {"another station", Read("A", 1, 1), {{ReadRequest("00", "A1(V)"), {"02 00 06 'v00' 06 '00' 00 03"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Station Error."},
        {"silence", Read("A", 1, 1), {{ReadRequest("00", "A1(V)")}}, PROTOCOL_TIMEOUT, {}},
        {"128 bytes without a frame", Read("A", 1, 1), {{ReadRequest("00", "A1(V)"), {Repeat(0x30, 128)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"a station the station byte cannot carry", Method().Station(256).Type("A").Start(1).Size(1), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(TrendCnc, RawReads) {
    const Case raw[] = {
        {"AI: six digits and a status character per value", Read("AI", 5, 2),
         {{"02 05 00 '105' 05 '00' 1D 03", {"02 00 05 '105' 06 '00' '001234!000010\"' 03"}}}, PROTOCOL_OK,
         {{DATA_TYPE_FLOAT, 10, 1234, {}}, {DATA_TYPE_WORD, 10, 6, {}}, {DATA_TYPE_FLOAT, 11, 10, {}},
          {DATA_TYPE_WORD, 11, 7, {}}}},
        {"DI: three characters per value", Read("di", 0, 2),
         {{"02 05 00 '700' 05 '00' 1D 03", {"02 00 05 '700' 06 '00' '101011' 03"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {5, 6})},
        {"any other type is read as AI", Read("XY", 1, 0),
         {{"02 05 00 '101' 05 '00' 1B 03", {"02 00 05 '101' 06 '00' 03"}}}, PROTOCOL_OK, {}},
        {"a read size the count byte cannot carry", Read("LR", 1, 229), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 229, Limit = 228"},
    };
    for (const Case& c : raw) RunCase(kPlugin, c);
}

TEST(TrendCnc, Writes) {
    const std::string ok = "02 00 05 'v00' 06 '00' 03";
    auto message = [](const std::string& item) { return "02 05 00 'v00' 04 '00' 1E '7C5D1B/' '" + item + "' 03"; };
    const Case cases[] = {
        {.name = "S4 = 0 as a value",
         .call = WriteWord(5, 4, 0, "S"),
         .exchanges = {{message("S4(V=0.00)"), {ok}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"I2 = 1 as a switch", WriteBit(5, 2, 1, "i"), {{message("I2(S=I)"), {ok}}}, PROTOCOL_OK, {}},
        {"B item 23 is bit 3 of B2", WriteWord(5, 0x23, 1, "B"), {{message("B2(S3=I)"), {ok}}}, PROTOCOL_OK, {}},
        {"A_STS as a status value", WriteWord(5, 1, 21.5, "A_STS"), {{message("A1(S=21.50)"), {ok}}}, PROTOCOL_OK, {}},
        {"NAK", WriteWord(5, 1, 1, "G"), {{message("G1(S=I)"), {"02 00 05 'v00' 15 '00' 03"}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Read Data is NAK."},
        {"another kind", WriteWord(5, 1, 1, "W"), {{message("W1(S=I)"), {"02 00 05 '100' 06 '00' 03"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Data Type Error. 읽은 항목 데이터가 다릅니다."},
        {"no answer", WriteWord(5, 1, 1, "W"), {{message("W1(S=I)")}}, PROTOCOL_TIMEOUT, {}},
        {"a raw type cannot be written", WriteWord(5, 1, 1, "AI"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error.     Digital Command = B, I, W, G. \nAnalog Command = A, S, D, L, F, K, A_STS, S_STS, "
         "D_STS, L_STS, F_STS, K_STS."},
        {"an item past 255 is not cut", WriteWord(5, 0x300, 1, "A"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Range Error. Address = 300, Need 0 ~ 255"},
        {"the whole address is the item: 10005h is not item 5", WriteWord(5, 0x10005, 1, "A"), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Write Address Range Error. Address = 10005, Need 0 ~ 255"},
        {"an address with a digit A-F", WriteWord(5, 0x1A, 1, "A"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a value whose text the frame cannot hold", WriteWord(5, 1, 1e300, "A"), {}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"NaN has no decimal text: refused, not sent as V=nan", WriteWord(5, 1, std::nan(""), "K"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"nor an infinity as a status", WriteWord(5, 1, -HUGE_VAL, "A_STS"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The sequence runs on over the reads and writes of a port.
TEST(TrendCnc, SequenceRunsOn) {
    KitPort port;
    port.AddMethod(Read("A", 1, 1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(ReadRequest("00", "A1(V)")), std::vector<Bytes>{Hex(Reply("v00", "A1(V=1)"))});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    port.Device().Expect(Hex("02 05 00 'v01' 04 '00' 1E '7C5D1B/' 'A1(V=2.00)' 03"),
                         std::vector<Bytes>{Hex("02 00 05 'v01' 06 '00' 03")});
    EXPECT_EQ(driver.WriteWord(5, 1, 2, "A"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    for (const std::string& f : port.Device().Faults()) ADD_FAILURE() << f;
}

// The read method's record: its type text upper-cased, and its read size lowered to the items
// that 51 request frames hold (eleven three-digit items a frame: A200 to A760).
TEST(TrendCnc, ARequestChangesItsMethodsRecord) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Read("a", 200, 1000));
    port.Device().AcceptAnyRequest(true);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_PENDING);
    EXPECT_STREQ(port.Record().readMethods[0].typeText, "A");
    EXPECT_EQ(port.Record().readMethods[0].readSize, 561);
    auto items = [](int first, int last) {
        std::string text = Items('A', first, last, false);
        text.pop_back();
        return text;
    };
    ASSERT_EQ(port.Device().Writes().size(), 51u);
    EXPECT_EQ(port.Device().Writes()[0], Hex(ReadRequest("00", items(200, 210))));
    EXPECT_EQ(port.Device().Writes()[50], Hex(ReadRequest("32", items(750, 760))));
}

TEST(TrendCnc, TitleAndRow) {
    KitPort port;
    port.AddMethod(Method().Station(5).Type("K_STS").Start(0x10, true).Buffer(20).Size(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "TREND CNC Controller");
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,       read type,    address,   buf address,  read size (TREND CNC Controller)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 10h");
}

}  // namespace
