// KNX/EIB gateway reads and writes through the real plug-in, bound by the real loader to a kit port.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv088";

// The bytes with their 16-bit sum appended, low byte first.
std::string Sum16(const std::string& hex) {
    unsigned sum = 0;
    for (uint8_t b : Hex(hex)) sum += b;
    char tail[8];
    std::snprintf(tail, sizeof tail, " %02X %02X", sum & 0xFF, (sum >> 8) & 0xFF);
    return hex + tail;
}

// Group 1.2.1 is 0A01h: requests carry it high byte first, telegrams low byte first by default.
const std::string kReadRequest = Sum16("55 AA 00 00 00 00 04 01 03 01 0A 01 00 00");
const std::string kAck = Sum16("5A A5 00 00 00 00");
const std::string kExecution = Sum16("AA 55 00 00 00 00 00 00 00 00 00 00");
std::string Telegram(const std::string& group, const std::string& lengthAppAndData) {
    return Sum16("A5 5A 00 00 00 00 " + group + " " + lengthAppAndData);
}
const std::string kOneByte = Telegram("01 0A", "02 80 00 2A");  // L = 2: one byte, 42

// The one value at one cell in every numeric memory, in the store order.
std::vector<StoreExpect> AllNumbers(int32_t cell, double v) {
    return {{DATA_TYPE_WORD, cell, v}, {DATA_TYPE_DWORD, cell, v}, {DATA_TYPE_FLOAT, cell, v},
            {DATA_TYPE_DOUBLE, cell, v}, {DATA_TYPE_INT64, cell, v}};
}
std::vector<StoreExpect> Join(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Method Periodic(const char* group = "1.2.1") { return Method().Station(1).Type(group).Start(1000).Buffer(10); }
Method Listening() { return Method().Station(0).Type("1.2.1").Buffer(10); }

TEST(KnxEib485, ReadsByTable) {
    const Case cases[] = {
        {.name = "requested group answered after the acknowledgement",
         .call = Periodic(),
         .exchanges = {{kReadRequest, {kAck, kOneByte}}},
         .stores = AllNumbers(10, 42),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SRR"},
        {"a telegram in pieces", Periodic(), {{kReadRequest, {kAck.substr(0, 9), kAck.substr(9) + " " + kOneByte}}},
         PROTOCOL_OK, AllNumbers(10, 42)},
        {"L = 5 carries two 16-bit values, high byte first", Periodic(),
         {{kReadRequest, {Telegram("01 0A", "05 40 00 12 34 00 07")}}}, PROTOCOL_OK,
         Join(AllNumbers(10, 0x1234), AllNumbers(11, 7))},
        {"L = 4: the odd last byte alone", Periodic(), {{kReadRequest, {Telegram("01 0A", "04 00 00 01 02 FF")}}},
         PROTOCOL_OK, Join(AllNumbers(10, 0x0102), AllNumbers(11, 0xFF))},
        {"bytes before a start code are skipped one at a time", Periodic(),
         {{kReadRequest, {"00 5A 11 AA " + kOneByte}}}, PROTOCOL_OK, AllNumbers(10, 42)},
        {"another application code is ignored", Periodic(), {{kReadRequest, {Telegram("01 0A", "02 C0 00 2A")}}},
         PROTOCOL_TIMEOUT, {}},
        {"a telegram of an unknown group is ignored", Periodic(), {{kReadRequest, {Telegram("02 0A", "02 80 00 2A")}}},
         PROTOCOL_TIMEOUT, {}},
        {"silence", Periodic(), {{kReadRequest}}, PROTOCOL_TIMEOUT, {}},
        {"two fields name group 0", Periodic("1.2"),
         {{Sum16("55 AA 00 00 00 00 04 01 03 01 00 00 00 00"), {Telegram("00 00", "01 80 00 05")}}}, PROTOCOL_OK,
         AllNumbers(10, 5)},
        {"group high byte first by option", Periodic(), {{kReadRequest, {Telegram("0A 01", "02 80 00 2A")}}},
         PROTOCOL_OK, AllNumbers(10, 42), "", "1"},
        {"bad check", Periodic(), {{kReadRequest, {"5A A5 00 00 00 00 00 01"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Data Error. Need BCC = 00FFh, Received BCC = 0100h"},
        {"acknowledgement refused", Periodic(), {{kReadRequest, {Sum16("5A A5 00 00 01 00")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received ACK Result Error. Need Result = 0000h, Received Result = 0001h"},
        {"execution result refused", Periodic(), {{kReadRequest, {Sum16("AA 55 00 00 00 00 34 12 00 00 00 00")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received EXE Result Error. Need Result = 0000h, Received Result = 1234h"},
        {.name = "a listening cycle stores what the bus carries",
         .call = Listening(),
         .exchanges = {{"", {kOneByte}}},
         .stores = AllNumbers(10, 42),
         .results = {2, 1}},
        {.name = "a quiet line ends a listening cycle", .call = Listening(), .result = 3, .results = {2, 3}},
        {.name = "a listening cycle waits for the rest of a frame",
         .call = Listening(),
         .exchanges = {{"", {kOneByte.substr(0, 6), kOneByte.substr(6)}}},
         .stores = AllNumbers(10, 42),
         .results = {2, 2, 1}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(KnxEib485, WritesByTable) {
    const std::string word = Sum16("55 AA 00 00 00 00 05 01 03 03 0A 01 02 01");  // 258, size code 3
    const Case cases[] = {
        {"a bus-data frame ends the write", WriteWord(0, 0, 258, "1.2.1", 7),
         {{word, {kAck, kExecution, kOneByte}}}, PROTOCOL_OK, {}},
        {"extra2 0, 1 and 2 give size codes 1, 2 and 3", WriteWord(0, 0, 258, "1.2.1", 1),
         {{Sum16("55 AA 00 00 00 00 05 01 03 02 0A 01 02 01"), {kOneByte}}}, PROTOCOL_OK, {}},
        {"a bit write takes size code 1", WriteBit(0, 0, 1, "1.2.1", 9),
         {{Sum16("55 AA 00 00 00 00 05 01 03 01 0A 01 01 00"), {kOneByte}}}, PROTOCOL_OK, {}},
        {"value high byte first by option", WriteWord(0, 0, 258, "1.2.1", 2),
         {{Sum16("55 AA 00 00 00 00 05 01 03 03 0A 01 01 02"), {kOneByte}}}, PROTOCOL_OK, {}, "", "0,1"},
        {"an execution result ends it at the time-out", WriteWord(0, 0, 258, "1.2.1", 7),
         {{word, {kAck, kExecution}}}, PROTOCOL_OK, {}},
        {"an acknowledgement alone times out", WriteWord(0, 0, 258, "1.2.1", 7), {{word, {kAck}}}, PROTOCOL_TIMEOUT,
         {}},
        {"an acknowledgement at 2.5 s restarts the wait: the bus-data frame at 4.5 s ends the write",
         WriteWord(0, 0, 258, "1.2.1", 7), {{word, {After(2500, kAck), After(4500, kOneByte)}}}, PROTOCOL_OK, {}},
        {.name = "acknowledgements every 1.5 s: time-out after four time-outs",
         .call = WriteWord(0, 0, 258, "1.2.1", 7),
         .exchanges = {{word, FramesEvery(1500, 15000, kAck)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(kAck, 3)},
        {"a refused acknowledgement", WriteWord(0, 0, 258, "1.2.1", 7), {{word, {Sum16("5A A5 00 00 02 00")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received ACK Result Error. Need Result = 0000h, Received Result = 0002h"},
        {"a group text of four characters or fewer", WriteWord(0, 0, 1, "1.21"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Destination Address Input error. ex) 1.2.1"},
        // 16 bits carry 0 to 65535, or down to -32768 as two's complement; past that the low 16 bits
        // would be another value.
        {"70000 is refused unsent, not sent as 4464", WriteWord(0, 0, 70000, "1.2.1", 7), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = 70000, Need -32768 ~ 65535"},
        {"65536 is refused unsent, not sent as 0", WriteWord(0, 0, 65536, "1.2.1", 7), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = 65536, Need -32768 ~ 65535"},
        {"-32769 is refused unsent", WriteWord(0, 0, -32769, "1.2.1", 7), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = -32769, Need -32768 ~ 65535"},
        {"NaN is refused unsent", WriteWord(0, 0, std::nan(""), "1.2.1", 7), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = nan, Need -32768 ~ 65535"},
        {"minus infinity is refused unsent", WriteWord(0, 0, -HUGE_VAL, "1.2.1", 7), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = -inf, Need -32768 ~ 65535"},
        {"block writes are refused", WriteBlock(0, 0, Hex("01 00"), 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// What one call cannot show: several methods and cycles on one binding.
TEST(KnxEib485, PeriodicMethodsInTurnAndTelegramsOfOtherMethods) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Method().Station(1).Type("1.2.1").Start(1000).Buffer(10));
    port.AddMethod(Method().Station(1).Type("1.2.2").Start(1000).Buffer(20));
    port.AddMethod(Method().Station(0).Type("1.2.3").Buffer(30));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());

    // The first round starts after index 0: method 1 (1.2.2) is asked first.
    // A telegram of 1.2.3 is stored but does not end the read; 1.2.2's does.
    port.Device().Expect(Hex(Sum16("55 AA 00 00 00 00 04 01 03 01 0A 02 00 00")),
                         std::vector<Bytes>{Hex(Telegram("03 0A", "02 80 00 01")), Hex(Telegram("02 0A", "02 80 00 02"))});
    EXPECT_EQ(driver.Read(2).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(30), 1);
    EXPECT_EQ(port.Word(20), 2);

    // Method 0 is looked at first now, after the start's millisecond: it falls due a period and
    // one millisecond after the start, and until then the cycle only listens.
    EXPECT_EQ(driver.Read(0), (std::vector<int32_t>{2, 3}));
    clock->Advance(701);  // 1001 ms after the start
    port.Device().Expect(Hex(kReadRequest), std::vector<Bytes>{Hex(kOneByte)});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 42);

    // Round robin: method 1, due since 1000 ms, comes next.
    port.Device().Expect(Hex(Sum16("55 AA 00 00 00 00 04 01 03 01 0A 02 00 00")));
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_PENDING);
    EXPECT_TRUE(port.Device().Done());
}

// The period timers' count wraps on its first check: a method falls due a period and one
// millisecond after the start, not at once.
TEST(KnxEib485, FirstRequestAPeriodAfterTheStart) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Method().Station(1).Type("1.2.1").Start(1000).Buffer(10));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    clock->Advance(500);
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_PENDING);  // listens only
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);
    clock->Advance(500);  // 1000 ms: the period, not yet the millisecond after it
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_PENDING);
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_NOT_COUNTED);
    clock->Advance(1);
    port.Device().Expect(Hex(kReadRequest));
    EXPECT_EQ(driver.ReadStep(0), PROTOCOL_PENDING);
    EXPECT_TRUE(port.Device().Done());
}

// A write that hears nothing times out, even when the last frame a read took was an execution
// result: only a frame of the write itself tells how it went.
TEST(KnxEib485, AWriteIsJudgedByItsOwnFrames) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Periodic());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(kReadRequest), std::vector<Bytes>{Hex(kExecution)});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_TIMEOUT);
    port.Device().Expect(Hex(Sum16("55 AA 00 00 00 00 05 01 03 03 0A 01 02 01")));
    EXPECT_EQ(driver.WriteWord(0, 0, 258, "1.2.1", 7), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(port.Device().Done());
}

TEST(KnxEib485, CaptionsAndRows) {
    KitPort port;
    port.AddMethod(Method().Station(1, "1").Type("1.2.1").Start(0x10, true).Buffer(10).Size(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw title;
    driver.DrawTitle(title);
    std::vector<std::string> texts;
    for (const auto& c : title.Calls()) texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"periodic read,", "read Command,", "read period,", "buf address,",
                                               "read Size(KNX EIB 485 Protocol)"}));
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 10h");
    EXPECT_EQ(driver.Title(), "KNX EIB 485 Protocol");

    // The title hook is exported a second time under its decorated name.
    void* lib = dlopen((BinDir() + "/protocol/pdrv088.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(dlsym(lib, "_Z27ProcProtocolDrawMethodTitleP13VlDrawContextii"), nullptr);
    dlclose(lib);
}

}  // namespace
