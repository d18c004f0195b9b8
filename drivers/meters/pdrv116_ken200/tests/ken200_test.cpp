// KEN-200 demand meter (pdrv116): the log-in and the method's command within one read, the ACK
// frames both ways, the option text and password setting, the checks, and the stores of each
// command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/meters/common/tests/cells.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv116";
const char* kAck = "02 06 06 06 03";

std::string ToHex(const std::vector<uint8_t>& b) {
    std::string s;
    char h[4];
    for (uint8_t v : b) {
        std::snprintf(h, sizeof h, "%02X ", v);
        s += h;
    }
    if (!s.empty()) s.pop_back();
    return s;
}
void Put(std::vector<uint8_t>& f, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// A frame of the given header fields and data; RunCase's clock reads 1 January 2024, 00:00:00.
std::string Frame(uint32_t command, const std::vector<uint8_t>& data, bool request, uint32_t opt1 = 0,
                  uint32_t opt2 = 0, const char* ip = "127.0.0.1", const char* password = "5807", uint8_t type = 0) {
    std::vector<uint8_t> f(85, 0);
    f[0] = 0x02;
    Put(f, 1, static_cast<uint32_t>(85 + data.size() + 1 - 2), 2);
    Put(f, 5, opt1, 2);
    Put(f, 9, opt2, 2);
    Put(f, 13, command, 4);
    if (request) {
        f[17] = 1, f[18] = 1;
        Put(f, 19, 2024, 2);
        std::memcpy(&f[25], ip, std::strlen(ip));
        std::memcpy(&f[41], password, std::strlen(password));
    }
    f[49] = type;
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0x03);
    return ToHex(f);
}
std::string Request(uint32_t command) {
    std::vector<uint8_t> load = {0, 0, 0, 0, 1, 0, 0x14, 0, 0, 0, 0, 0};
    return Frame(command, command == 2007 ? load : std::vector<uint8_t>{}, true);
}
std::string Answer(uint32_t command, const std::vector<uint8_t>& data, uint8_t type = 0) {
    return Frame(command, data, false, 0, 0, "", "", type);
}
// The log-in and its answer, acknowledged.
std::vector<Exchange> Login(uint32_t command, const std::string& reply) {
    return {{Request(1000), {kAck, Answer(1000, {})}}, {kAck}, {Request(command), {reply}}, {kAck}};
}

TEST(Pdrv116, Reads) {
    std::vector<uint8_t> sys(100);
    for (int i = 0; i < 100; ++i) sys[i] = static_cast<uint8_t>('A' + i % 26);
    std::vector<StoreExpect> sysStores = {{DATA_TYPE_STRING, 0, 0, "ABCDEFGH"},
                                          {DATA_TYPE_STRING, 1, 0, "IJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV"},
                                          {DATA_TYPE_STRING, 2, 0, "WXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"}};
    for (int i = 0; i < 100; ++i)
        for (auto& e : WordDwordFloat(i, sys[i])) sysStores.push_back(e);

    // A LOAD answer: four head values, then two 60-byte records.
    std::vector<uint8_t> load(12 + 120, 0);
    Put(load, 0, 70000, 4), Put(load, 4, 2, 2), Put(load, 6, 3, 2), Put(load, 8, 4, 4);
    std::vector<StoreExpect> loadStores = Cells(0, {70000, 2, 3, 4});
    for (int r = 0; r < 2; ++r) {
        const size_t at = 12 + 60 * r;
        Put(load, at, 11, 4), Put(load, at + 4, 12, 4), Put(load, at + 8, 13, 4);
        std::memcpy(&load[at + 12], "FEEDER", 6);
        Put(load, at + 44, 14, 4), Put(load, at + 48, 15, 4), Put(load, at + 52, 20240315, 4), Put(load, at + 56, 235901, 4);
        const int32_t c = 4 + 12 * r;
        for (auto& e : Cells(c, {11, 12, 13})) loadStores.push_back(e);
        loadStores.push_back({DATA_TYPE_STRING, c + 3, 0, "FEEDER"});
        for (auto& e : Cells(c + 4, {14, 15, 2024, 3, 15, 23, 59, 1})) loadStores.push_back(e);
    }
    std::vector<uint8_t> floats(8);
    const float f1 = 1.5f, f2 = -2.25f;
    std::memcpy(&floats[0], &f1, 4), std::memcpy(&floats[4], &f2, 4);
    std::vector<StoreExpect> floatStores = WordDwordFloat(3, 1.5);
    floatStores.push_back({DATA_TYPE_WORD, 4, 65534, ""});  // a negative value wraps, as the stores do
    floatStores.push_back({DATA_TYPE_DWORD, 4, 4294967294.0, ""});
    floatStores.push_back({DATA_TYPE_FLOAT, 4, -2.25, ""});

    const Case cases[] = {
        {.name = "log-in, then SYS: three texts and every byte",
         .call = Method().Type("sys"),
         .exchanges = Login(1033, Answer(1033, sys)),
         .result = PROTOCOL_OK,
         .stores = sysStores},
        {.name = "log-in, then DEMAND counters",
         .call = Method().Type("DEMAND").Buffer(5),
         .exchanges = Login(2013, Answer(2013, {1, 0, 0, 0, 0x10, 0x27, 0, 0, 9})),
         .result = PROTOCOL_OK,
         .stores = Cells(5, {1, 10000}),
         .lineEnds = "SRRSSRS"},
        {"an answer of another command at 2.5 s starts the wait again: the DEMAND answer at 4.5 s is stored",
         Method().Type("DEMAND"),
         {{Request(1000), {Answer(1000, {})}},
          {kAck},
          {Request(2013), {After(2500, Answer(2014, {0, 0, 0, 0})), After(4500, Answer(2013, {7, 0, 0, 0}))}},
          {kAck},
          {kAck}},
         PROTOCOL_OK, Cells(0, {7})},
        {.name = "the meter's ACK frames every 1.5 s: time-out after four time-outs",
         .call = Method().Type("DEMAND"),
         .exchanges = {{Request(1000), {Answer(1000, {})}}, {kAck}, {Request(2013), FramesEvery(1500, 15000, kAck)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(kAck, 3)},
        {"log-in, then LOAD records with their dates and times", Method().Type("Load"), Login(2007, Answer(2007, load)),
         PROTOCOL_OK, loadStores},
        {"any other keyword reads floats", Method().Type("VOLT").Buffer(3), Login(2014, Answer(2014, floats)),
         PROTOCOL_OK, floatStores},
        {"a SYS answer shorter than its texts stores only what came", Method().Type("SYS"),
         Login(1033, Answer(1033, {'A', 'B', 'C'})), PROTOCOL_OK,
         [] {
             std::vector<StoreExpect> s = {{DATA_TYPE_STRING, 0, 0, "ABC"}};
             for (auto& e : Cells(0, {'A', 'B', 'C'})) s.push_back(e);
             return s;
         }()},
        {"an answer of another command is acknowledged and passed over", Method().Type("DEMAND"),
         {{Request(1000), {Answer(2013, {1, 0, 0, 0})}}, {kAck}}, PROTOCOL_TIMEOUT, {}},
        {"response type 1", Method().Type("DEMAND"), Login(2013, Answer(2013, {1, 0, 0, 0}, 1)), PROTOCOL_DRIVER_ERROR,
         {}, "Recvived Response Code Error. Need Code = 0, Received Type = 1h"},
        {"silence", Method().Type("DEMAND"), {{Request(1000)}}, PROTOCOL_TIMEOUT, {}},
        {"2048 bytes without the end", Method().Type("DEMAND"), {{Request(1000), {"02 FF FF " + Repeat(0, 2045)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv116, OptionTextAndPassword) {
    const std::string login = Frame(1000, {}, true, 12, 34, "10.0.0.5", "secret7");
    const std::string loopback = Frame(1000, {}, true, 12, 0);
    const std::string partial = Frame(1000, {}, true, 1, 2, "10.1.0.0");
    const Case cases[] = {
        {"numbers, address and a password cut to 7", Method().Type("DEMAND"), {{login}}, PROTOCOL_TIMEOUT, {}, "",
         "12,34,10.0.0.5,secret789"},
        {"one number keeps the loopback address and the default password", Method().Type("DEMAND"), {{loopback}},
         PROTOCOL_TIMEOUT, {}, "", "12"},
        {"a short address", Method().Type("DEMAND"), {{partial}}, PROTOCOL_TIMEOUT, {}, "", "1,2,10.1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv116, LogsInAgainAfterATimeOutAndHidesThePassword) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("DEMAND"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, Login(2013, Answer(2013, {7, 0, 0, 0})));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    ScriptExchanges(port, {{Request(2013)}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    ScriptExchanges(port, Login(2013, Answer(2013, {8, 0, 0, 0})));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    std::string shown;
    for (const CodeEvent& e : port.Code())
        if (e.kind == CodeEvent::SentByte) shown.push_back(static_cast<char>(e.byte));
    EXPECT_EQ(shown.find("5807"), std::string::npos);
    EXPECT_NE(shown.find("********"), std::string::npos);
}

TEST(Pdrv116, WritesAreCountedAsDone) {
    const Case cases[] = {{"word", WriteWord(1, 0, 5, "X"), {}, PROTOCOL_OK, {}}, {"bit", WriteBit(1, 0, 1), {}, PROTOCOL_OK, {}}};
    for (const Case& c : cases) RunCase(kPlugin, c);
}

}  // namespace
