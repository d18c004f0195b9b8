#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/registry.h"

namespace {

struct Socket {
    explicit Socket(int f = -1) : fd(f) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// A listening socket on a loopback port the system picked.
sockaddr_in Listen(Socket& s, int backlog) {
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(s.fd, backlog), 0);
    socklen_t len = sizeof a;
    ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
}

long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(NetSocket, AddressesFromHostTexts) {
    struct Case {
        const char* host;
        int rc;
        const char* address;
        bool client;
    };
    for (const Case& c : {Case{"192.168.0.10", 0, "192.168.0.10", true}, Case{"", 0, "0.0.0.0", false},
                          Case{"1.2.3.4.5", 0, "0.0.0.0", false}, Case{"255.255.255.255", 0, "255.255.255.255", false},
                          Case{"localhost", 0, "127.0.0.1", true}}) {
        sockaddr_in a{};
        EXPECT_EQ(plat::ResolveIpv4(c.host, 502, a), c.rc) << c.host;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        EXPECT_STREQ(text, c.address) << c.host;
        EXPECT_EQ(ntohs(a.sin_port), 502);
        EXPECT_EQ(plat::IsClientAddress(a), c.client) << c.host;
    }
    sockaddr_in a{};
    EXPECT_NE(plat::ResolveIpv4("no-such-host.invalid", 502, a), 0);
    Socket s(::socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(plat::ConnectWithin(s.fd, a, 100), EADDRNOTAVAIL) << "address 0 is never connected to";
}

TEST(NetSocket, ConnectLimitIsASetting) {
    auto& registry = plat::Registry();
    registry.DeleteValue(plat::kTcpConnectLimitKey, plat::kTcpConnectLimitName);
    EXPECT_EQ(plat::TcpConnectLimitMs(), 3000);
    registry.SetDword(plat::kTcpConnectLimitKey, plat::kTcpConnectLimitName, 0);
    EXPECT_EQ(plat::TcpConnectLimitMs(), 3000) << "0 keeps the default";
    registry.SetDword(plat::kTcpConnectLimitKey, plat::kTcpConnectLimitName, 30000);
    EXPECT_EQ(plat::TcpConnectLimitMs(), 30000);
    registry.SetDword(plat::kTcpConnectLimitKey, plat::kTcpConnectLimitName, 250);
    EXPECT_EQ(plat::TcpConnectLimitMs(), 250);

    // A listener whose queue is full leaves further handshakes unanswered: the connect gives up
    // after the setting's time, not the default's.
    Socket listener;
    const sockaddr_in peer = Listen(listener, 0);
    std::vector<std::unique_ptr<Socket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<Socket>(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)));
        ::connect(fillers.back()->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }
    Socket s(::socket(AF_INET, SOCK_STREAM, 0));
    const auto start = std::chrono::steady_clock::now();
    const int rc = plat::ConnectWithin(s.fd, peer, plat::TcpConnectLimitMs());
    const long long spent = MsSince(start);
    registry.DeleteValue(plat::kTcpConnectLimitKey, plat::kTcpConnectLimitName);
    if (rc == 0) GTEST_SKIP() << "this kernel answered the handshake of a full queue";
    EXPECT_EQ(rc, ETIMEDOUT);
    EXPECT_GE(spent, 200);
    EXPECT_LT(spent, 2500);

    Socket good;
    const sockaddr_in open = Listen(good, 8);
    Socket c(::socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(plat::ConnectWithin(c.fd, open, 1000), 0);
}

// A peer that takes a little at a time: each send makes progress, so only a bound on the whole
// send ends it.
TEST(NetSocket, WholeSendIsBoundedWhenThePeerDrainsSlowly) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Socket writer(pair[0]), reader(pair[1]);
    int small = 4096;
    ::setsockopt(writer.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        char buf[512];
        while (!stop) {
            ::recv(reader.fd, buf, sizeof buf, MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<uint8_t> data(4 * 1024 * 1024, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    const int rc = plat::SendAllWithin(writer.fd, data.data(), static_cast<int>(data.size()), 300);
    const long long spent = MsSince(start);
    stop = true;
    drain.join();
    EXPECT_EQ(rc, ETIMEDOUT);
    EXPECT_LT(spent, 2000) << "a send that keeps making progress must still end at its limit";

    // Small sends to a reading peer go out whole; a closed peer is an error, not a signal.
    const uint8_t hello[] = {'h', 'i'};
    int pair2[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair2), 0);
    Socket a(pair2[0]);
    EXPECT_EQ(plat::SendAllWithin(a.fd, hello, 2, 300), 0);
    ::close(pair2[1]);
    EXPECT_EQ(plat::SendAllWithin(a.fd, hello, 2, 300), EPIPE);
}

}  // namespace
