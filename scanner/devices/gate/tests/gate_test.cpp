// The gate library over real transports: a pseudo-terminal stands in for the serial port, and
// TCP and UDP run over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/registry.h"
#include "scanner/devices/gate/gate.h"

namespace {

// Drives gates through the public calls and checks both their results and what the far side
// received. PtyPort, UdpPeer and TcpListener own the far ends and release them when they leave
// scope, while ReadGate polls because a gate read returns at once with whatever has arrived. A
// serial test has to construct its PtyPort before GateComOpen, since the constructor registers the
// device under its COM number. Some tests change members of the gate directly to reach states the
// public calls do not offer.
std::string Describe(const Gate* gate) {
    // The longest text is a UDP or TCP one: 7 characters of prefix, 79 of host and 8 for ",
    // 65535," make 94, which fits with its terminator.
    char text[96];
    GateDescribe(gate, text, sizeof text);
    return text;
}

// The index is zero-based, so ComSetting(6) means COM7. With the handle at -1, a gate made from an
// unopened setting closes no descriptor.
GateComSetting ComSetting(uint8_t index, uint8_t modem = 0) {
    GateComSetting s {};
    s.handle = -1;
    s.portIndex = index;
    s.baud = 9600;
    s.dataBits = 8;
    s.stopBits = 1;
    s.parity = 0;
    s.modem = modem;
    return s;
}

TEST(Gate, DescribeEveryKind) {
    EXPECT_EQ(Describe(nullptr), "hGate Not Alloced");

    GateComSetting com = ComSetting(2);
    Gate* g = CreateComGate(&com);
    EXPECT_EQ(Describe(g), "COM3, 9600, 0, 8, 1, NULL Modem");
    g->com.modem = 1;
    g->com.parity = 2;
    g->com.baud = 115200;
    EXPECT_EQ(Describe(g), "COM3, 115200, 2, 8, 1, Modem");
    // No gate kind has this value, so the call reaches the default branch; the real kind is put
    // back so that GateClose takes the serial path.
    g->kind = 9;
    EXPECT_EQ(Describe(g), "Unknown Gate device");
    g->kind = kGateCom;
    GateClose(g);

    GateTcpSetting tcp {};
    tcp.socket = -1;
    std::strcpy(tcp.host, "192.168.0.7");
    tcp.port = 7000;
    g = CreateTcpGate(&tcp);
    EXPECT_EQ(tcp.connected, 1);
    EXPECT_EQ(Describe(g), "TCPIP, 192.168.0.7, 7000,");
    GateClose(g);

    GateUdpSetting udp {};
    udp.socket = -1;
    std::memset(udp.host, 'x', sizeof udp.host);  // unterminated text is cut, not overrun
    udp.port = 6000;
    g = CreateUdpGate(&udp);
    // All 80 host bytes were filled, and CreateUdpGate turns the last one into the terminator,
    // which leaves 79.
    EXPECT_EQ(Describe(g), "UDPIP, " + std::string(79, 'x') + ", 6000,");
    GateClose(g);
}

TEST(Gate, NullGateAndTcpSettingCopy) {
    uint8_t b = 0;
    EXPECT_EQ(GateType(nullptr), 0u);
    EXPECT_EQ(GateWrite(nullptr, &b, 1), 0);
    EXPECT_EQ(GateRead(nullptr, &b, 1), 0);
    EXPECT_EQ(GateClose(nullptr), 0);
    EXPECT_EQ(GateModemHangUp(nullptr), 0);
    EXPECT_EQ(GateWaitReply(nullptr, "OK"), 0);

    GateComSetting com = ComSetting(0);
    Gate* g = CreateComGate(&com);
    EXPECT_EQ(GateType(g), kGateCom);
    GateTcpSetting out {};
    out.port = 1234;
    EXPECT_EQ(GateGetTcpSetting(g, &out), 0);
    EXPECT_EQ(out.port, 1234);  // untouched for a COM gate
    GateClose(g);

    GateTcpSetting tcp {};
    tcp.socket = -1;
    tcp.port = 502;
    g = CreateTcpGate(&tcp);
    EXPECT_EQ(GateGetTcpSetting(g, &out), 0);
    EXPECT_EQ(out.port, 502);
    // The setting was built with this flag at 0; CreateTcpGate set it before taking its copy.
    EXPECT_EQ(out.connected, 1);
    GateClose(g);
}

TEST(Gate, ComSettingText) {
    GateComSetting s = ComSetting(4);
    s.parity = 1;
    s.stopBits = 2;
    char text[64];
    GateComSettingText(text, sizeof text, &s);
    EXPECT_STREQ(text, "COM5,9600,1,8,2,");
    GateComSetting back {};
    ASSERT_EQ(GateComSettingParse(text, &back), 1);
    EXPECT_EQ(back.portIndex, 4);
    EXPECT_EQ(back.baud, 9600u);
    EXPECT_EQ(back.parity, 1);
    EXPECT_EQ(back.dataBits, 8);
    EXPECT_EQ(back.stopBits, 2);
    // Each text fails on its first field: the prefix is wrong, no digits follow it, or the number
    // is below 1. The valid-looking baud rate after it does not help.
    for (const char* bad : {"", "TTY1,9600", "COM,9600", "COM0,9600", "COMx,1"}) EXPECT_EQ(GateComSettingParse(bad, &back), 0) << bad;
}

// A pseudo-terminal pair; the slave is registered as serial port COM<n>.
class PtyPort {
public:
    // A failed openpty leaves master_ at -1, so a test must check ok() before using the port.
    explicit PtyPort(int comNumber) : comNumber_(comNumber) {
        char name[128] = {};
        if (::openpty(&master_, &keeper_, name, nullptr, nullptr) != 0) return;
        termios t {};
        tcgetattr(master_, &t);
        // Raw mode keeps the terminal layer from echoing bytes or translating CR and LF, which
        // would spoil the exact comparisons.
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // Take relies on reads that return at once when nothing is there; a blocking master would
        // hang it.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        plat::Registry().SetString("Software\\Halvoren\\Tarvisk\\SerialPorts", "COM" + std::to_string(comNumber), name);
    }
    ~PtyPort() {
        plat::Registry().DeleteValue("Software\\Halvoren\\Tarvisk\\SerialPorts", "COM" + std::to_string(comNumber_));
        if (master_ >= 0) ::close(master_);
        if (keeper_ >= 0) ::close(keeper_);
    }
    bool ok() const { return master_ >= 0; }
    // The assertion leaves only this function when it fails; the calling test carries on.
    void Send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    std::string Take() {
        std::string got;
        char buf[256];
        // Only consecutive empty reads count: any data resets idle, so the result ends after about
        // 20 ms of silence and not at the first gap.
        for (int idle = 0; idle < 20;) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<size_t>(n));
                idle = 0;
            } else {
                ++idle;
                ::usleep(1000);
            }
        }
        return got;
    }

private:
    int comNumber_;
    int master_ = -1;
    // The slave end, held open for the object's lifetime. Without it, closing the gate would drop
    // the last slave descriptor, and reads on the master would then fail until the port was opened
    // again.
    int keeper_ = -1;
};

// Reads from a gate until n bytes came or a second passed.
std::string ReadGate(Gate* g, size_t n, int chunk = 64) {
    std::string got;
    std::vector<uint8_t> buf(static_cast<size_t>(chunk));
    // The result may be longer than n, because a read can bring up to chunk bytes. When nothing
    // comes, the loop lasts about a second.
    for (int i = 0; i < 1000 && got.size() < n; ++i) {
        int r = GateRead(g, buf.data(), chunk);
        if (r > 0) got.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(r));
        else ::usleep(1000);
    }
    return got;
}

TEST(GateCom, WritesReadsAndRefusesASecondOpen) {
    PtyPort pty(7);
    ASSERT_TRUE(pty.ok());
    GateComSetting s = ComSetting(6);
    ASSERT_EQ(GateComOpen(nullptr, &s, 0), 1);
    ASSERT_GE(s.handle, 0);
    GateComSetting again = ComSetting(6);
    // The refusal comes from the flock in GateComOpen. Such a lock belongs to the open file
    // description, so it also conflicts with a second open in the same process.
    EXPECT_EQ(GateComOpen(nullptr, &again, 0), 0);
    EXPECT_EQ(again.handle, -1);

    Gate* g = CreateComGate(&s);
    uint8_t none[4];
    EXPECT_EQ(GateRead(g, none, 4), 0);  // nothing waiting: no wait either
    const std::string request = "\x01\x03\x00\x10\x00\x02";
    EXPECT_EQ(GateWrite(g, reinterpret_cast<const uint8_t*>(request.data()), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    EXPECT_EQ(pty.Take(), request);
    pty.Send("reply bytes");
    // A 4-byte buffer forces at least three reads for the 11 bytes and shows that a partial read
    // loses nothing.
    EXPECT_EQ(ReadGate(g, 11, 4), "reply bytes");

    // ComPurge takes 10 bytes at a time and stops at the first short read, so 300 bytes need 30
    // full reads. The pause lets them arrive first; otherwise an early gap would end the purge.
    pty.Send(std::string(300, 'z'));
    ::usleep(20000);
    GatePurge(g);
    EXPECT_EQ(GateRead(g, none, 4), 0);
    EXPECT_EQ(GateClose(g), 1);

    // Closing released the port.
    GateComSetting third = ComSetting(6);
    ASSERT_EQ(GateComOpen(nullptr, &third, 0), 1);
    // The temporary gate holds the same handle as third, so closing it releases the port.
    GateClose(CreateComGate(&third));

    GateComSetting missing = ComSetting(200);
    EXPECT_EQ(GateComOpen(nullptr, &missing, 0), 0);
}

TEST(GateCom, WaitReplyMatchesLineStarts) {
    plat::ScopedFakeClock clock;  // the 3-second waits pass at once
    PtyPort pty(8);
    ASSERT_TRUE(pty.ok());
    GateComSetting s = ComSetting(7);
    ASSERT_EQ(GateComOpen(nullptr, &s, 0), 1);
    Gate* g = CreateComGate(&s);
    // A line matches when it begins with "OK" and has been ended by CR or LF. "K" is too short, "
    // OK" starts with a space, and "O" never gets a line end, so that wait runs to its limit. In
    // the last case "noise" is discarded at its CR, the LF ends an empty line, and the next line
    // matches.
    struct Case {
        std::string input;
        int expect;
    } cases[] = {
        {"OK\r", 1},
        {"OK then more\n", 1},
        {"K\r", 0},
        {" OK\r", 0},
        {"O", 0},
        {"noise\r\nOK\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // A match returns at the first line end, so the LF of a CR LF pair can remain from the
        // previous case.
        GatePurge(g);
        pty.Send(c.input);
        ::usleep(5000);
        EXPECT_EQ(GateWaitReply(g, "OK"), c.expect);
    }
    GateClose(g);
}

TEST(GateCom, ModemHangUp) {
    plat::ScopedFakeClock clock;
    PtyPort pty(9);
    ASSERT_TRUE(pty.ok());
    // Without a modem nothing is awaited.
    GateComSetting s = ComSetting(8, 0);
    ASSERT_EQ(GateComOpen(nullptr, &s, 0), 1);
    Gate* g = CreateComGate(&s);
    // With the modem flag at 0 both waits succeed at once, so the first round sends "+++" and
    // "ATH\r" and returns.
    EXPECT_EQ(GateModemHangUp(g), 1);
    EXPECT_EQ(pty.Take(), "+++ATH\r");

    // A modem that answers both commands.
    g->com.modem = 1;
    // Both answers are queued beforehand because the hang-up runs on this thread and nobody could
    // reply meanwhile. The first wait stops at the first CR; the second passes over the leftover
    // LF as an empty line and then finds the second "OK".
    pty.Send("OK\r\nOK\r\n");
    // The line passes the bytes on in the background: wait until all eight can be read (a loaded
    // machine may take longer than any fixed pause).
    for (int i = 0, queued = 0; i < 2000 && (::ioctl(s.handle, FIONREAD, &queued) != 0 || queued < 8); ++i) ::usleep(1000);
    EXPECT_EQ(GateModemHangUp(g), 1);
    EXPECT_EQ(pty.Take(), "+++ATH\r");

    // A modem that never answers: three rounds, then failure.
    EXPECT_EQ(GateModemHangUp(g), 0);
    // Without an answer to "+++" the first ATH of a round is skipped and only the second is sent,
    // so each round still writes "+++ATH\r" once.
    EXPECT_EQ(pty.Take(), "+++ATH\r+++ATH\r+++ATH\r");
    GateClose(g);
}

// Binding to port 0 makes the system choose an unused port, which getsockname reads back. The
// socket is closed before returning so that a gate can bind the same number.
uint16_t FreeUdpPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A UDP socket bound to a loopback address that sends to the gate.
class UdpPeer {
public:
    explicit UdpPeer(const char* address) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        inet_aton(address, &a.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // A receive limit of 0.2 seconds lets Received answer false instead of blocking when
        // nothing comes.
        timeval tv{0, 200000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpPeer() { ::close(fd_); }
    void SendTo(uint16_t port, const std::string& bytes) {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    bool Received() {
        char buf[64];
        return ::recv(fd_, buf, sizeof buf, 0) > 0;
    }

private:
    int fd_ = -1;
};

// Null means the port could not be bound. The local setting may go out of scope because the gate
// has its own copy, including the socket, and is now the one to close it.
Gate* OpenUdpGate(uint16_t port) {
    GateUdpSetting s {};
    s.port = port;
    if (GateUdpOpen(nullptr, &s, 0) != 1) return nullptr;
    return CreateUdpGate(&s);
}

TEST(GateUdp, RepliesGoToTheLastSenderAtTheGatesOwnPort) {
    const uint16_t port = FreeUdpPort();
    Gate* g = OpenUdpGate(port);
    ASSERT_NE(g, nullptr);
    // Before anything arrived there is no client: nothing is sent (not even to this machine).
    EXPECT_EQ(GateWrite(g, reinterpret_cast<const uint8_t*>("x"), 1), 0);
    EXPECT_EQ(ReadGate(g, 1), "");

    UdpPeer peer("127.0.0.5");
    peer.SendTo(port, "hello");
    // The whole datagram enters the ring on one read and is handed out two bytes at a time, so a
    // small buffer does not cut it as a plain socket read would.
    EXPECT_EQ(ReadGate(g, 5, 2), "hello");
    EXPECT_EQ(Describe(g), "UDPIP, 127.0.0.5, " + std::to_string(port) + ",");

    // The reply goes to 127.0.0.5 at the gate's own port, where only the gate itself listens.
    EXPECT_EQ(GateWrite(g, reinterpret_cast<const uint8_t*>("back"), 4), 1);
    EXPECT_EQ(ReadGate(g, 4), "back");
    EXPECT_FALSE(peer.Received());
    GateClose(g);
}

TEST(GateUdp, DatagramWaitsForRoomAndOversizedOnesAreDropped) {
    const uint16_t port = FreeUdpPort();
    Gate* g = OpenUdpGate(port);
    ASSERT_NE(g, nullptr);
    UdpPeer peer("127.0.0.1");
    // Each datagram fits the 4094-byte ring alone, but together they need 5000.
    const std::string a(3000, 'a'), b(2000, 'b');
    peer.SendTo(port, a);
    peer.SendTo(port, b);
    ::usleep(20000);
    uint8_t buf[10];
    ASSERT_EQ(GateRead(g, buf, 10), 10);  // a taken in, b does not fit beside it
    // After the first read 2990 bytes are in the ring, leaving room for 1104, so b waits in the
    // socket. Nine reads of 100 bring the ring down to 2090; the next finds 2004 free and takes b
    // in. Its 2000 bytes start at index 3000 and wrap to 904, so this also checks the wrap-around.
    std::string got = ReadGate(g, 4990, 100);
    EXPECT_EQ(got, a.substr(10) + b);

    // Larger than the whole ring: dropped and counted instead of blocking the gate; an empty
    // datagram is taken in too instead of stalling the ones behind it.
    peer.SendTo(port, std::string(5000, 'x'));
    peer.SendTo(port, "");
    peer.SendTo(port, "next");
    // The first read drops the 5000-byte datagram, the second takes in the empty one, and both
    // return 0; only the third yields data, which is why this polls.
    EXPECT_EQ(ReadGate(g, 4), "next");
    EXPECT_EQ(GateUdpDroppedCount(g), 1u);
    GateClose(g);
}

TEST(GateUdp, UnresolvableHostClosesTheSocket) {
    const uint16_t port = FreeUdpPort();
    Gate* g = OpenUdpGate(port);
    ASSERT_NE(g, nullptr);
    // One 70-letter label: refused by the resolver without asking the network.
    std::snprintf(g->udp.host, sizeof g->udp.host, "%s", std::string(70, 'q').c_str());
    EXPECT_EQ(GateWrite(g, reinterpret_cast<const uint8_t*>("x"), 1), 0);
    // The failed lookup inside UdpWrite closed the socket, so the gate stays silent from here on.
    EXPECT_EQ(g->udp.socket, -1);
    UdpPeer peer("127.0.0.1");
    peer.SendTo(port, "late");
    ::usleep(10000);
    uint8_t b;
    EXPECT_EQ(GateRead(g, &b, 1), 0);
    std::snprintf(g->udp.host, sizeof g->udp.host, "127.0.0.1");
    // A usable host does not revive the gate: the write is refused because the socket is still -1,
    // and only a new open would supply one.
    EXPECT_EQ(GateWrite(g, &b, 1), 0);
    GateClose(g);

    // A port already bound elsewhere cannot be opened.
    Gate* first = OpenUdpGate(port);
    ASSERT_NE(first, nullptr);
    GateUdpSetting s {};
    s.port = port;
    EXPECT_EQ(GateUdpOpen(nullptr, &s, 0), 0);
    // The setting started with socket 0; GateUdpOpen sets it to -1 before anything can fail, so a
    // refused open never leaves a number that looks like a descriptor.
    EXPECT_EQ(s.socket, -1);
    GateClose(first);
}

// Listens on a loopback port chosen by the system. The backlog lets a connect complete before
// Accept is called, so one thread can play both sides.
class TcpListener {
public:
    TcpListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~TcpListener() { ::close(fd_); }
    // Blocks until a connection is there; the returned descriptor belongs to the caller, not to
    // the listener.
    int Accept() { return ::accept(fd_, nullptr, nullptr); }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(GateTcp, ConnectExchangeAndPeerGone) {
    TcpListener listener;
    GateTcpSetting s {};
    std::snprintf(s.host, sizeof s.host, "127.0.0.1");
    s.port = listener.port();
    ASSERT_EQ(GateTcpConnect(nullptr, &s, 0), 1);
    EXPECT_EQ(s.connected, 1);
    Gate* client = CreateTcpGate(&s);
    int accepted = listener.Accept();
    ASSERT_GE(accepted, 0);

    // The server side wraps the accepted socket.
    GateTcpSetting served {};
    served.socket = accepted;
    std::snprintf(served.host, sizeof served.host, "127.0.0.1");
    // Only a label for the description: reads and writes on a TCP gate use the socket and never
    // look at host or port.
    served.port = 6001;
    Gate* server = CreateTcpGate(&served);
    EXPECT_EQ(Describe(server), "TCPIP, 127.0.0.1, 6001,");

    // For TCP the result 1 means the whole text was sent; it is not the count of 8 bytes a serial
    // gate would give.
    EXPECT_EQ(GatePrintf(client, "READ %d\r", 42), 1);
    EXPECT_EQ(ReadGate(server, 8), "READ 42\r");
    EXPECT_EQ(GateWrite(server, reinterpret_cast<const uint8_t*>("ANSWER"), 6), 1);
    EXPECT_EQ(ReadGate(client, 6, 3), "ANSWER");

    // The peer goes: writes fail (no SIGPIPE ends the test), and the gate stays "connected"
    // until it is closed.
    GateClose(server);
    int results = 0;
    // The first writes after the close may still succeed, because the local system accepts them
    // before the peer's reset arrives. The pauses give it time, and the check below asks only that
    // at least one write failed.
    for (int i = 0; i < 20; ++i) {
        results += GateWrite(client, reinterpret_cast<const uint8_t*>("more"), 4);
        ::usleep(2000);
    }
    EXPECT_LT(results, 20);
    EXPECT_EQ(client->tcp.connected, 1);
    EXPECT_EQ(GateClose(client), 1);
}

TEST(GateTcp, ConnectFailures) {
    uint16_t closedPort;
    {
        // The listener is destroyed at the end of this block, which leaves a port number where
        // nothing listens, so the connect is refused.
        TcpListener gone;
        closedPort = gone.port();
    }
    GateTcpSetting s {};
    std::snprintf(s.host, sizeof s.host, "127.0.0.1");
    s.port = closedPort;
    EXPECT_EQ(GateTcpConnect(nullptr, &s, 1), 0);
    // Both fields are cleared at the start of GateTcpConnect and set again only after the
    // connection stands, so a failure leaves neither a socket nor the flag.
    EXPECT_EQ(s.socket, -1);
    EXPECT_EQ(s.connected, 0);
    std::snprintf(s.host, sizeof s.host, "%s", std::string(70, 'q').c_str());
    // This failure comes from the name lookup, before any connect is tried; the new socket is
    // closed on that path as well.
    EXPECT_EQ(GateTcpConnect(nullptr, &s, 0), 0);
    std::snprintf(s.host, sizeof s.host, "0.0.0.0");  // not a peer
    EXPECT_EQ(GateTcpConnect(nullptr, &s, 0), 0);
}

}  // namespace
