// Mitsubishi wind turbines over C-NET (pdrv018) through the real plug-in, with turbines played on
// loopback UDP by the test: requests and their first-contact repeat, typed data blocks of one or
// two replies, the reply checks in their order, DATA, TIME and ALARM commands and their refusals.
// Each test process puts its panel and turbines on its own loopback network 127.0.K.x; the
// panel's sockets bind 127.0.K.1 (the LocalAddress setting), so the turbines can bind the same
// port numbers at their own addresses. Frames are built here with their own check word.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv018";

int Net() {
    static const int k = 1 + static_cast<int>(getpid() % 250);
    return k;
}
uint32_t Ip(int host) { return 127u << 24 | uint32_t(Net()) << 8 | uint32_t(host); }
std::string Option(const std::string& rest = "") { return "127.0." + std::to_string(Net()) + ".7" + rest; }

class LoopbackPanel : public testing::Environment {
public:
    void SetUp() override {
        plat::Registry().SetString("Software\\Halvoren\\Mitsubishi Wind Turbine C-NET", "LocalAddress",
                                   "127.0." + std::to_string(Net()) + ".1");
        ASSERT_TRUE(plat::Registry().Flush());
    }
};
const testing::Environment* const kPanel = testing::AddGlobalTestEnvironment(new LoopbackPanel);

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Le16(unsigned v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
Bytes LeFloat(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return Le32(v);
}

// A frame: header of the source node and port byte, sequence number, check word, code, data.
Bytes Frame(uint8_t source, uint8_t portByte, uint32_t sequence, uint16_t code, const Bytes& data, int checkSkew = 0) {
    const Bytes tail = Le16(code) + data;
    uint16_t check = 0;
    for (size_t i = 0; i + 1 < tail.size(); i += 2) check ^= uint16_t(tail[i] | tail[i + 1] << 8);
    check = uint16_t((check ^ 0xFFFF) + checkSkew);
    const unsigned body = unsigned(tail.size() + 6);
    Bytes header{source, 0x10};
    header = header + Le16(body) + Le16(body) + Bytes{portByte} + Bytes(11, 0);
    return header + Le32(sequence) + Le16(check) + tail;
}

// A read reply of turbine `node`: type words A and B, then blocks of kind and data.
struct Block {
    uint8_t kind;
    Bytes data;
};
Bytes ReadReply(uint8_t node, uint16_t typeA, uint16_t typeB, const std::vector<Block>& blocks, int checkSkew = 0) {
    Bytes data = Le16(typeA) + Le16(typeB) + Le32(uint32_t(blocks.size()));
    for (const Block& b : blocks) data = data + Bytes{0, 0, b.kind, 0} + Le32(uint32_t(b.data.size())) + b.data;
    return Frame(node, 31, 9, 13, data, checkSkew);
}

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) out = out + WordDwordFloat(first++, v);
    return out;
}

// A turbine on loopback: bound at 127.0.K.node on its request port; replies go to the panel at
// 127.0.K.1.
class Turbine {
public:
    Turbine(int node, uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Address(Ip(node), port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Turbine() { ::close(fd_); }
    bool Bound() const { return bound_; }
    // The next datagram within ms, empty when none came.
    Bytes Receive(int ms = 10000) {  // generous: a loaded machine may be slow to send
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return {};
        Bytes b(6000);
        const ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
        b.resize(n > 0 ? size_t(n) : 0);
        return b;
    }
    void Send(uint16_t port, const Bytes& bytes) {
        sockaddr_in to = Address(Ip(1), port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    static sockaddr_in Address(uint32_t ip, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(ip);
        a.sin_port = htons(port);
        return a;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// The plug-in bound to a port whose option text is the panel's node address and `rest`.
BindOptions WithOption(const std::string& rest = "") {
    static thread_local std::string text;
    text = Option(rest);
    BindOptions options;
    options.optionText = text.c_str();
    return options;
}

// Steps a read until its result (real time: replies travel on real sockets).
int32_t Finish(DriverUnderTest& driver, int method) {
    for (int i = 0; i < 3000; ++i) {
        const int32_t r = driver.ReadStep(method);
        if (r != PROTOCOL_PENDING) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return PROTOCOL_PENDING;
}

// ---- Reads ------------------------------------------------------------------------------------

struct ReadCase {
    std::string name;
    std::string optionRest;           // option fields after the node address
    std::vector<Bytes> first;         // datagrams on the first reply port
    std::vector<Bytes> second;        // datagrams on the second reply port
    int32_t result;
    std::vector<StoreExpect> stores;
    std::string errorText;
    int32_t readSec = 3;
};

void RunRead(const ReadCase& c) {
    SCOPED_TRACE(c.name);
    KitPort port;
    port.SetTimeouts(c.readSec, 3);
    const int m = port.AddMethod(Method().Station(12).Buffer(10));
    DriverUnderTest driver(kPlugin, port, WithOption(c.optionRest));
    ASSERT_TRUE(driver.Bound());
    Turbine turbine(12, 3021);
    ASSERT_TRUE(turbine.Bound());
    port.ClearLogs();
    ASSERT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    // First contact: the request goes out twice.
    EXPECT_EQ(turbine.Receive().size(), 34u);
    EXPECT_EQ(turbine.Receive().size(), 34u);
    for (const Bytes& d : c.first) turbine.Send(3031, d);
    for (const Bytes& d : c.second) turbine.Send(3071, d);
    EXPECT_EQ(Finish(driver, m), c.result);
    ExpectStores(port, c.stores, c.name);
    if (!c.errorText.empty()) {
        EXPECT_EQ(driver.ErrorText(), c.errorText);
    }
    EXPECT_TRUE(port.Device().Sent().empty()) << "the host device carries no traffic";
}

TEST(CnetWind, ARequestItsRepeatAndTwoReplies) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(12).Buffer(10));
    DriverUnderTest driver(kPlugin, port, WithOption());
    ASSERT_TRUE(driver.Bound());
    Turbine turbine(12, 3021);
    ASSERT_TRUE(turbine.Bound());
    ASSERT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    const Bytes nodes = Le32(7) + Le32(12);
    EXPECT_EQ(ToHex(turbine.Receive()), ToHex(Frame(7, 21, 2, 12, nodes)));
    EXPECT_EQ(ToHex(turbine.Receive()), ToHex(Frame(7, 21, 3, 12, nodes)));
    // A frame of turbine 13 first: dropped, the wait goes on for 12.
    turbine.Send(3031, ReadReply(13, 4, 1, {{1, Le16(99)}}));
    turbine.Send(3031, ReadReply(12, 4, 1, {{2, Le32(70000) + Le32(5)}, {1, Le16(1) + Le16(2) + Le16(3)}}));
    turbine.Send(3071, ReadReply(12, 5, 5, {{0, Le32(76543)}}));
    EXPECT_EQ(Finish(driver, m), PROTOCOL_OK);
    ExpectStores(port, Cells(10, {70000, 5, 1, 2, 3}) + Cells(410, {76.543}), "two replies");
    // Known now: the next request goes out once.
    ASSERT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    EXPECT_EQ(ToHex(turbine.Receive()), ToHex(Frame(7, 21, 4, 12, nodes)));
    EXPECT_TRUE(turbine.Receive(200).empty());
}

TEST(CnetWind, ReadsByTable) {
    Bytes floats;
    for (int i = 0; i < 12; ++i) floats = floats + LeFloat(float(i) + 0.5f);
    const Bytes good = ReadReply(12, 4, 1, {{1, Le16(7)}});
    const Bytes skewed = ReadReply(12, 4, 1, {{1, Le16(7)}}, 1);
    Bytes short25 = Frame(12, 31, 1, 13, {});  // body 7: the code's second byte missing
    short25.pop_back();
    short25[2] = short25[4] = 7;
    char sums[100];
    const unsigned received = skewed[22] | skewed[23] << 8;
    std::snprintf(sums, sizeof sums, "Received Check Sum Data Error. Need Sum = %04Xh, Received Sum = %04Xh",
                  (received - 1) & 0xFFFF, received);
    const ReadCase cases[] = {
        {"float limit 5 and no second reply: 5 of 12 floats, the next block after the fifth", ",3,0",
         {ReadReply(12, 10, 1, {{2, floats}, {1, Le16(9)}})}, {}, PROTOCOL_OK,
         Cells(10, {0.5, 1.5, 2.5, 3.5, 4.5, 9})},
        {"a block of type 7 takes no cell", ",310,0", {ReadReply(12, 7, 2, {{2, Le32(1)}, {1, Bytes{4, 5}}})}, {},
         PROTOCOL_OK, Cells(10, {4, 5})},
        {"a reply shorter than 34 bytes stores nothing", ",310,0", {Frame(12, 31, 1, 13, Le16(1) + Le16(1) + Bytes{0, 0})},
         {}, PROTOCOL_OK, {}},
        {"a block past the bytes received ends the reply", ",310,0",
         {ReadReply(12, 1, 1, {{1, Le16(3)}, {1, Le16(4)}}) + Bytes{}}, {}, PROTOCOL_OK, Cells(10, {3, 4})},
        {"a reply in two datagrams", ",310,0", {Bytes(good.begin(), good.begin() + 20), Bytes(good.begin() + 20, good.end())},
         {}, PROTOCOL_OK, Cells(10, {7})},
        {"25 bytes", ",310,0", {short25}, {}, PROTOCOL_REPLY_REJECTED, {},
         "Received Packet Size is Too Short. Need Size >= 26, Received Size = 25"},
        {"a wrong check word", ",310,0", {skewed}, {}, PROTOCOL_REPLY_REJECTED, {}, sums},
        {"an alarm reply to a read", ",310,0", {Frame(12, 31, 1, 15, Le32(12))}, {}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Code Error. Need Data Code = 13, Received Data Code = 15(0Fh)"},
        {"a refused first reply is the result; the second's values are stored", "", {skewed}, {ReadReply(12, 4, 1, {{1, Le16(8)}})}, PROTOCOL_REPLY_REJECTED,
         Cells(410, {8})},
        {"silence", "", {}, {}, PROTOCOL_TIMEOUT, {}, "", 1},
    };
    for (const ReadCase& c : cases) RunRead(c);
}

// The sender of a datagram is not looked at: the turbine's reply comes through another host (a
// gateway), a frame of another node from the turbine's own address is shown and dropped, and an
// empty datagram is passed over.
TEST(CnetWind, RepliesAreToldByTheirNodeNotTheirSender) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(12).Buffer(10));
    DriverUnderTest driver(kPlugin, port, WithOption(",310,0"));
    ASSERT_TRUE(driver.Bound());
    Turbine turbine(12, 3021), gateway(13, 3021);
    ASSERT_TRUE(gateway.Bound());
    ASSERT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    turbine.Receive();
    turbine.Receive();
    turbine.Send(3031, ReadReply(13, 4, 1, {{1, Le16(66)}}));
    turbine.Send(3031, {});
    gateway.Send(3031, ReadReply(12, 4, 1, {{1, Le16(7)}}));
    EXPECT_EQ(Finish(driver, m), PROTOCOL_OK);
    ExpectStores(port, Cells(10, {7}), "node 12's reply through the gateway");
    int shown = 0, lineEnds = 0;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::RecvByte && e.byte == 66) ++shown;
        if (e.kind == CodeEvent::RecvLineEnd) ++lineEnds;
    }
    EXPECT_EQ(shown, 1) << "node 13's frame is shown";
    EXPECT_EQ(lineEnds, 2) << "one received line per frame";
}

TEST(CnetWind, TheGroupOfThePort) {
    KitPort port;
    const int first = port.AddMethod(Method().Station(30).Buffer(0));
    const int other = port.AddMethod(Method().Station(5).Buffer(0));
    DriverUnderTest driver(kPlugin, port, WithOption(",310,0"));
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.ReadStep(other), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Read WTG IP No(Station) Input Error. Need IP = 24 ~ 46, Input IP = 5");
    EXPECT_EQ(driver.WriteWord(5, 1, 1, "DATA"), PROTOCOL_REPLY_REJECTED);
    Turbine turbine(30, 3022);
    ASSERT_EQ(driver.ReadStep(first), PROTOCOL_PENDING);
    EXPECT_EQ(turbine.Receive()[6], 22);
    turbine.Receive();
    turbine.Send(3032, ReadReply(30, 4, 1, {{1, Le16(5)}}));
    EXPECT_EQ(Finish(driver, first), PROTOCOL_OK);
}

// ---- Writes -----------------------------------------------------------------------------------

struct WriteCase {
    std::string name;
    bool bit;
    int32_t address;
    double value;
    std::string command;
    int32_t result;
    uint16_t turbinePort;  // 0: nothing may be sent
    Bytes dataAfterCode;   // the frame's data after its code (checked when given)
    std::string errorText;
};

TEST(CnetWind, DataAndTimeByTable) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({2024, 5, 17, 13, 45, 30, 250, 5});
    const Bytes head = Le16(4) + Le16(10) + Le32(1);
    const Bytes tail = Le32(1) + Bytes{0xE9, 0x03, 0x02, 0x01};
    const WriteCase cases[] = {
        {"a DATA bit of 1", true, 0x0100, 1, "DATA", PROTOCOL_OK, 3011, head + Le16(100) + Bytes{2, 12} + Le32(1) + tail},
        {"a DATA word of 1.5 to tag 0100", false, 0x0100, 1.5, "DATA", PROTOCOL_OK, 3011,
         head + Le16(100) + Bytes{1, 12} + Bytes{0x00, 0x00, 0xC0, 0x3F} + tail},
        {"TIME from the panel's clock", false, 0, 0, "TIME", PROTOCOL_OK, 3061,
         Le32(7) + Le32(12) + Le32(20240517) + Le32(134530250)},
        {"DATAx: four characters compared", false, 7, 2, "DATAx", PROTOCOL_OK, 3011, {}},
        {"data in lower case", false, 7, 2, "data", PROTOCOL_REPLY_REJECTED, 0, {},
         "Write Command Input Error. Write Command = DATA, ALARM, TIME"},
        {"a tag with a digit A-F is refused unsent", false, 0x001A, 2, "DATA", PROTOCOL_BAD_ADDRESS, 0, {}},
        {"a tag above FFFFh is read whole: 10005, not 5", false, 0x10005, 2, "DATA", PROTOCOL_OK, 3011,
         head + Le16(10005) + Bytes{1, 12} + LeFloat(2) + tail},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        KitPort port;
        DriverUnderTest driver(kPlugin, port, WithOption());
        ASSERT_TRUE(driver.Bound());
        Turbine turbine(12, c.turbinePort ? c.turbinePort : 3011);
        const int32_t r = c.bit ? driver.WriteBit(12, c.address, uint16_t(c.value), c.command.c_str())
                                : driver.WriteWord(12, c.address, c.value, c.command.c_str());
        EXPECT_EQ(r, c.result);
        if (!c.errorText.empty()) {
        EXPECT_EQ(driver.ErrorText(), c.errorText);
    }
        if (c.turbinePort == 0) {
            EXPECT_TRUE(turbine.Receive(100).empty());
            continue;
        }
        const Bytes first = turbine.Receive(), again = turbine.Receive();
        ASSERT_GE(first.size(), 26u);
        EXPECT_EQ(first.size(), again.size());
        EXPECT_EQ(first[6], c.turbinePort - 3000);
        if (!c.dataAfterCode.empty()) {
            EXPECT_EQ(ToHex(Bytes(first.begin() + 26, first.end())), ToHex(c.dataAfterCode));
        }
    }
}

TEST(CnetWind, ASocketInUseIsABindError) {
    Turbine squatter(1, 3011);  // 127.0.K.1:3011, the panel's own DATA port
    KitPort port;
    DriverUnderTest driver(kPlugin, port, WithOption());
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(12, 1, 1, "DATA"), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Bind Error - Port No : 3011");
}

// ---- ALARM ------------------------------------------------------------------------------------

Bytes AlarmRecord(uint16_t state, uint16_t point, uint8_t extra, uint8_t turbine, uint32_t date, uint32_t time) {
    return Le16(state) + Le16(point) + Bytes{extra, turbine} + Le32(date) + Le32(time);
}
Bytes AlarmPage(uint8_t node, uint8_t destination, uint32_t marker, const std::vector<Bytes>& records) {
    Bytes data = Le32(node) + Le32(destination) + Le32(marker) + Bytes(8, 0) + Le32(uint32_t(records.size()));
    for (const Bytes& r : records) data = data + r;
    return Frame(node, 51, 5, 15, data);
}

// Whether the panel's UDP port at 127.0.K.1 is bound (by the driver's slot), waiting up to 10 s;
// looked up in the kernel's socket table, so the look takes no port the driver may be binding.
// The driver opens its reply slot just after the first request: a page sent before that is lost.
bool PanelPortTaken(uint16_t udpPort) {
    const sockaddr_in a = Turbine::Address(Ip(1), udpPort);
    char local[32];
    std::snprintf(local, sizeof local, " %08X:%04X ", a.sin_addr.s_addr, udpPort);
    for (int i = 0; i < 1000; ++i) {
        std::ifstream table("/proc/net/udp");
        for (std::string line; std::getline(table, line);) {
            if (line.find(local) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The turbine's part of an ALARM command: each page request answered with the next page.
struct AlarmRun {
    int32_t result;
    int requests;
};
AlarmRun RunAlarm(const std::string& optionRest, const std::vector<Bytes>& pages, std::vector<StoreExpect> stores,
                  const std::string& errorText = "") {
    KitPort port;
    port.SetTimeouts(5, 5);  // room for a loaded machine: every page is answered
    DriverUnderTest driver(kPlugin, port, WithOption(optionRest));
    EXPECT_TRUE(driver.Bound());
    Turbine turbine(12, 3041);
    int requests = 0;
    std::thread peer([&] {
        for (size_t i = 0; i < pages.size(); ++i) {
            Bytes q = turbine.Receive();
            if (q.empty()) return;
            ++requests;
            if (i == 0) {
                turbine.Receive();  // the first-contact repeat
                ++requests;
                EXPECT_TRUE(PanelPortTaken(3051)) << "the reply slot never opened";
            }
            EXPECT_EQ(ToHex(Bytes(q.begin() + 34, q.end())), ToHex(Le32(uint32_t(i + 1)))) << "page number";
            turbine.Send(3051, pages[i]);
        }
    });
    const int32_t r = driver.WriteWord(12, 0x0100, 0, "ALARMS");
    peer.join();
    ExpectStores(port, stores, "alarm");
    if (!errorText.empty()) {
        EXPECT_EQ(driver.ErrorText(), errorText);
    }
    return {r, requests};
}

TEST(CnetWind, AlarmLists) {
    const std::vector<Bytes> records = {AlarmRecord(1, 301, 9, 12, 20240517, 134530250),
                                        AlarmRecord(0, 302, 8, 12, 20240518, 10203004), AlarmRecord(2, 303, 7, 12, 1, 2)};
    const std::string first = "12 WTG No 301 Point Alarm off, Time = 2024-05-17 13:45:30:0250";
    const std::string second = "12 WTG No 302 Point Alarm on, Time = 2024-05-18 01:02:03:0004";
    // Page 1 goes on, page 2 is the last: two records of states 1 and 0 kept, the count at A.
    AlarmRun run = RunAlarm("", {AlarmPage(12, 7, 0, records), AlarmPage(12, 7, 0xFFFFFFFF, records)},
                            Cells(101, {1, 301, 9}) + std::vector<StoreExpect>{{DATA_TYPE_STRING, 1, 0, first}} +
                                Cells(104, {0, 302, 8}) + std::vector<StoreExpect>{{DATA_TYPE_STRING, 4, 0, second}} +
                                Cells(100, {2}));
    EXPECT_EQ(run.result, PROTOCOL_OK);
    EXPECT_EQ(run.requests, 3);
    // Without alarms of state 0, one record.
    run = RunAlarm(",310,1,0", {AlarmPage(12, 7, 0xFFFFFFFF, records)},
                   Cells(101, {1, 301, 9}) + std::vector<StoreExpect>{{DATA_TYPE_STRING, 1, 0, first}} + Cells(100, {1}));
    EXPECT_EQ(run.result, PROTOCOL_OK);
    // A page for another panel node.
    run = RunAlarm("", {AlarmPage(12, 8, 0xFFFFFFFF, records)}, {},
                   "Received Destination Node No. Error. Need Node = 7, Received Node = 8");
    EXPECT_EQ(run.result, PROTOCOL_REPLY_REJECTED);
    // A page too short for its marker.
    run = RunAlarm("", {Frame(12, 51, 5, 15, Le32(12) + Le32(7))}, {},
                   "Received Packet Size is Too Short. Need Size >= 38, Received Size = 34");
    EXPECT_EQ(run.result, PROTOCOL_REPLY_REJECTED);
    // No page at all.
    run = RunAlarm("", {}, {});
    EXPECT_EQ(run.result, PROTOCOL_TIMEOUT);
}

// A turbine that never marks a last page: the command ends after 100 pages.
TEST(CnetWind, AlarmPagingIsBounded) {
    std::vector<Bytes> pages(100, AlarmPage(12, 7, 0, {}));
    const AlarmRun run = RunAlarm("", pages, {}, "Alarm List Page Error. No Last Page Within 100 Pages");
    EXPECT_EQ(run.result, PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(run.requests, 101);
}

TEST(CnetWind, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(3).Type("ANY").Start(0x1F, true).Buffer(7).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Mitsubishi Wind Turbine C-NET");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title, row;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "Command,");
    EXPECT_EQ(title.Calls()[4].text, "read size(Mitsubish Wind Turbine C-NET)");
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, 60 * 9);  // unit 9: the read size 4 units into its cell
}

}  // namespace
