// The UDP device: ports on one UDP port number share one socket, and the pump sorts datagrams by
// the sender's address. Senders are loopback sockets bound to 127.0.0.1, .2 and .3.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "scanner/devices/device_layer.h"
#include "scanner/devices/tests/device_test_support.h"
#include "scanner/devices/udp_device.h"

namespace {

// A datagram socket bound to one loopback address.
class Sender {
public:
    // sin_port stays 0, so the system picks the source port. Only the address matters, since
    // FindPortLocked compares sin_addr and ignores the sender's port.
    explicit Sender(const char* address) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Sender() { ::close(fd_); }
    void SendTo(uint16_t port, const std::string& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // The shared socket is bound to INADDR_ANY, so it also takes what is sent to 127.0.0.1.
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int fd_ = -1;
};

class UdpTest : public testing::Test {
protected:
    // The slot table and socket list are static and outlive a fixture; a free port number keeps a
    // test off sockets it did not open.
    void SetUp() override { udpPort = devtest::FreeUdpPort(); }
    void TearDown() override {
        // This also runs over entries a test never opened or has closed itself.
        for (auto& d : devices) ClosePortDevice(&d);
    }
    DEVICE_STRUCT* Open(int port, const std::string& host) {
        std::string text = "UDP/IP," + host + "," + std::to_string(udpPort);
        // UdpOpen answers 1 even when the name or the bind fails, so this does not prove that a
        // socket exists.
        EXPECT_EQ(OpenPortDeviceFor(&devices[port], text.c_str(), port, nullptr), 1);
        return &devices[port];
    }
    uint16_t udpPort = 0;
    DEVICE_STRUCT devices[8]{};
};

TEST_F(UdpTest, ThreeSendersShareOneSocketAndAreSortedBySender) {
    DEVICE_STRUCT* one = Open(1, "127.0.0.1");
    DEVICE_STRUCT* two = Open(2, "127.0.0.2");
    DEVICE_STRUCT* three = Open(3, "127.0.0.3");
    const int shared = UdpSocketIndexOfPort(1);
    // Without this check, three failed binds would all give -1 and pass the equality checks below.
    ASSERT_GE(shared, 0);
    EXPECT_EQ(UdpSocketIndexOfPort(2), shared);
    EXPECT_EQ(UdpSocketIndexOfPort(3), shared);
    EXPECT_EQ(UdpSocketUsers(shared), 3);

    Sender a("127.0.0.1"), b("127.0.0.2"), c("127.0.0.3"), stranger("127.0.0.4");
    b.SendTo(udpPort, "");  // an empty datagram first: it must not hold up the rest
    stranger.SendTo(udpPort, "nobody's");
    c.SendTo(udpPort, "from three");
    a.SendTo(udpPort, "from one");
    b.SendTo(udpPort, "from two");
    usleep(20000);

    // Opened before the first read, because the pump that any port's read runs displays bytes
    // under the port they are sorted to.
    codeview::Open(2);
    EXPECT_EQ(devtest::ReadDevice(three, 10), "from three");
    EXPECT_EQ(devtest::ReadDevice(one, 8), "from one");
    EXPECT_EQ(devtest::ReadDevice(two, 8), "from two");
    EXPECT_EQ(devtest::ShownBytes(codeview::Take(), codeview::kReceived), "from two") << "shown on its own port";
    codeview::Close();

    // Closing one port keeps the socket for the others; closing the last closes it.
    ClosePortDevice(two);
    EXPECT_EQ(UdpSocketUsers(shared), 2);
    c.SendTo(udpPort, "still here");
    EXPECT_EQ(devtest::ReadDevice(three, 10), "still here");
    ClosePortDevice(one);
    ClosePortDevice(three);
    // The freed entry stays in the list with socket -1, so the index is still valid and counts 0
    // users.
    EXPECT_EQ(UdpSocketUsers(shared), 0);
}

TEST_F(UdpTest, SamePeerOnTwoPortsGoesToTheLowerPort) {
    // The higher port opens first, which shows that the port number decides and not the order of
    // opening.
    DEVICE_STRUCT* high = Open(5, "127.0.0.2");
    DEVICE_STRUCT* low = Open(4, "127.0.0.2");
    Sender b("127.0.0.2");
    b.SendTo(udpPort, "abc");
    // This read pumps the datagram into port 4's ring, where the next read finds it.
    EXPECT_EQ(devtest::ReadDevice(high, 1, 100), "");
    EXPECT_EQ(devtest::ReadDevice(low, 3), "abc");
}

TEST_F(UdpTest, WriteGoesToThePeerAndClearDropsWhatWaits) {
    // The peer 127.0.0.1 on the same port number is this socket itself: the request comes back.
    DEVICE_STRUCT* port = Open(1, "127.0.0.1");
    codeview::Open(1);
    ASSERT_EQ(PlcDeviceWriteContinue(port, "loop", 4), 1);
    EXPECT_EQ(devtest::ReadDevice(port, 4), "loop");
    auto shown = codeview::Take();
    EXPECT_EQ(devtest::ShownBytes(shown, codeview::kSent), "loop");
    EXPECT_EQ(devtest::ShownBytes(shown, codeview::kReceived), "loop");
    codeview::Close();

    ASSERT_EQ(PlcDeviceWriteContinue(port, "stale", 5), 1);
    usleep(20000);
    // UdpClear pumps before it empties the ring; otherwise a datagram still in the socket would
    // turn up at the next read.
    EXPECT_EQ(PlcDeviceClear(port), 1);
    char buf[8];
    EXPECT_EQ(PlcDeviceReadContinue(port, buf, sizeof buf), 0);
}

TEST_F(UdpTest, ClearAfterByteReadsDropsTheRestOfTheDatagram) {
    DEVICE_STRUCT* port = Open(2, "127.0.0.1");
    ASSERT_EQ(PlcDeviceWriteContinue(port, "ABCDEF", 6), 1);
    EXPECT_EQ(devtest::ReadDevice(port, 2, 2000, 1), "AB");
    // The first read can move the whole datagram from the ring into device.received, so CDEF may
    // wait there; resetting the ring positions alone would leave it to be read before "xy".
    EXPECT_EQ(PlcDeviceClear(port), 1);
    ASSERT_EQ(PlcDeviceWriteContinue(port, "xy", 2), 1);
    EXPECT_EQ(devtest::ReadDevice(port, 2, 2000, 1), "xy");
    char buf[8];
    EXPECT_EQ(PlcDeviceReadContinue(port, buf, sizeof buf), 0);
}

TEST_F(UdpTest, RingOverrunDropsTheOldestBytes) {
    DEVICE_STRUCT* port = Open(6, "127.0.0.3");
    Sender c("127.0.0.3");
    std::string sent;
    for (char fill : {'a', 'b', 'c'}) {
        std::string datagram(2000, fill);
        // The mark shows where each datagram begins, so lost or shifted bytes show up in the
        // comparison.
        datagram[0] = '<';
        c.SendTo(udpPort, datagram);
        sent += datagram;
    }
    // All three should be waiting before the first read: a read between them would empty the ring
    // and change the count. The first two use 4000 of 4095 bytes; the third gives 4000 + 2000 -
    // 4095 = 1905 dropped, leaving the last 95 'a' bytes and the other two datagrams whole.
    usleep(20000);
    std::string got = devtest::ReadDevice(port, 4095);
    EXPECT_EQ(got, sent.substr(sent.size() - 4095)) << "the newest 4095 bytes, in order";
    EXPECT_EQ(devtest::LastMessage(), "UDP/IP receive buffer overrun - Port=6, 1905 oldest bytes dropped");
}

TEST_F(UdpTest, UnresolvedPeerOpensButCannotSend) {
    DEVICE_STRUCT* port = Open(7, "no-such-host.invalid");
    EXPECT_NE(devtest::LastMessage().find("gethostbyname() error HostName(no-such-host.invalid)"), std::string::npos);
    EXPECT_EQ(PlcDeviceWriteContinue(port, "x", 1), 0);
    std::string text;
    DescribePortDevice(port, text);
    EXPECT_EQ(text, "UDP/IP, HostIP:no-such-host.invalid, Port:" + std::to_string(udpPort));
}

}  // namespace
