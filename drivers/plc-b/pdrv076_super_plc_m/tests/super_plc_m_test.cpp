// Super PLC M host link through the real plug-in and the kit's scripted controller and tunnel
// server. Frames are built here with their own XOR check, apart from the driver.
#include <gtest/gtest.h>

#include <cmath>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv076";

// The characters, the XOR of all of them as two hexadecimal digits, "*" and the line end.
std::string Framed(const std::string& text, const char* end) {
    unsigned x = 0;
    for (char c : text) x ^= static_cast<unsigned char>(c);
    char fcs[3];
    std::snprintf(fcs, sizeof fcs, "%02X", x);
    return "'" + text + fcs + "*' " + end;
}
std::string Request(const std::string& text) { return Framed(text, "0D 0A"); }
std::string Reply(const std::string& text) { return Framed(text, "0D"); }

Method Read(const char* type, int32_t start, int size, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Buffer(10).Size(size);
}

const std::string kGet = "'GET /TLcomm HTTP/1.0' 0A 0D 0A";
const std::string kDo3 = Request("@01RR00190002");

TEST(SuperPlcM, ReadsByTable) {
    const std::string reply = ToHex(Hex(Reply("@01RR000001ABCD")));
    const Case cases[] = {
        {"DO words from 3: address 19, a 19-byte reply", Read("DO", 3, 2), {{kDo3, {reply}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 0xABCD})},
        {.name = "reply in pieces after noise",
         .call = Read("DO", 3, 2),
         .exchanges = {{kDo3, {"31 " + reply.substr(0, 20), reply.substr(21)}}},
         .stores = Values(DATA_TYPE_WORD, 10, {1, 0xABCD}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"DM from 0 asks for 1", Read("DM", 0, 1), {{Request("@01RD00010001"), {Reply("@01RD000007")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {7})},
        {"a type naming no device reads DM", Read("XYZ", 12, 1, 7), {{Request("@07RD00120001"), {Reply("@07RD000007")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {7})},
        {"lower case; PCOUNTER is not COUNTER", Read("pcounter1", 2, 1),
         {{Request("@01RR02580001"), {Reply("@01RR00FFFF")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {65535})},
        {"DATE", Read("DATE", 1, 1), {{Request("@01RR05170001"), {Reply("@01RR000102")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {0x102})},
        {"DWORD cells", Read("DI", 0, 1).Data(DATA_TYPE_DWORD), {{Request("@01RR00000001"), {Reply("@01RR008000")}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 10, {0x8000})},
        {"ER comes before every other check", Read("DO", 3, 2), {{kDo3, {"'@99er00zz#' 0D"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Super PLC Returned ER Packet. Check Read Size or Address..."},
        {"another station", Read("DO", 3, 2), {{kDo3, {Reply("@02RR000001ABCD")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Station Error. Need Station = 01, Received Station = 02"},
        {"bad check", Read("DO", 3, 2), {{kDo3, {"'@01RR000001ABCD00*' 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Data Error. Need BCC = 44, Received BCC = 00"},
        {"no end mark", Read("DO", 3, 2), {{kDo3, {"'@01RR000001ABCD44#' 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data End Code Error. Need End = *, Received End Code = #(23h)"},
        {"another command", Read("DO", 3, 2), {{kDo3, {Reply("@01RD000001ABCD")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Command Error. Need Station = RR, Received Station = RD"},
        {"one word short", Read("DO", 3, 2), {{kDo3, {Reply("@01RR000001")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size = 19, Received Size = 15"},
        {"end code 13", Read("DO", 3, 2), {{kDo3, {Reply("@01RR13")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Super Plc Returned Error Code-13 (checksum error)"},
        {"end code 01", Read("DO", 3, 2), {{kDo3, {Reply("@01RR01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Super Plc Returned Error Code-01 (Run중에는 사용 불가)"},
        {"end code 0A", Read("DO", 3, 2), {{kDo3, {Reply("@01RR0A")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Super Plc Returned Error Code-0A"},
        {"silence", Read("DO", 3, 2), {{kDo3}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Read("DO", 3, 2), {{kDo3, {"'@' " + Repeat('0', 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"station 100 would reach station 0: refused unsent", Read("DO", 3, 2, 100), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 100, Need 0 ~ 99"},
        {"a reply past the receive area: refused unsent", Read("DM", 1, 254), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 254, Limit = 253"},
        {"an address past four digits: refused unsent", Read("DM", 10000, 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Address = 10000, Limit = 9999"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SuperPlcM, WritesByTable) {
    const char* kDevices = "Write Device Input Error. \nDevice = DM, DI, DO, TIMER, COUNTER, RELAY, PTIMER, PCOUNTER, "
                           "CLOCK, DATE.";
    const Case cases[] = {
        {"DM word 250", WriteWord(1, 0x250, 1234, "DM"), {{Request("@01WD025004D2"), {Reply("@01WD00")}}}, PROTOCOL_OK,
         {}},
        {"value cut to 16 bits, offset of RELAY", WriteWord(0, 0x63, 65536 + 5.7, "relay"),
         {{Request("@00WR01270005"), {Reply("@00WR00")}}}, PROTOCOL_OK, {}},
        {"a bit of DO word 2: read back, bit 5 set", WriteBit(1, 0x25, 1, "DO"),
         {{Request("@01RR00180001"), {Reply("@01RR000101")}}, {Request("@01WR00180121"), {Reply("@01WR00")}}},
         PROTOCOL_OK, {}},
        {"bit cleared", WriteBit(3, 0x20, 0, "TIMER"),
         {{Request("@03RR00340001"), {Reply("@03RR00FFFF")}}, {Request("@03WR0034FFFE"), {Reply("@03WR00")}}},
         PROTOCOL_OK, {}},
        {"a refused read-back ends the bit write", WriteBit(1, 0x25, 1, "DO"),
         {{Request("@01RR00180001"), {Reply("@01RR13")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Super Plc Returned Error Code-13 (checksum error)"},
        {"a bit write to station 0 is refused", WriteBit(0, 0x25, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Bit Station Input Error. Station = 1 ~ 99, Input Station = 0"},
        {"NaN has no 16 bits: refused unsent", WriteWord(1, 0x250, std::nan(""), "DM"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"DM 0", WriteWord(1, 0, 1, "DM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Data Memory Address Input Range Error. Address Input Range = 1 ~ 4000."},
        {"DM 4001", WriteWord(1, 0x4001, 1, "DM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Data Memory Address Input Range Error. Address Input Range = 1 ~ 4000."},
        {"DM at address 10001h is word 10001, past 4000", WriteWord(1, 0x10001, 1, "DM"), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Write Data Memory Address Input Range Error. Address Input Range = 1 ~ 4000."},
        {"a DO bit at address 100025h is word 10002, past 15", WriteBit(1, 0x100025, 1, "DO"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Data Address Input Range Error. Address Input Range = 0 ~ 15."},
        {"CLOCK 4", WriteWord(1, 4, 1, "CLOCK"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Data Address Input Range Error. Address Input Range = 0 ~ 3."},
        {"DI 16", WriteWord(1, 0x16, 1, "DI"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Data Address Input Range Error. Address Input Range = 0 ~ 15."},
        {"PTIMER 64", WriteWord(1, 0x64, 1, "PTIMER"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Data Address Input Range Error. Address Input Range = 0 ~ 63."},
        {"no device", WriteWord(1, 1, 1, "AB"), {}, PROTOCOL_REPLY_REJECTED, {}, kDevices},
        {"an address with a letter is refused unsent", WriteWord(1, 0x1A, 1, "DM"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a word station past 99 is refused unsent", WriteWord(100, 1, 1, "DM"), {}, PROTOCOL_BAD_STATION, {}},
        {"a refused write", WriteWord(1, 1, 1, "DM"), {{Request("@01WD00010001"), {Reply("@01WD01")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Super Plc Returned Error Code-01 (Run중에는 사용 불가)"},
        {"silence", WriteWord(1, 1, 1, "DM"), {{Request("@01WD00010001")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// "ab" encoded by the tunnel server's table: three passes of two characters.
const std::string kAbEncoded = "7C 54 31 32 49 25";

TEST(SuperPlcM, TunnelLoginByTable) {
    const std::string dm = Request("@01RD00010001"), dmReply = Reply("@01RD000007");
    const Case cases[] = {
        {.name = "login lines, then the request",
         .call = Read("DM", 1, 1),
         .exchanges = {{kGet}, {"'quorix' 0D 0A 0D 0A", {"'HTTP/1.0 200' 0D 0A 'ok-1' 0D 0A"}}, {dm, {dmReply}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {7}),
         .option = "1",
         .lineEnds = "SRSR"},
        {"an empty account sends no password", Read("DM", 1, 1),
         {{kGet}, {"0D 0A 0D 0A", {"'OK-1' 0D 0A"}}, {dm, {dmReply}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {7}), "",
         "1,,ab"},
        {"the option's password, encoded", WriteWord(1, 1, 1, "DM"),
         {{kGet}, {"'user' 0D 0A " + kAbEncoded + " 0D 0A", {"'OK-1' 0D 0A"}},
          {Request("@01WD00010001"), {Reply("@01WD00")}}},
         PROTOCOL_OK, {}, "", "1,user,ab"},
        {"no answer: the time-out, nothing else sent", Read("DM", 1, 1),
         {{kGet}, {"'quorix' 0D 0A 0D 0A", {"'WAIT' 0D 0A"}}}, PROTOCOL_TIMEOUT, {}, "", "1"},
        {"an answer past the receive area", Read("DM", 1, 1), {{kGet}, {"'quorix' 0D 0A 0D 0A", {Repeat('x', 1024)}}},
         PROTOCOL_SIZE_TOO_BIG, {}, "", "1"},
        {"tunnel off: no login", Read("DM", 1, 1), {{dm, {dmReply}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {7}), "",
         "0,user,ab"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SuperPlcM, OneLoginPerPortAndThePasswordHidden) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("DM", 1, 1));
    DriverUnderTest driver(kPlugin, port, {.optionText = "1,user,ab"});
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Super PLC M Series Host Link");
    EXPECT_EQ(driver.MinorVersion(), 7);

    // A failed login leaves the port logged out: the next read tries again.
    ScriptExchanges(port, {{kGet}, {"'user' 0D 0A " + kAbEncoded + " 0D 0A"}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    ScriptExchanges(port, {{kGet}, {"'user' 0D 0A " + kAbEncoded + " 0D 0A", {"'OK-1' 0D 0A"}},
                           {Request("@01RD00010001"), {Reply("@01RD000007")}},
                           {Request("@01RD00010001"), {Reply("@01RD000008")}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);  // straight to the request
    EXPECT_TRUE(port.Device().Done()) << ::testing::PrintToString(port.Device().Leftovers());
    EXPECT_EQ(port.Word(10), 8);

    // The code view shows the password's place, never its characters.
    std::string shown;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::SentByte) shown += static_cast<char>(e.byte);
    }
    EXPECT_NE(shown.find("user\r\n******\r\n"), std::string::npos);
    EXPECT_EQ(shown.find("|T12I%"), std::string::npos);
}

// Waits (at most five seconds) until a fresh binding logs in with `block`: the plug-in's
// settings store polls for this process's changes.
bool LoginBlockIs(const std::string& block) {
    for (int i = 0; i < 50; ++i) {
        plat::ScopedFakeClock clock;
        KitPort port;
        const int m = port.AddMethod(Read("DM", 1, 1));
        DriverUnderTest driver(kPlugin, port, {.optionText = "1,user"});
        port.Device().AcceptAnyRequest(true);
        driver.ReadStep(m);
        if (port.Device().Writes().size() >= 2 && port.Device().Writes()[1] == Hex(block)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(SuperPlcM, ThePasswordIsASetting) {
    const char* key = "Software\\Halvoren\\Super PLC M";
    plat::Registry().SetString(key, "Password", "ab");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_TRUE(LoginBlockIs("'user' 0D 0A " + kAbEncoded + " 0D 0A"));
    plat::Registry().DeleteValue(key, "Password");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_TRUE(LoginBlockIs("'user' 0D 0A 0D 0A"));
}

TEST(SuperPlcM, MethodList) {
    KitPort port;
    const int m = port.AddMethod(Read("DO", 3, 2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw draw;
    driver.DrawTitle(draw);
    ASSERT_EQ(draw.Calls().size(), 5u);
    EXPECT_EQ(draw.Calls()[0].text, "Station,");
    EXPECT_EQ(draw.Calls()[4].text, "read size(Super PLC M Series Host Link)");
    driver.DrawMethod(draw, m);
    EXPECT_EQ(draw.Calls().size(), 10u);
}

}  // namespace
