// Network Client Multi: the client side of the memory service on one of our ports, against a
// scripted server, and against our own server over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/netserver/net_client_multi.h"
#include "scanner/netserver/server_instance.h"
#include "scanner/netserver/tests/net_test_support.h"

namespace {

using nettest::Peer;
using nettest::RxFrame;

constexpr int kClientPort = 5;

std::string MaskText(const char* option) {
    uint16_t mask[16];
    NetClientMultiParsePorts(option, mask);
    std::string out;
    char word[8];
    for (uint16_t w : mask) {
        std::snprintf(word, sizeof word, "%04X", w);
        out += word;
    }
    return out;
}

TEST(NetClientMultiPortsTest, OptionTextToPortMask) {
    const std::string zeros60(60, '0');
    EXPECT_EQ(MaskText("1:5,8"), "013E" + zeros60);
    EXPECT_EQ(MaskText("3"), "0008" + zeros60);
    EXPECT_EQ(MaskText("9:2"), "0200" + zeros60);
    EXPECT_EQ(MaskText("-4:2"), "0007" + zeros60);
    EXPECT_EQ(MaskText("300"), zeros60 + "8000");
    EXPECT_EQ(MaskText(""), std::string(64, '0'));
    EXPECT_EQ(MaskText("2,,7"), "0004" + zeros60);  // the first empty field ends the list
}

class NetClientMultiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int port = 0; port < 4; ++port) {
            project.WriteScanFile(port, "BUF_LENGTH, 10\nBUF_LENGTH_DWORD, 4\nBUF_LENGTH_FLOAT, 4\n"
                                        "BUF_LENGTH_STRING, 2\nBUF_LENGTH_DOUBLE, 2\nBUF_LENGTH_INT64, 2\n");
        }
        project.WriteScanFile(kClientPort, "BUF_LENGTH, 1\n");
        InitAllPorts(nullptr);
        nettest::TakeQueuedCalls();
        lp = &GetScanPort(kClientPort)->localPort;
        std::strcpy(lp->optionText, "0:1");
    }
    void TearDown() override {
        if (lp->driverState) NetClientMultiUnInit(lp);
        ClosePortDevice(&lp->device);
        StopAllMemoryServers();
        CloseAllPorts();
        for (int n = 0; n < kServerInstanceCount; ++n) LoadServerConfig(n);
    }

    // Opens the client port's TCP device to port and binds the protocol (which registers).
    void OpenDevice(uint16_t port) {
        const std::string device = "TCP/IP, 127.0.0.1, " + std::to_string(port);
        ASSERT_EQ(OpenPortDeviceFor(&lp->device, device.c_str(), kClientPort, nullptr), 1);
    }
    void Bind() {
        NetClientMultiInit(lp);
        ASSERT_NE(lp->driverState, nullptr);
    }
    void OpenClient(uint16_t port) {
        OpenDevice(port);
        Bind();
    }

    // Reads until a message was taken (result 1) or limitMs passed.
    int ReadUntilMessage(int limitMs) {
        int result = 0;
        for (int waited = 0; waited < limitMs; waited += 5) {
            result = NetClientMultiRead(lp);
            if (result != PROTOCOL_PENDING) return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return result;
    }

    LOCAL_PORT_STRUCT* Lp(int port) { return &GetScanPort(port)->localPort; }

    nettest::TestProject project;
    LOCAL_PORT_STRUCT* lp = nullptr;
};

TEST_F(NetClientMultiTest, RegistersOnInitAndDeregistersOnUnInit) {
    nettest::Listener server;
    OpenClient(server.port());
    Peer peer;
    ASSERT_TRUE(server.Accept(peer, 2000));
    RxFrame f;
    ASSERT_TRUE(peer.Next(f, 2000));
    EXPECT_EQ(f.command, NetCommand::SelectPorts);
    EXPECT_EQ(f.sequence, 0);
    EXPECT_EQ(f.text, "Port=5,BroadCastPorts=0003" + std::string(60, '0') + ",Version=8.7");
    NetClientMultiUnInit(lp);
    EXPECT_EQ(lp->driverState, nullptr);
    ASSERT_TRUE(peer.Next(f, 2000));
    EXPECT_EQ(f.command, NetCommand::Stop);
    EXPECT_EQ(f.text, "Port=5,BroadCastPorts=0003" + std::string(60, '0') + ",");
}

TEST_F(NetClientMultiTest, StoresPushedValuesOfEveryPortInUse) {
    nettest::Listener server;
    OpenClient(server.port());
    Peer peer;
    ASSERT_TRUE(server.Accept(peer, 2000));
    RxFrame f;
    ASSERT_TRUE(peer.Next(f, 2000));  // the registration

    using nettest::Built;
    // Two frames in one segment, with bytes before the first STX.
    peer.Send("junk" + Built(NetCommand::WordItem, 1, "Port=0,Address=4,Value=70000.9,") +
              Built(NetCommand::DwordItem, 2, "Port=1,Address=1,Value=-2,"));
    ASSERT_EQ(ReadUntilMessage(2000), PROTOCOL_OK);
    EXPECT_EQ(PeekWORD(Lp(0), 4), 4464);
    EXPECT_EQ(PeekDWORD(Lp(1), 1), 0xFFFFFFFEu);

    // A frame split over two reads is joined.
    const std::string split = Built(NetCommand::FloatItem, 3, "Port=1,Address=2,Value=2.71828E+03,");
    peer.Send(split.substr(0, 10));
    EXPECT_EQ(ReadUntilMessage(200), PROTOCOL_PENDING);
    EXPECT_EQ(lp->readPending, 1);
    peer.Send(split.substr(10));
    ASSERT_EQ(ReadUntilMessage(2000), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(static_cast<float>(PeekFLOAT(Lp(1), 2)), 2718.28f);

    // Blocks are acknowledged before they are stored, a port in use that this client did not
    // register for included (unacknowledged, the server would send it again); one beyond the
    // ports in use is neither stored nor acknowledged.
    peer.Send(Built(NetCommand::WordBlock, 40, "Port=2,BlockSize=4,Block=01000900"));
    peer.Send(Built(NetCommand::WordBlock, 41, "Port=300,BlockSize=4,Block=01000900"));
    peer.Send(Built(NetCommand::Int64Block, 42, "Port=0,BlockSize=10,Block=0100FFFFFFFFFFFFFFFF"));
    peer.Send(Built(NetCommand::DoubleBlock, 43, "Port=0,BlockSize=9,Block=01000000000000F03F"));
    peer.Send(Built(NetCommand::StringItem, 44, "Port=0,Address=1,BlockSize=2,Block=4869,"));
    peer.Send(Built(NetCommand::StringItem, 45, "Port=0,Address=0,BlockSize=3,Block=4869,"));
    ASSERT_EQ(ReadUntilMessage(2000), PROTOCOL_OK);
    std::vector<RxFrame> acks = peer.Collect(200);
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_EQ(acks[0].command, NetCommand::Ack);
    EXPECT_EQ(acks[0].sequence, 40);
    EXPECT_EQ(acks[1].sequence, 42);
    EXPECT_EQ(acks[2].sequence, 43);
    EXPECT_EQ(PeekWORD(Lp(2), 1), 9);
    EXPECT_EQ(PeekINT64(Lp(0), 1), -1);
    EXPECT_EQ(PeekDOUBLE(Lp(0), 1), 0.0);  // 9 bytes: not a whole element
    char text[256];
    PeekSTRING(Lp(0), 1, text);
    EXPECT_STREQ(text, "Hi");
    PeekSTRING(Lp(0), 0, text);
    EXPECT_STREQ(text, "");  // mismatched block: nothing stored
}

TEST_F(NetClientMultiTest, TimesOutWithoutValidMessagesAndWritesDropAHalfFrame) {
    plat::ScopedFakeClock clock;
    nettest::Listener server;
    OpenClient(server.port());
    Peer peer;
    ASSERT_TRUE(server.Accept(peer, 2000));
    RxFrame f;
    ASSERT_TRUE(peer.Next(f, 2000));

    EXPECT_EQ(NetClientMultiRead(lp), PROTOCOL_PENDING);
    clock->Advance(3000);
    EXPECT_EQ(NetClientMultiRead(lp), PROTOCOL_TIMEOUT);

    // Half a frame, then a write: the half is dropped and the rest of it no longer completes.
    const std::string frame = nettest::Built(NetCommand::WordItem, 1, "Port=0,Address=4,Value=9,");
    peer.Send(frame.substr(0, 12));
    EXPECT_EQ(ReadUntilMessage(200), PROTOCOL_PENDING);
    EXPECT_EQ(NetClientMultiWriteWord(lp, 1, 0x1234, 1234567.5, "D,Address=9", 3, 2), PROTOCOL_OK);
    peer.Send(frame.substr(12));
    EXPECT_EQ(ReadUntilMessage(200), PROTOCOL_PENDING);
    EXPECT_EQ(PeekWORD(Lp(0), 4), 0);

    ASSERT_TRUE(peer.WaitFor(NetCommand::WriteWord, f, 2000));
    EXPECT_EQ(f.text, "Port=2,Station=1,Address=4660,Value=1.2345675000000000E+06,Extra1=D,Extra2=3,");
    EXPECT_EQ(NetClientMultiWriteBit(lp, 1, 7, 1, "M", 0, 5), PROTOCOL_OK);
    ASSERT_TRUE(peer.WaitFor(NetCommand::WriteBit, f, 2000));
    EXPECT_EQ(f.text, "Port=5,Station=1,Address=7,Value=1,Extra1=M,Extra2=0,");

    // The registration goes out again every 10 s.
    clock->Advance(10000);
    NetClientMultiRead(lp);
    EXPECT_TRUE(peer.WaitFor(NetCommand::SelectPorts, f, 2000));
}

TEST_F(NetClientMultiTest, FollowsOurOwnServerOverLoopback) {
    project.WriteServerFile(0, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=0\n");
    LoadServerConfig(0);
    StartMemoryServer(0);
    // The only written cell: the server's first block carries it and waits for the client.
    PokeDOUBLE(Lp(0), 1, 0.1);
    OpenDevice(ReadServerInstanceStatus(0).tcpPort);
    ServiceMemoryServer(0);  // accepts the client
    ASSERT_TRUE(ReadServerInstanceStatus(0).hasGate);
    Bind();

    // The server's cycle waits for each block's acknowledgement, so it runs beside the client.
    std::atomic<bool> done{false};
    std::thread cycle([&] {
        ServiceMemoryServer(0);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the blocks are on their way
    PokeDOUBLE(Lp(0), 1, 0.7);
    const auto start = std::chrono::steady_clock::now();
    while (!done) {
        NetClientMultiRead(lp);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    cycle.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // every block acknowledged
    EXPECT_TRUE(ReadServerInstanceStatus(0).streaming);
    // The value the server sent came back in: DOUBLE values reach our own client, exactly.
    EXPECT_EQ(PeekDOUBLE(Lp(0), 1), 0.1);

    // Writes through the client reach the server's queue as they were sent, the one naming a
    // port the client did not register for too. (The deregistration after them stops the
    // streaming, so the cycle sends no more blocks that nobody acknowledges.)
    NetClientMultiWriteWord(lp, 1, 20, 1234567.5, "D", 0, 1);
    NetClientMultiWriteBit(lp, 1, 21, 1, "M", 0, 3);
    NetClientMultiUnInit(lp);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ServiceMemoryServer(0);
    const std::vector<nettest::QueuedCall> calls = nettest::TakeQueuedCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].port, 1);
    EXPECT_EQ(calls[0].address, 20);
    EXPECT_EQ(calls[0].value, 1234567.5);
    EXPECT_EQ(calls[1].port, 3);
    EXPECT_EQ(calls[1].address, 21);
}

}  // namespace
