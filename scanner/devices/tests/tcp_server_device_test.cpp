// The TCP server device: one client at a time on one port, coming and going; the idle limit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/tcp_server_device.h"
#include "scanner/devices/tests/device_test_support.h"

namespace {

constexpr int kPort = 21;

class TcpServerTest : public testing::Test {
protected:
    void SetUp() override { listenPort = devtest::FreeTcpPort(); }
    void TearDown() override {
        ClosePortDevice(&device);
        codeview::Close();
    }
    int Open(const std::string& idle = "", CryptoChannel* channel = nullptr) {
        std::string text = "TCP-Server," + std::to_string(listenPort) + idle;
        return OpenPortDeviceFor(&device, text.c_str(), kPort, channel);
    }
    TcpServerDevice& State() { return *static_cast<TcpServerDevice*>(device.state); }
    int Write(const std::string& bytes) { return PlcDeviceWriteContinue(&device, bytes.data(), static_cast<int>(bytes.size())); }
    // Polls the device (through reads) until the client is taken or dropped.
    bool PollUntilClient(bool connected) {
        for (int i = 0; i < 500; ++i) {
            PlcDeviceWriteContinue(&device, "", 0);  // an empty write only polls
            if ((State().clientConnected != 0) == connected) return true;
            usleep(2000);
        }
        return false;
    }

    uint16_t listenPort = 0;
    DEVICE_STRUCT device{};
};

TEST_F(TcpServerTest, ClientComesAndGoesTwice) {
    ASSERT_EQ(Open(), 1);
    codeview::Open(kPort);
    EXPECT_EQ(Write("early"), 0) << "no client: nothing sent";

    for (int round = 0; round < 2; ++round) {
        int client = devtest::ConnectLoopback(listenPort);
        ASSERT_GE(client, 0) << "round " << round;
        ASSERT_TRUE(PollUntilClient(true)) << "round " << round;
        EXPECT_EQ(State().listenSocket, -1) << "no socket listens while a client is served";
        EXPECT_STREQ(State().clientAddress, "127.0.0.1");

        devtest::SendTo(client, "AB");
        EXPECT_EQ(devtest::ReadDevice(&device, 2), "AB");
        ASSERT_EQ(Write("XY"), 1);
        EXPECT_EQ(devtest::ReceiveFrom(client, 2), "XY");

        ::close(client);
        ASSERT_TRUE(PollUntilClient(false)) << "round " << round;
        EXPECT_GE(State().listenSocket, 0) << "listening again in the same poll";
        EXPECT_EQ(Write("late"), 0);
        auto shown = codeview::Take();
        EXPECT_EQ(devtest::ShownBytes(shown, codeview::kSent), "Client Connected. (IP=127.0.0.1)XYClient Closed.");
        EXPECT_EQ(devtest::ShownBytes(shown, codeview::kReceived), "AB");
    }
}

// Read whole or a byte per read (as drivers collect): bytes already taken off the socket keep the
// client until the protocol has read them.
TEST_F(TcpServerTest, LastBytesBeforeACloseAreStillRead) {
    ASSERT_EQ(Open(), 1);
    for (int readSize : {4096, 1}) {
        int client = devtest::ConnectLoopback(listenPort);
        ASSERT_TRUE(PollUntilClient(true)) << readSize;
        devtest::SendTo(client, "bye");
        ::close(client);
        usleep(20000);
        EXPECT_EQ(devtest::ReadDevice(&device, 3, 2000, readSize), "bye");
        EXPECT_TRUE(PollUntilClient(false)) << readSize;
    }
}

// With the secure channel the device's reply and its close come in one read: the frame is
// deciphered at the first read, and the plaintext the channel holds keeps the client until the
// protocol has taken it, a byte per read too. The close was taken at the second read and the
// reply lost, a failed read reported as a time-out.
TEST_F(TcpServerTest, WithTheSecureChannelAReplySentWithTheCloseIsStillRead) {
    auto mine = devtest::EnabledChannel();
    auto deviceChannel = devtest::EnabledChannel();
    ASSERT_EQ(Open("", mine.get()), 1);
    for (int readSize : {4096, 1}) {
        int client = devtest::ConnectLoopback(listenPort);
        ASSERT_GE(client, 0);
        // The protocol's request is the write that takes the client.
        for (int i = 0; i < 500 && Write("request") != 1; ++i) usleep(2000);
        ASSERT_EQ(devtest::Decrypt(deviceChannel.get(), devtest::ReceiveFrom(client, 20)), "request") << readSize;
        devtest::SendTo(client, devtest::Encrypt(deviceChannel.get(), "reply before the close"));
        ::close(client);
        usleep(20000);
        EXPECT_EQ(devtest::ReadDevice(&device, 22, 2000, readSize), "reply before the close") << readSize;
        EXPECT_TRUE(PollUntilClient(false)) << readSize;
    }
}

TEST_F(TcpServerTest, ClearDropsBytesAlreadyTakenOffTheSocket) {
    ASSERT_EQ(Open(), 1);
    int client = devtest::ConnectLoopback(listenPort);
    ASSERT_TRUE(PollUntilClient(true));
    devtest::SendTo(client, "old reply");
    EXPECT_EQ(devtest::ReadDevice(&device, 1, 2000, 1), "o");
    EXPECT_EQ(PlcDeviceClear(&device), 1);
    devtest::SendTo(client, "new");
    EXPECT_EQ(devtest::ReadDevice(&device, 3, 2000, 1), "new");
    ::close(client);
}

TEST_F(TcpServerTest, SilentClientIsDroppedAtTheIdleLimit) {
    plat::ScopedFakeClock clock;
    ASSERT_EQ(Open(",3"), 1);
    char buf[8];
    // Two idle seconds pass with no client, then one connects: it gets a full idle limit.
    for (int s = 0; s < 2; ++s) {
        clock->Advance(1000);
        PlcDeviceReadContinue(&device, buf, sizeof buf);
    }
    int client = devtest::ConnectLoopback(listenPort);
    ASSERT_TRUE(PollUntilClient(true));
    clock->Advance(1000);
    PlcDeviceReadContinue(&device, buf, sizeof buf);
    EXPECT_EQ(State().clientConnected, 1) << "a client accepted near the limit is not dropped at once";

    // Data keeps it; silence for the limit drops it, and the port listens again.
    devtest::SendTo(client, "z");
    EXPECT_EQ(devtest::ReadDevice(&device, 1), "z");
    for (int s = 0; s < 2; ++s) {
        clock->Advance(1000);
        PlcDeviceReadContinue(&device, buf, sizeof buf);
        EXPECT_EQ(State().clientConnected, 1);
    }
    clock->Advance(1000);
    PlcDeviceReadContinue(&device, buf, sizeof buf);
    EXPECT_EQ(State().clientConnected, 0);
    EXPECT_GE(State().listenSocket, 0);
    EXPECT_EQ(devtest::ReceiveFrom(client, 1, 500), "") << "the client sees the connection end";
    ::close(client);
    int next = devtest::ConnectLoopback(listenPort);
    EXPECT_GE(next, 0);
    EXPECT_TRUE(PollUntilClient(true));
    ::close(next);
}

TEST_F(TcpServerTest, PortInUseFailsTheOpen) {
    devtest::LoopbackListener other;
    listenPort = other.port();
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(device.prepared, 0);
    std::string message = devtest::LastMessage();
    EXPECT_NE(message.find("\nbind() error - tcp_port:" + std::to_string(listenPort)), std::string::npos) << message;
}

}  // namespace
