// Xantrex CCU2 (pdrv078) through the real plug-in: the login, keyword reads and writes over a
// line that doubles every DLE, the reply checks in their order, and the password setting. The
// frames are built here with their own BCC and doubling, never with the driver's code.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "drivers/energy/common/tests/ccu2_frames.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv078";

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using energy::test::Be32;
using energy::test::Ccu2Wire;
constexpr uint32_t kSign = energy::test::kCcu2Sign, kChallenge = energy::test::kCcu2Challenge;

std::string Frame(uint8_t command, const Bytes& data) { return ToHex(Ccu2Wire(command, data)); }

std::vector<Exchange> Login(uint32_t sign = kSign) {
    return {{Frame(0x37, Bytes{0x4E, 0x21} + Be32(sign)), {Frame(0x37, Bytes{0x4E, 0x21} + Be32(kChallenge))}},
            {Frame(0x37, Bytes{0x4E, 0x22} + Be32(sign ^ kChallenge)), {Frame(0x37, {0x4E, 0x22, 0, 0, 0, 0})}}};
}

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) out = out + WordDwordFloat(first++, v);
    return out;
}

const Bytes kStatusData{1, 2, 0, 3, 4, 5, 0, 0, 1, 0};
const std::string kStatusRequest = Frame(0x23, {});
const std::vector<StoreExpect> kStatusStores = Cells(0, {1, 2, 3, 4, 5, 256});
// A status whose BCC is 10h: the inverter must double it.
const Bytes kStatusBcc10{1, 2, 0, 3, 4, 5, 0, 0, 1, 0x33};
const std::string kStatusBcc10Body = "10 02 23 01 02 00 03 04 05 00 00 01 33 10 03";

std::vector<Exchange> LoggedIn(const std::vector<Exchange>& rest) { return Login() + rest; }

// Waits (at most five seconds) until a fresh binding's first frame is the password sign of
// `sign`: the plug-in's settings store polls for this process's changes.
bool FirstFrameSigns(uint32_t sign) {
    for (int i = 0; i < 50; ++i) {
        plat::ScopedFakeClock clock;
        KitPort port;
        const int m = port.AddMethod(Method().Type("STS"));
        DriverUnderTest driver(kPlugin, port);
        port.Device().AcceptAnyRequest(true);
        driver.ReadStep(m);
        if (port.Device().Sent() == Ccu2Wire(0x37, Bytes{0x4E, 0x21} + Be32(sign))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// First in this file: the plug-in reads the setting through on its first lookup.
TEST(XantrexCcu2, ThePasswordIsASetting) {
    const char* key = "Software\\Halvoren\\Xantrex CCU2";
    plat::Registry().SetString(key, "Password", "AB");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_TRUE(FirstFrameSigns('A' + 'B'));
    // The option's password overrides the setting.
    RunCase(kPlugin, {"option password", Method().Type("STS"), {{Login('C')[0].request}}, PROTOCOL_TIMEOUT, {}, "", "0,C"});
    plat::Registry().DeleteValue(key, "Password");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_TRUE(FirstFrameSigns(kSign));
}

TEST(XantrexCcu2, ReadsByTable) {
    const Case cases[] = {
        {.name = "the login, then the status; noise before DLE STX is dropped",
         .call = Method().Type("STS").Buffer(0),
         .exchanges = {Login()[0], Login()[1], {kStatusRequest, {"00 03 10 10 41 " + Frame(0x23, kStatusData)}}},
         .result = PROTOCOL_OK,
         .stores = kStatusStores,
         .lineEnds = "SRSRSR"},
        {"a lone STX starts a frame too", Method().Type("STS").Buffer(0),
         LoggedIn({{kStatusRequest, {"02 23 01 02 00 03 04 05 00 00 01 00 10 03 23"}}}), PROTOCOL_OK, kStatusStores},
        {"a reply in pieces", Method().Type("STS").Buffer(0),
         LoggedIn({{kStatusRequest, {"10", "02 23 01 02 00 03", "04 05 00 00 01 00 10", "03", "23"}}}), PROTOCOL_OK,
         kStatusStores},
        {"a BCC of 10h doubled ends the frame", Method().Type("STS").Buffer(0),
         LoggedIn({{kStatusRequest, {kStatusBcc10Body + " 10 10"}}}), PROTOCOL_OK, Cells(0, {1, 2, 3, 4, 5, 0x133})},
        {"a BCC of 10h sent single waits on", Method().Type("STS").Buffer(0),
         LoggedIn({{kStatusRequest, {kStatusBcc10Body + " 10"}}}), PROTOCOL_TIMEOUT, {}},
        {"a type text no keyword starts reads the status", Method().Type("XYZ").Buffer(0),
         LoggedIn({{kStatusRequest, {Frame(0x23, kStatusData)}}}), PROTOCOL_OK, kStatusStores},
        {"id in lower case: the low byte of the start address", Method().Type("id7").Start(0x0107).Buffer(4),
         LoggedIn({{Frame(0x20, {0x07}), {Frame(0x20, {0x07, 0x00, 0x01, 0x00, 0x02})}}}), PROTOCOL_OK, Cells(4, {1, 2})},
        {"EXT: the low 16 bits of the start address, 10010h read at 0010h", Method().Type("EXT").Start(0x10010).Buffer(0),
         LoggedIn({{Frame(0x36, {0x00, 0x10}), {Frame(0x36, {0x00, 0x10})}}}), PROTOCOL_OK, {}},
        {"EXT at 1010h: the address doubled both ways; 7 text bytes and one number",
         Method().Type("EXT").Start(0x1010).Buffer(0),
         LoggedIn({{Frame(0x36, {0x10, 0x10}), {Frame(0x36, {0x10, 0x10, 'A', 'B', 'C', 'D', 0, 0, 7})}}}), PROTOCOL_OK,
         std::vector<StoreExpect>{{DATA_TYPE_STRING, 0, 0, "ABCD"}} + Cells(0, {0x41424344})},
        {"a 32BIT reply of 6 bytes stores nothing", Method().Type("32BIT").Start(2).Buffer(0),
         LoggedIn({{Frame(0x56, {0, 2}), {Frame(0x56, {0, 2})}}}), PROTOCOL_OK, {}},
        {"EXT answered for another address", Method().Type("EXT").Start(2),
         LoggedIn({{Frame(0x36, {0, 2}), {Frame(0x36, {0, 3, 0, 0, 0, 1})}}}), PROTOCOL_REPLY_REJECTED, {},
         "Received Parameter Address Error. Need Address = 0002h, Read Size = 0003h"},
        {"VER", Method().Type("VER").Buffer(3), LoggedIn({{Frame(0xE2, {}), {Frame(0xE2, {0, 1, 2, 3})}}}), PROTOCOL_OK,
         Cells(3, {0x00010203})},
        {"VER too short", Method().Type("VER"), LoggedIn({{Frame(0xE2, {}), {Frame(0xE2, {0, 1, 2})}}}),
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Size Too Short. Need Size >= 8, Read Size = 7"},
        {"TIME: six words", Method().Type("TIME").Buffer(0),
         LoggedIn({{Frame(0x41, {}), {Frame(0x41, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0x07, 0xE8})}}}), PROTOCOL_OK,
         Cells(0, {1, 2, 3, 4, 5, 2024})},
        {"GET_MSG too short", Method().Type("GET_MSG"), LoggedIn({{Frame(0x08, {}), {Frame(0x08, {1, 2, 3})}}}),
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Size Too Short. Need Size >= 29, Read Size = 7"},
        {"a status reply too short for its fields", Method().Type("STS"),
         LoggedIn({{kStatusRequest, {Frame(0x23, {1, 2})}}}), PROTOCOL_REPLY_REJECTED, {},
         "Received Packet Size Too Short. Need Size >= 14, Read Size = 6"},
        {"the inverter's error code", Method().Type("STS"), {{Login()[0].request, {Frame(0xFD, {})}}},
         PROTOCOL_REPLY_REJECTED, {}, "Bad Data(value range error) Message Received from Inverter.\nError Code = FDh"},
        {"another command", Method().Type("STS"), LoggedIn({{kStatusRequest, {Frame(0x24, kStatusData)}}}),
         PROTOCOL_REPLY_REJECTED, {}, "Received Command Code Error. Need Command = 23h, Read Command = 24h"},
        {"a wrong BCC", Method().Type("STS"), {{Login()[0].request, {"10 02 37 10 03 00"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received BCC Code Error. Need BCC = 37h, Read BCC = 00h"},
        {"a password sign reply that is not 10 bytes", Method().Type("STS"),
         {{Login()[0].request, {Frame(0x37, {0x4E, 0x21})}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Password Sign Code Read Size Error. Need Size = 10, Read Size = 06"},
        {"silence", Method().Type("STS"), {{Login()[0].request}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes of noise", Method().Type("STS"), {{Login()[0].request, {ToHex(Bytes(1024, 0x02))}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(XantrexCcu2, WritesByTable) {
    const Case cases[] = {
        {"EXT to tag 0100: parameter 100 and the value", WriteWord(1, 0x0100, 0x10203, "EXT"),
         LoggedIn({{Frame(0x37, {0x00, 0x64, 0, 1, 2, 3}), {Frame(0x37, {0x00, 0x64, 0, 1, 2, 3})}}}), PROTOCOL_OK, {}},
        {"ID as a bit: tag 0123h is element 12", WriteBit(1, 0x0123, 1, "ID"),
         LoggedIn({{Frame(0x90, {0x0C, 0x00, 0x01}), {Frame(0x90, {})}}}), PROTOCOL_OK, {}},
        {"GOAL carries the value's low byte", WriteWord(1, 0, 0x1210, "goal"),
         LoggedIn({{Frame(0x91, {0x10}), {Frame(0x91, {})}}}), PROTOCOL_OK, {}},
        {"TIME carries the panel's clock", WriteWord(1, 0, 0, "TIME"),
         LoggedIn({{Frame(0x40, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0x07, 0xE8}), {Frame(0x40, {})}}}), PROTOCOL_OK, {}},
        {"SHUT ignores a tag with a letter", WriteWord(1, 0x001A, 0, "SHUT"),
         LoggedIn({{Frame(0x09, {}), {Frame(0x09, {})}}}), PROTOCOL_OK, {}},
        {"FAULT, CLR_FLT, RST_KWH, END_PHO keywords", WriteWord(1, 0, 0, "END_PHO"),
         LoggedIn({{Frame(0x12, {}), {Frame(0x12, {})}}}), PROTOCOL_OK, {}},
        {"EXT answered for another address", WriteWord(1, 0x0100, 5, "EXT"),
         LoggedIn({{Frame(0x37, {0x00, 0x64, 0, 0, 0, 5}), {Frame(0x37, {0x00, 0x65, 0, 0, 0, 5})}}}),
         PROTOCOL_REPLY_REJECTED, {}, "Received Parameter Address Error. Need Address = 0064h, Read Size = 0065h"},
        {"unanswered", WriteWord(1, 0, 0, "SHUT"), LoggedIn({{Frame(0x09, {})}}), PROTOCOL_TIMEOUT, {}},
        {"DO", WriteWord(1, 0, 0, "DO"), {}, PROTOCOL_REPLY_REJECTED, {}, "Write Command Input Error. Write Command = DO"},
        {"EXT to a tag with a letter is refused unsent", WriteWord(1, 0x001A, 5, "EXT"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"EXT of NaN is refused unsent", WriteWord(1, 0x0100, std::nan(""), "EXT"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"GOAL of -inf is refused unsent", WriteWord(1, 0, -HUGE_VAL, "GOAL"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"ID to tag 0300: the low byte of 300, element 44", WriteWord(1, 0x0300, 5, "ID"),
         LoggedIn({{Frame(0x90, {0x2C, 0x00, 0x05}), {Frame(0x90, {})}}}), PROTOCOL_OK, {}},
        {"EXT to a tag above FFFFh is read whole: parameter 10005, not 5", WriteWord(1, 0x10005, 5, "EXT"),
         LoggedIn({{Frame(0x37, {0x27, 0x15, 0, 0, 0, 5}), {Frame(0x37, {0x27, 0x15, 0, 0, 0, 5})}}}), PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The login stays at its step until a reply is good; five time-outs of reads or writes start it
// again; the sign never shows in the code view.
TEST(XantrexCcu2, LoginStepsAndTimeOuts) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("STS").Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const std::vector<Exchange> login = Login();
    ScriptExchanges(port, {{login[0].request, {Frame(0xFF, {})}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_REPLY_REJECTED);
    std::string shown;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::SentByte) shown.push_back(static_cast<char>(e.byte));
    }
    EXPECT_EQ(shown, std::string("\x10\x02\x37\x4E\x21****\x10\x03", 11) + char(0x37 ^ 0x4E ^ 0x21 ^ 0x02 ^ 0x16));
    ScriptExchanges(port, login + std::vector<Exchange>{{kStatusRequest, {Frame(0x23, kStatusData)}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    for (int i = 0; i < 4; ++i) {
        ScriptExchanges(port, {{kStatusRequest}});
        EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    }
    ScriptExchanges(port, {{Frame(0x09, {})}});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "SHUT"), PROTOCOL_TIMEOUT);
    ScriptExchanges(port, {{login[0].request}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(port.Device().Done());
}

TEST(XantrexCcu2, TitleAndCaptions) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Xantrex Inverter by CCU2");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    ASSERT_EQ(draw.Calls().size(), 5u);
    EXPECT_EQ(draw.Calls()[1].text, "read type,");
    EXPECT_EQ(draw.Calls()[4].text, "read Size(Xantrex Inverter by CCU2)");
    port.AddMethod(Method().Station(1).Type("EXT").Start(0x1F, true).Buffer(7).Size(2));
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);  // unit 9: the read size 4 units into its cell
}

}  // namespace
