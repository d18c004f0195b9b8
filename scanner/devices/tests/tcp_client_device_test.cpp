// The TCP client device against loopback servers: connect, port-slot rotation, reconnect after the
// peer closed, the information codes and the secure channel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/tcp_client_device.h"
#include "scanner/devices/tests/device_test_support.h"

namespace {

using devtest::LoopbackListener;

constexpr int kPort = 12;

class TcpClientTest : public testing::Test {
protected:
    void TearDown() override {
        ClosePortDevice(&device);
        codeview::Close();
    }
    int Open(const std::string& fields, CryptoChannel* channel = nullptr) {
        std::string text = "TCP/IP," + fields;
        return OpenPortDeviceFor(&device, text.c_str(), kPort, channel);
    }
    int Write(const std::string& bytes) { return PlcDeviceWriteContinue(&device, bytes.data(), static_cast<int>(bytes.size())); }
    TcpClientDevice& State() { return *static_cast<TcpClientDevice*>(device.state); }
    // Lets the local-time second change once, as a port thread polling over a second would see.
    void NextSecond(plat::FakeClock& clock) {
        clock.Advance(1000);
        char buf[4];
        PlcDeviceReadContinue(&device, buf, sizeof buf);
    }
    DEVICE_STRUCT device{};
};

TEST_F(TcpClientTest, ExchangesBytesWithTheServer) {
    LoopbackListener server;
    ASSERT_EQ(Open("127.0.0.1," + std::to_string(server.port())), 1);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    char connected = 0;
    EXPECT_EQ(PlcDeviceGetInfo(&device, 1, &connected, 0), 1);
    EXPECT_EQ(connected, 1);

    codeview::Open(kPort);
    ASSERT_EQ(Write("REQ"), 1);
    EXPECT_EQ(devtest::ReceiveFrom(peer, 3), "REQ");
    devtest::SendTo(peer, "REPLY");
    EXPECT_EQ(devtest::ReadDevice(&device, 5), "REPLY");
    auto shown = codeview::Take();
    EXPECT_EQ(devtest::ShownBytes(shown, codeview::kSent), "REQ");
    EXPECT_EQ(devtest::ShownBytes(shown, codeview::kReceived), "REPLY");

    devtest::SendTo(peer, "junk");
    devtest::ReceiveFrom(peer, 0, 50);
    EXPECT_EQ(PlcDeviceClear(&device), 1);
    char buf[8];
    EXPECT_EQ(PlcDeviceReadContinue(&device, buf, sizeof buf), 0);
    std::string text;
    DescribePortDevice(&device, text);
    EXPECT_EQ(text, "TCP/IP, HostIP:127.0.0.1, Port:" + std::to_string(server.port()));
    ::close(peer);
}

// Drivers collect a reply a byte per read: each byte is shown as the driver takes it, and a clear
// drops the bytes already taken off the socket with those still in it.
TEST_F(TcpClientTest, ByteReadsShowWhatIsTakenAndClearDropsTheRest) {
    LoopbackListener server;
    ASSERT_EQ(Open("127.0.0.1," + std::to_string(server.port())), 1);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    codeview::Open(kPort);
    devtest::SendTo(peer, "ABCDEF");
    EXPECT_EQ(devtest::ReadDevice(&device, 3, 2000, 1), "ABC");
    EXPECT_EQ(devtest::ShownBytes(codeview::Take(), codeview::kReceived), "ABC");
    EXPECT_EQ(PlcDeviceClear(&device), 1);
    devtest::SendTo(peer, "xy");
    EXPECT_EQ(devtest::ReadDevice(&device, 2, 2000, 1), "xy");
    char buf[8];
    EXPECT_EQ(PlcDeviceReadContinue(&device, buf, sizeof buf), 0);
    ::close(peer);
}

TEST_F(TcpClientTest, ConnectTimeInformation) {
    plat::ScopedFakeClock clock;
    plat::LocalTime t;
    t.year = 2026, t.month = 12, t.day = 16, t.hour = 10, t.minute = 20, t.second = 30, t.millisecond = 456;
    clock->SetLocalTime(t);
    LoopbackListener server;
    ASSERT_EQ(Open("127.0.0.1," + std::to_string(server.port())), 1);
    unsigned char out[16] = {};
    EXPECT_EQ(PlcDeviceGetInfo(&device, 2, reinterpret_cast<char*>(out), 0), 9);
    const unsigned char expected[9] = {0xEA, 0x07, 12, 16, 10, 20, 30, 0xC8, 0x01};
    EXPECT_EQ(std::string(out, out + 9), std::string(expected, expected + 9));
    EXPECT_EQ(PlcDeviceGetInfo(&device, 3, reinterpret_cast<char*>(out), 0), 0);
}

TEST_F(TcpClientTest, RefusedConnectOpensAndRotatesThroughTheSlots) {
    plat::ScopedFakeClock clock;
    uint16_t closedPort = devtest::FreeTcpPort();
    LoopbackListener server;
    ASSERT_EQ(Open("127.0.0.1," + std::to_string(closedPort) + ",0," + std::to_string(server.port())), 1);
    EXPECT_EQ(State().connected, 0);
    EXPECT_NE(devtest::LastMessage().find("WSAECONNREFUSED"), std::string::npos) << devtest::LastMessage();
    EXPECT_NE(devtest::LastMessage().find("connect() error - Host(127.0.0.1),Port(" + std::to_string(closedPort) + ")"),
              std::string::npos);
    EXPECT_EQ(Write("x"), 0) << "nothing can be sent without a connection";

    // Two second changes without a connection: the next slot that holds a number.
    NextSecond(clock.get());
    NextSecond(clock.get());
    EXPECT_EQ(State().currentIndex, 2);
    EXPECT_EQ(State().connected, 1);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(Write("hi"), 1);
    EXPECT_EQ(devtest::ReceiveFrom(peer, 2), "hi");
    ::close(peer);
    usleep(20000);  // let the close reach the device's socket

    // The peer goes away: after two failed sends the rotation wraps from the last slot to the first.
    server.Close();
    for (int i = 0; i < 10 && State().currentIndex != 0; ++i) Write("x");
    EXPECT_EQ(State().currentIndex, 0);
    EXPECT_NE(devtest::LastMessage().find("Tcp/ip connect() error - ErrorCode(10061) IP:127.0.0.1, Port:" +
                                          std::to_string(closedPort)),
              std::string::npos)
        << devtest::LastMessage();
}

TEST_F(TcpClientTest, AllSlotsEmptyOrNoHostStillOpens) {
    plat::ScopedFakeClock clock;
    ASSERT_EQ(Open("127.0.0.1"), 1);
    NextSecond(clock.get());
    NextSecond(clock.get());
    EXPECT_EQ(State().currentIndex, 0);
    ClosePortDevice(&device);

    // An empty host counts as a dotted address; it must not reach this machine's own services.
    ASSERT_EQ(Open("," + std::to_string(devtest::FreeTcpPort())), 1);
    EXPECT_EQ(State().connected, 0);
    EXPECT_NE(devtest::LastMessage().find("WSAEADDRNOTAVAIL"), std::string::npos) << devtest::LastMessage();
}

TEST_F(TcpClientTest, UnknownHostFailsTheOpen) {
    EXPECT_EQ(Open("no-such-host.invalid,502"), 0);
    EXPECT_EQ(device.prepared, 0);
    EXPECT_NE(devtest::LastMessage().find("gethostbyname() error HostName(no-such-host.invalid)"), std::string::npos);
}

TEST_F(TcpClientTest, ReconnectsAfterThePeerClosesWithoutSigpipe) {
    auto previous = std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test process
    LoopbackListener server;
    ASSERT_EQ(Open("127.0.0.1," + std::to_string(server.port())), 1);
    int first = server.Accept();
    ASSERT_GE(first, 0);
    ::close(first);

    // The close is noticed through failed sends; two in a row move to a new connection.
    int failures = 0, peer = -1;
    for (int attempt = 0; attempt < 20 && peer < 0; ++attempt) {
        if (Write("ping") == 0) ++failures;
        peer = server.Accept(50);
    }
    ASSERT_GE(peer, 0) << "no reconnect";
    EXPECT_GE(failures, 2);
    EXPECT_NE(devtest::LastMessage().find("TCP/IP send() error"), std::string::npos);
    ASSERT_EQ(Write("again"), 1);
    // A ping sent after the reconnect may arrive first.
    EXPECT_THAT(devtest::ReceiveFrom(peer, 5), testing::EndsWith("again"));
    ::close(peer);
    std::signal(SIGPIPE, previous);
}

TEST_F(TcpClientTest, SecureChannel) {
    auto mine = devtest::EnabledChannel();
    auto peerChannel = devtest::EnabledChannel();
    LoopbackListener server;
    ASSERT_EQ(Open("127.0.0.1," + std::to_string(server.port()), mine.get()), 1);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(Write("question"), 1);
    EXPECT_EQ(devtest::Decrypt(peerChannel.get(), devtest::ReceiveFrom(peer, 20)), "question");

    // Two replies in one batch: the second waits in the channel for the next read.
    devtest::SendTo(peer, devtest::Encrypt(peerChannel.get(), "first") + devtest::Encrypt(peerChannel.get(), "second"));
    char buf[5];
    std::string got;
    for (int i = 0; i < 400 && got.empty(); ++i) {
        int n = PlcDeviceReadContinue(&device, buf, 5);
        got.assign(buf, static_cast<size_t>(n > 0 ? n : 0));
        if (got.empty()) usleep(2000);
    }
    EXPECT_EQ(got, "first");
    EXPECT_EQ(devtest::ReadDevice(&device, 6), "second");
    ::close(peer);
}

}  // namespace
