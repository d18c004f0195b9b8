// DMC-M Xantrex reads and writes through the real plug-in: tables against a scripted gateway, and
// one exchange with a gateway played over a loopback TCP connection.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>

#include "drivers/energy/common/tests/ccu2_frames.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/modbus/tests/support/live_driver.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv035";

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using energy::test::Be32;
using energy::test::Ccu2Wire;

// The inverter's reply as the gateway hands it over: 02, the command, the data, 03, the XOR.
Bytes Content(uint8_t command, const Bytes& data) {
    uint8_t bcc = command;
    for (uint8_t b : data) bcc ^= b;
    return Bytes{0x02, command} + data + Bytes{0x03, bcc};
}

// The gateway message of a request, its length field counting all of it; the write itself opens
// its CDATA with a '>'.
std::string Request(int comPort, bool sign, const Bytes& frame, bool write = false) {
    Bytes m = Text("e0000<DMC><VERSION>1.0.0.0</VERSION><REQUEST>COMMAND</REQUEST><COMPORT>" + std::to_string(comPort) +
                   "</COMPORT><COMMANDS><VALUE CODE=\"1\" CCU_PASSWORD=\"" + (sign ? "1" : "0") + "\"><![CDATA[" +
                   (write ? ">" : "")) +
              frame + Text("]]></VALUE></COMMANDS></DMC>[END]");
    char length[8];
    std::snprintf(length, sizeof length, "%04zu", m.size());
    std::copy(length, length + 4, m.begin() + 1);
    return ToHex(m);
}

std::string Answer(const Bytes& content, const std::string& code = "200", const std::string& extra = "") {
    return ToHex(Text("e0000<DMC><CODE>" + code + "</CODE>" + extra + "<COMMANDS><VALUE CODE=\"1\"><![CDATA[") + content +
                 Text("]]></VALUE></COMMANDS></DMC>[END]"));
}

const std::string kPoll = ToHex(Text("d0012[END]"));  // 0012 for its ten bytes
const std::string kBusy = ToHex(Text("d0012<DMC><CODE>200</CODE></DMC>[END]"));

constexpr uint32_t kSign = energy::test::kCcu2Sign, kChallenge = energy::test::kCcu2Challenge;

std::vector<Exchange> Login(int comPort = 2, uint32_t sign = kSign) {
    return {{Request(comPort, true, Ccu2Wire(0x37, Bytes{0x4E, 0x21} + Be32(sign))),
             {Answer(Content(0x37, Bytes{0x4E, 0x21} + Be32(kChallenge)))}},
            {Request(comPort, false, Ccu2Wire(0x37, Bytes{0x4E, 0x22} + Be32(sign ^ kChallenge))),
             {Answer(Content(0x37, {0x4E, 0x22, 0, 0, 0, 0}))}}};
}

std::vector<Exchange> operator+(std::vector<Exchange> a, const std::vector<Exchange>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (const StoreExpect& s : WordDwordFloat(first++, v)) out.push_back(s);
    }
    return out;
}

// Waits (at most five seconds) until a fresh binding's first message carries the password sign
// of `sign`: the plug-in's settings store polls for this process's changes.
bool FirstMessageSigns(uint32_t sign) {
    for (int i = 0; i < 50; ++i) {
        plat::ScopedFakeClock clock;
        KitPort port;
        const int m = port.AddMethod(Method().Type("STS"));
        DriverUnderTest driver(kPlugin, port);
        port.Device().AcceptAnyRequest(true);
        driver.ReadStep(m);
        if (ToHex(port.Device().Sent()) == Login(2, sign)[0].request) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// First in this file: the plug-in reads the setting through on its first lookup.
TEST(DmcmXantrex, ThePasswordIsASetting) {
    const char* key = "Software\\Halvoren\\Xantrex CCU2";
    plat::Registry().SetString(key, "Password", "AB");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_TRUE(FirstMessageSigns('A' + 'B'));
    plat::Registry().DeleteValue(key, "Password");
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_TRUE(FirstMessageSigns(kSign));
}

const Bytes kStatusData{1, 2, 0, 3, 4, 5, 0, 0, 1, 0};
const std::string kStatusRequest = Request(2, false, Ccu2Wire(0x23, {}));
const std::vector<StoreExpect> kStatusStores = Cells(0, {1, 2, 3, 4, 5, 256});

TEST(DmcmXantrex, ReadsByTable) {
    const Case cases[] = {
        {"the login, then the status", Method().Type("STS").Buffer(0),
         Login() + std::vector<Exchange>{{kStatusRequest, {Answer(Content(0x23, kStatusData))}}}, PROTOCOL_OK,
         kStatusStores},
        {"a gateway port and password from the option", Method().Type("").Buffer(0),
         Login(5, 'A' + 'B') + std::vector<Exchange>{{Request(5, false, Ccu2Wire(0x23, {})), {Answer(Content(0x23, kStatusData))}}},
         PROTOCOL_OK, kStatusStores, "", "5,AB"},
        {"an empty first option field is port 0, an empty second keeps the password", Method().Buffer(0),
         Login(0) + std::vector<Exchange>{{Request(0, false, Ccu2Wire(0x23, {})), {Answer(Content(0x23, kStatusData))}}},
         PROTOCOL_OK, kStatusStores, "", ",  "},
        {"id: the low byte of the start address, words from byte 3", Method().Type("id7").Start(0x0107).Buffer(4),
         Login() + std::vector<Exchange>{{Request(2, false, Ccu2Wire(0x20, {0x07})),
                                          {Answer(Content(0x20, {0x07, 0x00, 0x01, 0x00, 0x02}))}}},
         PROTOCOL_OK, Cells(4, {1, 2})},
        {"EXT at 1010h: the address doubled on the wire, the text and the numbers stored",
         Method().Type("EXT").Start(0x1010).Buffer(0),
         Login() + std::vector<Exchange>{{Request(2, false, Ccu2Wire(0x36, {0x10, 0x10})),
                                          {Answer(Content(0x36, {0x10, 0x10, 'A', 'B', 'C', 'D', 0, 0, 0, 7}))}}},
         PROTOCOL_OK,
         std::vector<StoreExpect>{{DATA_TYPE_STRING, 0, 0, "ABCD"}} + Cells(0, {0x41424344, 7})},
        {"a busy gateway is polled until it answers", Method().Type("STS").Buffer(0),
         Login() + std::vector<Exchange>{{kStatusRequest, {kBusy}}, {kPoll, {kBusy}}, {kPoll, {Answer(Content(0x23, kStatusData))}}},
         PROTOCOL_OK, kStatusStores},
        {"noise before the answer's first letter", Method().Type("STS").Buffer(0),
         Login() + std::vector<Exchange>{{kStatusRequest, {"00 FF 0D 0A " + Answer(Content(0x23, kStatusData))}}},
         PROTOCOL_OK, kStatusStores},
        {"a status reply too short for its fields", Method().Type("STS").Buffer(0),
         Login() + std::vector<Exchange>{{kStatusRequest, {Answer(Content(0x23, {1, 2}))}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Packet Size Too Short. Need Size >= 14, Read Size = 6"},
        {"gateway code 400", Method().Type("STS"), {{Login()[0].request, {Answer(Content(0x37, {}), "400")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received 'CODE' Data Value Error. Need Value = 200, Received Value = 400.\nDoes Not Exist RS-232C Command."},
        {"gateway code 999", Method().Type("STS"), {{Login()[0].request, {Answer(Content(0x37, {}), "999")}}},
         PROTOCOL_REPLY_REJECTED, {},
         "Received 'CODE' Data Value Error. Need Value = 200, Received Value = 999.\nUnknown Error Code."},
        {"no CODE", Method().Type("STS"), {{Login()[0].request, {ToHex(Text("e0010<DMC></DMC>[END]"))}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Does Not Exist 'CODE' Parameter."},
        {"CODE 200 with a MESSAGE", Method().Type("STS"),
         {{Login()[0].request, {Answer(Content(0x37, {}), "200", "<MESSAGE>COM busy</MESSAGE>")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Error Code From DMC-M. \nCOM busy."},
        {"an empty CDATA", Method().Type("STS"), {{Login()[0].request, {Answer({})}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Packet Data Value Size <= 0."},
        {"no VALUE", Method().Type("STS"), {{Login()[0].request, {ToHex(Text("e0010<CODE>200</CODE>[END]"))}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Data Value Start Element Does Not Exist."},
        {"a password sign reply that is not 10 bytes", Method().Type("STS"),
         {{Login()[0].request, {Answer(Content(0x37, {0x4E, 0x21}))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Password Sign Code Read Size Error. Need Size = 10, Read Size = 06"},
        {"the inverter's error code", Method().Type("STS"), {{Login()[0].request, {Answer(Content(0xFB, {}))}}},
         PROTOCOL_REPLY_REJECTED, {},
         "Command Ignored(action can not be executed) Message Received from Inverter.\nError Code = FBh"},
        {"a wrong BCC", Method().Type("STS"), {{Login()[0].request, {Answer({0x02, 0x37, 0x03, 0x00})}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Code Error. Need BCC = 37h, Read BCC = 00h"},
        {"silence", Method().Type("STS"), {{Login()[0].request}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(DmcmXantrex, WritesByTable) {
    auto write = [](int comPort, uint8_t command, const Bytes& data) {
        return Request(comPort, false, Ccu2Wire(command, data), true);
    };
    const Case cases[] = {
        {"EXT to tag 0100 names the configured gateway port", WriteWord(1, 0x0100, 5, "EXT"),
         Login(4) + std::vector<Exchange>{{write(4, 0x37, {0x00, 0x64, 0, 0, 0, 5}),
                                           {Answer(Content(0x37, {0x00, 0x64, 0, 0, 0, 5}))}}},
         PROTOCOL_OK, {}, "", "4"},
        {"ID as a bit: tag 0123h is element 12", WriteBit(1, 0x0123, 1, "ID"),
         Login() + std::vector<Exchange>{{write(2, 0x90, {0x0C, 0x00, 0x01}), {Answer(Content(0x90, {}))}}},
         PROTOCOL_OK, {}},
        {"GOAL carries the value's low byte", WriteWord(1, 0, 0x1234, "goal"),
         Login() + std::vector<Exchange>{{write(2, 0x91, {0x34}), {Answer(Content(0x91, {}))}}}, PROTOCOL_OK, {}},
        {"TIME carries the panel's clock", WriteWord(1, 0, 0, "TIME"),
         Login() + std::vector<Exchange>{{write(2, 0x40, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0x07, 0xE8}),
                                          {Answer(Content(0x40, {}))}}},
         PROTOCOL_OK, {}},
        {"SHUT ignores a tag with a letter", WriteWord(1, 0x001A, 0, "SHUT"),
         Login() + std::vector<Exchange>{{write(2, 0x09, {}), {Answer(Content(0x09, {}))}}}, PROTOCOL_OK, {}},
        {"a busy gateway is polled within the write", WriteWord(1, 0, 0, "CLR_FLT"),
         Login() + std::vector<Exchange>{{write(2, 0xA0, {}), {kBusy}}, {kPoll, {Answer(Content(0xA0, {}))}}},
         PROTOCOL_OK, {}},
        {"EXT answered for another address", WriteWord(1, 0x0100, 5, "EXT"),
         Login() + std::vector<Exchange>{{write(2, 0x37, {0x00, 0x64, 0, 0, 0, 5}),
                                          {Answer(Content(0x37, {0x00, 0x65, 0, 0, 0, 5}))}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Parameter Address Error. Need Address = 0064h, Read Size = 0065h"},
        {"unanswered", WriteWord(1, 0, 0, "SHUT"), {{Login()[0].request}},
         PROTOCOL_TIMEOUT, {}},
        {"DO", WriteWord(1, 0, 0, "DO"), {}, PROTOCOL_REPLY_REJECTED, {}, "Write Command Input Error. Write Command = DO"},
        {"EXT to a tag with a letter is refused unsent", WriteWord(1, 0x001A, 5, "EXT"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"ID of +inf is refused unsent", WriteWord(1, 0x0300, HUGE_VAL, "ID"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"ID to tag 0300: the low byte of 300, element 44", WriteWord(1, 0x0300, 5, "ID"),
         Login() + std::vector<Exchange>{{write(2, 0x90, {0x2C, 0x00, 0x05}), {Answer(Content(0x90, {}))}}},
         PROTOCOL_OK, {}},
        {"EXT to a tag above FFFFh is read whole: parameter 10005, not 5", WriteWord(1, 0x10005, 5, "EXT"),
         Login() + std::vector<Exchange>{{write(2, 0x37, {0x27, 0x15, 0, 0, 0, 5}),
                                          {Answer(Content(0x37, {0x27, 0x15, 0, 0, 0, 5}))}}},
         PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// In a read each poll of a busy gateway restarts the time-out (3 s): the status after a busy
// answer at 2.5 s comes 2 s after the poll. A gateway busy every 1.5 s holds the read only until
// four time-outs from its start (12 s): the status at 12.1 s is not taken.
TEST(DmcmXantrex, EachPollOfARead) {
    const std::string status = Answer(Content(0x23, kStatusData));
    std::vector<Exchange> busy = Login() + std::vector<Exchange>{{kStatusRequest, {After(1500, kBusy)}}};
    for (int i = 0; i < 6; ++i) busy.push_back({kPoll, {After(1500, kBusy)}});
    busy.push_back({kPoll, {After(1500, status)}});
    const Case cases[] = {
        {.name = "restarts the time-out",
         .call = Method().Type("STS").Buffer(0),
         .exchanges = Login() + std::vector<Exchange>{{kStatusRequest, {After(2500, kBusy)}}, {kPoll, {After(2000, status)}}},
         .result = PROTOCOL_OK,
         .stores = kStatusStores,
         .lineEnds = "SRSRSRSR"},
        {.name = "ends with a time-out at four time-outs",
         .call = Method().Type("STS").Buffer(0),
         .exchanges = busy,
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(status).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The login stays at its step until a reply is good; five time-outs start it again.
TEST(DmcmXantrex, LoginStepsAndTimeOuts) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("STS").Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const std::vector<Exchange> login = Login();
    // A refused sign step is sent again by the next read.
    ScriptExchanges(port, {{login[0].request, {Answer(Content(0xFF, {}))}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_REPLY_REJECTED);
    ScriptExchanges(port, login + std::vector<Exchange>{{kStatusRequest, {Answer(Content(0x23, kStatusData))}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // Logged in: four time-outs keep the login, the fifth drops it.
    for (int i = 0; i < 5; ++i) {
        ScriptExchanges(port, {{kStatusRequest}});
        EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    }
    ScriptExchanges(port, {{login[0].request, {Answer(Content(0x37, Bytes{0x4E, 0x21} + Be32(kChallenge)))}},
                           {login[1].request}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(port.Device().Done());
}

// The password sign never shows in the code view.
TEST(DmcmXantrex, TheSignIsHiddenInTheCodeView) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("STS").Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Login()[0].request}});
    driver.Read(m);
    std::string shown;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::SentByte) shown.push_back(static_cast<char>(e.byte));
    }
    EXPECT_NE(shown.find("<![CDATA[\x10\x02\x37\x4E\x21****\x10\x03"), std::string::npos) << shown;
}

// A gateway played over a loopback TCP connection: the login, a busy answer and the status.
TEST(DmcmXantrex, AGatewayOverLoopbackTcp) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(::listen(listener, 1), 0);

    std::vector<Exchange> script = Login() + std::vector<Exchange>{{kStatusRequest, {kBusy}},
                                                                   {kPoll, {Answer(Content(0x23, kStatusData))}}};
    std::vector<std::string> received;
    std::thread gateway([&] {
        int peer = ::accept(listener, nullptr, nullptr);
        for (const Exchange& e : script) {
            // A request ends with "[END]".
            std::string got;
            char c;
            while (got.size() < 5 || got.compare(got.size() - 5, 5, "[END]") != 0) {
                if (::read(peer, &c, 1) != 1) break;
                got.push_back(c);
            }
            received.push_back(ToHex(Bytes(got.begin(), got.end())));
            for (const ReplyChunk& chunk : e.reply) {
                Bytes b = Hex(chunk.hex);
                ::send(peer, b.data(), b.size(), MSG_NOSIGNAL);
            }
        }
        ::close(peer);
    });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        KitPort port;
        const int m = port.AddMethod(Method().Type("STS").Buffer(0));
        vl::modbustest::LiveDriver driver(kPlugin, port, fd);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.Read(m), PROTOCOL_OK) << driver.ErrorText();
        EXPECT_EQ(port.Dword(5), 256u);
    }
    gateway.join();
    ::close(fd);
    ::close(listener);
    ASSERT_EQ(received.size(), script.size());
    for (size_t i = 0; i < script.size(); ++i) EXPECT_EQ(received[i], script[i].request) << i;
}

TEST(DmcmXantrex, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Type("STS"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "DMC-M Xantrex Inverter CCU2");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "Device,");
    EXPECT_EQ(title.Calls()[4].text, "read size(DMC-M Xantrex Inverter by CCU2)");
    port.AddMethod(Method().Station(1).Type("EXT").Start(0x1F, true).Buffer(7).Size(2));
    RecordingDraw row;
    driver.DrawMethod(row, 1);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, 60 * 9);  // unit 9: the read size 4 units into its cell
}

}  // namespace
