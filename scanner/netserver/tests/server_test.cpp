// Network memory server instances and their traffic, over real loopback sockets. Instances run
// without a thread of their own unless a test says otherwise, so each service cycle is taken by
// the test.
#include <gtest/gtest.h>
#include <iterator>
#include <fstream>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/hex_text.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/testsupport/loopback_connect.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_options.h"
#include "scanner/netserver/server_instance.h"
#include "scanner/netserver/tests/net_test_support.h"

namespace {

using nettest::Peer;
using nettest::RxFrame;

constexpr const char* kPortFile =
    "BUF_LENGTH, 10\nBUF_LENGTH_FLOAT, 600\nBUF_LENGTH_DWORD, 4\nBUF_LENGTH_STRING, 3\n"
    "BUF_LENGTH_DOUBLE, 2\nBUF_LENGTH_INT64, 2\n";

std::string Selection(const char* mask, const char* version) {
    return std::string("Port=0,BroadCastPorts=") + mask + ",Version=" + version;
}
constexpr const char* kPort0 = "0001000000000000000000000000000000000000000000000000000000000000";
constexpr const char* kPort1 = "0002000000000000000000000000000000000000000000000000000000000000";

int FieldOf(const std::string& text, const char* key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(key));
}

std::vector<uint8_t> BlockBytes(const std::string& text) {
    std::vector<uint8_t> out;
    const size_t at = text.find("Block=");
    if (at == std::string::npos) return out;
    for (size_t i = at + 6; i + 1 < text.size(); i += 2) out.push_back(HexToByte(text.c_str() + i));
    return out;
}

// Element numbers of a WORD block.
std::vector<int> WordBlockIndexes(const std::string& text) {
    std::vector<int> out;
    const std::vector<uint8_t> bytes = BlockBytes(text);
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) out.push_back(bytes[i] | (bytes[i + 1] << 8));
    return out;
}

// Every line of the daily logs the instances wrote below the project.
std::string DailyLogOf(const nettest::TestProject& project) {
    std::string log;
    std::error_code ec;
    const std::string folder = project.projectDir() + "/../../CATDATA/Tarvisk";
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(e.path());
        log += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return log;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A TCP client whose connection the kernel has completed, without waiting for it to be accepted;
// -1 when the handshake did not complete within 500 ms.
int ConnectedWithoutAccept(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = 0;
    socklen_t length = sizeof error;
    pollfd p{fd, POLLOUT, 0};
    if ((connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) ||
        poll(&p, 1, 500) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearLastMessage();
        project.WriteScanFile(0, kPortFile);
        project.WriteScanFile(1, "BUF_LENGTH, 10\n");
        InitAllPorts(nullptr);
        nettest::TakeQueuedCalls();
    }
    void TearDown() override {
        StopAllMemoryServers();
        CloseAllPorts();
        for (int n = 0; n < kServerInstanceCount; ++n) LoadServerConfig(n);  // files still there: config only
    }

    void Start(int n, const std::string& file) {
        project.WriteServerFile(n, file);
        LoadServerConfig(n);
        StartMemoryServer(n);
    }
    uint16_t PortOf(int n) { return ReadServerInstanceStatus(n).tcpPort; }

    // A TCP client connected to instance n (accepted by one cycle) that has selected ports.
    void Connect(int n, Peer& peer, const char* mask = kPort0, const char* version = "8.7") {
        ASSERT_TRUE(peer.ConnectTcp(PortOf(n)));
        ServiceMemoryServer(n);
        ASSERT_TRUE(ReadServerInstanceStatus(n).hasGate);
        peer.SendFrame(NetCommand::SelectPorts, 0, Selection(mask, version));
    }

    // One cycle on a worker thread while the test answers every block with its acknowledgement.
    std::vector<RxFrame> AckedCycle(int n, Peer& peer, bool acknowledge = true) {
        std::atomic<bool> done{false};
        std::thread cycle([&] {
            ServiceMemoryServer(n);
            done = true;
        });
        std::vector<RxFrame> frames;
        RxFrame f;
        while (!done) {
            if (!peer.Next(f, 20)) continue;
            frames.push_back(f);
            if (acknowledge && (f.command & 0xFFF0) == 0x8100 && f.command != NetCommand::WordItem) {
                peer.SendFrame(NetCommand::Ack, f.sequence, "");
            }
        }
        cycle.join();
        for (const RxFrame& rest : peer.Collect(30)) frames.push_back(rest);
        return frames;
    }

    LOCAL_PORT_STRUCT* Lp(int port) { return &GetScanPort(port)->localPort; }

    nettest::TestProject project;
};

TEST_F(ServerTest, ServerFileSettings) {
    struct Case {
        const char* file;
        int32_t method;
        int32_t blockSize;
        uint16_t port;
    };
    const Case cases[] = {
        {"", kConnectNone, 500, 6007},
        {"[config]\nConnect Method=tcp/ip\n", kConnectNone, 500, 6007},
        {"[config]\nConnect Method=TCP/IP\n", kConnectTcp, 500, 6007},
        {"[config]\nConnect Method=UDP/IP\nnSendBlockSize=-3\n[tcp/ip]\nport=7100\n", kConnectUdp, 1, 7100},
        {"[config]\nConnect Method=NULL\nnSendBlockSize=9999\n", kConnectNull, 500, 6007},
        {"[config]\nConnect Method=Modem\nnSendBlockSize=0\n", kConnectModem, 0, 6007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        project.WriteServerFile(7, c.file);
        LoadServerConfig(7);
        ServerInstance* s = GetServerInstance(7);
        EXPECT_EQ(s->connectMethod, c.method);
        EXPECT_EQ(s->sendBlockSize, c.blockSize);
        EXPECT_EQ(s->tcpPort.load(), c.port);
        EXPECT_EQ(s->ownThread, 1);
    }
    project.WriteServerFile(7, "[Modem]\nport=COM3\nbaud=9600\nparity=2\ndata=7\nstop=2\n");
    LoadServerConfig(7);
    const netserver::ComSetting& com = GetServerInstance(7)->comSetting;
    EXPECT_EQ(com.portIndex, 2);
    EXPECT_EQ(com.baud, 9600u);
    EXPECT_EQ(com.parity, 2);
    EXPECT_EQ(com.dataBits, 7);
    EXPECT_EQ(com.stopBits, 2);

}

TEST_F(ServerTest, SavedServerFileReadsBackTheSame) {
    project.WriteServerFile(7, "[config]\nConnect Method=UDP/IP\nThread=0\nnSendDelay=25\nnSendBlockSize=7\n"
                               "[Modem]\nport=COM4\nbaud=38400\nInitial Command=ATZ\n[tcp/ip]\nport=7007\n"
                               "Bind Address=127.0.0.1\nAllowed Clients=127.0.0.2, 127.0.0.3\n");
    LoadServerConfig(7);
    std::filesystem::remove(project.projectDir() + "/SCAN/SERVER/serv0007.ini");
    SaveServerConfig(7);
    LoadServerConfig(7);
    const ServerInstance* s = GetServerInstance(7);
    EXPECT_EQ(s->connectMethod, kConnectUdp);
    EXPECT_EQ(s->ownThread, 0);
    EXPECT_EQ(s->sendDelayMs, 25);
    EXPECT_EQ(s->sendBlockSize, 7);
    EXPECT_EQ(s->comSetting.portIndex, 3);
    EXPECT_EQ(s->comSetting.baud, 38400u);
    EXPECT_EQ(s->initialCommand, "ATZ");
    EXPECT_EQ(s->tcpPort.load(), 7007);
    EXPECT_EQ(s->bindAddressText, "127.0.0.1");
    EXPECT_EQ(s->allowedClientsText, "127.0.0.2, 127.0.0.3");
    EXPECT_TRUE(s->clientFilter.Allows(htonl(0x7F000003)));
    EXPECT_FALSE(s->clientFilter.Allows(htonl(0x7F000001)));
}

TEST_F(ServerTest, WithoutServerFilesEveryInstanceIsUnusedAndStartStopDoNothing) {
    LoadAllServerConfigs();
    StartAllMemoryServers(nullptr);
    for (int n = 0; n < kServerInstanceCount; ++n) {
        const ServerInstanceStatus st = ReadServerInstanceStatus(n);
        EXPECT_EQ(st.connectMethod, kConnectNone);
        EXPECT_FALSE(st.linkUp);
    }
    EXPECT_EQ(ServiceMemoryServersOnTimer(), 0);
    PauseAllMemoryServers(1);
    PauseAllMemoryServers(0);
    StopAllMemoryServers();
}

TEST_F(ServerTest, ModemNeverComesUpAndIsTriedFiveTimes) {
    plat::ScopedFakeClock clock;
    Start(2, "[config]\nConnect Method=Modem\nThread=0\n");
    for (int i = 0; i < 10; ++i) {
        clock->Advance(10000);
        ServiceMemoryServer(2);
    }
    const ServerInstanceStatus st = ReadServerInstanceStatus(2);
    EXPECT_FALSE(st.linkUp);
    EXPECT_EQ(st.retryCount, 5);
}

TEST_F(ServerTest, SingleValuesGoRoundRobinOverTheWrittenCells) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\nnSendBlockSize=1\n[tcp/ip]\nport=0\n");
    Peer peer;
    Connect(0, peer);
    ServiceMemoryServer(0);  // takes the selection; nothing written yet
    RxFrame f;
    EXPECT_FALSE(peer.Next(f, 50));

    PokeWORD(Lp(0), 3, 33);
    PokeWORD(Lp(0), 7, 77);
    std::vector<int> addresses;
    for (int i = 0; i < 4; ++i) {
        ServiceMemoryServer(0);
        ASSERT_TRUE(peer.WaitFor(NetCommand::WordItem, f, 1000));
        addresses.push_back(FieldOf(f.text, "Address="));
        EXPECT_EQ(FieldOf(f.text, "Port="), 0);
    }
    EXPECT_EQ(addresses, std::vector<int>({3, 7, 3, 7}));

    // Every type's own text, DOUBLE and INT64 too for a client of 8.7.
    PokeFLOAT(Lp(0), 1, 2718.2818f);
    PokeDWORD(Lp(0), 2, 0xFFFFFFFEu);
    PokeSTRING(Lp(0), 0, "AB");
    PokeDOUBLE(Lp(0), 1, -0.5);
    PokeINT64(Lp(0), 0, -9000000000LL);
    ServiceMemoryServer(0);
    std::vector<RxFrame> frames = peer.Collect(200);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[1].command, NetCommand::FloatItem);
    EXPECT_EQ(frames[1].text, "Port=0,Address=1,Value=2.71828E+03,");
    EXPECT_EQ(frames[2].text, "Port=0,Address=2,Value=-2,");
    EXPECT_EQ(frames[3].command, NetCommand::StringItem);
    EXPECT_EQ(frames[3].text, "Port=0,Address=0,BlockSize=2,Block=4142,");
    EXPECT_EQ(frames[4].text, "Port=0,Address=1,Value=-5.00000E-01,");
    EXPECT_EQ(frames[5].command, NetCommand::Int64Item);
    EXPECT_EQ(frames[5].text, "Port=0,Address=0,Value=-9000000000,");

    // A stop ends the streaming.
    peer.SendFrame(NetCommand::Stop, 0, "Port=0,BroadCastPorts=0,");
    ServiceMemoryServer(0);
    EXPECT_FALSE(ReadServerInstanceStatus(0).streaming);
    ServiceMemoryServer(0);
    EXPECT_FALSE(peer.Next(f, 50));
}

TEST_F(ServerTest, ClientVersionDecidesDoubleAndInt64) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\nnSendBlockSize=1\n[tcp/ip]\nport=0\n");
    PokeWORD(Lp(0), 0, 1);
    PokeDOUBLE(Lp(0), 0, 1.0);
    PokeINT64(Lp(0), 0, 1);
    struct Case {
        const char* version;
        uint16_t command;  // 0x0102 or 0x010C
        size_t frames;
    };
    for (const Case& c : {Case{"8.6", NetCommand::SelectPorts, 1}, Case{"8.7", NetCommand::SelectPorts, 3},
                          Case{"9.0", NetCommand::SelectPorts, 3}, Case{"8.7", NetCommand::SelectPort, 3},
                          Case{"8.6", NetCommand::SelectPort, 1}}) {
        SCOPED_TRACE(c.version);
        Peer peer;
        ASSERT_TRUE(peer.ConnectTcp(PortOf(0)));
        ServiceMemoryServer(0);
        if (c.command == NetCommand::SelectPorts) {
            peer.SendFrame(c.command, 0, Selection(kPort0, c.version));
        } else {
            peer.SendFrame(c.command, 0, std::string("BroadCastPort=0,Version=") + c.version + ",");
        }
        ServiceMemoryServer(0);
        std::vector<RxFrame> frames = peer.Collect(200);
        ASSERT_EQ(frames.size(), c.frames);
        if (c.frames == 3) {
            EXPECT_EQ(frames[1].command, NetCommand::DoubleItem);
            EXPECT_EQ(frames[2].command, NetCommand::Int64Item);
        }
        peer.Close();
        ServiceMemoryServer(0);  // sees the close and listens again
        ServiceMemoryServer(0);
    }
}

TEST_F(ServerTest, BlocksRunOnFromWhereTheLastOneEnded) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\nnSendBlockSize=2\n[tcp/ip]\nport=0\n");
    Peer peer;
    Connect(0, peer, kPort1);
    ServiceMemoryServer(0);  // the selection; port 1 has nothing written yet
    for (int cell : {3, 7, 9}) PokeWORD(Lp(1), static_cast<uint16_t>(cell), static_cast<uint16_t>(cell * 10));
    std::vector<RxFrame> frames = AckedCycle(0, peer);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, NetCommand::WordBlock);
    EXPECT_EQ(FieldOf(frames[0].text, "BlockSize="), 8);
    EXPECT_EQ(WordBlockIndexes(frames[0].text), std::vector<int>({3, 7}));
    EXPECT_EQ(BlockBytes(frames[0].text)[2], 30);
    frames = AckedCycle(0, peer);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(WordBlockIndexes(frames[0].text), std::vector<int>({9, 3}));
}

TEST_F(ServerTest, LargestBlocksAndTheStringBlockLayout) {
    project.WriteScanFile(1, "BUF_LENGTH, 600\nBUF_LENGTH_FLOAT, 400\nBUF_LENGTH_STRING, 2\n");
    RestartPort(1);
    for (int i = 0; i < 600; ++i) PokeWORD(Lp(1), static_cast<uint16_t>(i), 1);
    for (int i = 0; i < 400; ++i) PokeFLOAT(Lp(1), static_cast<uint16_t>(i), 1.0f);
    PokeSTRING(Lp(1), 1, "Hi");
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=0\n");
    Peer peer;
    Connect(0, peer, kPort1, "8.6");
    std::vector<RxFrame> frames = AckedCycle(0, peer);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(FieldOf(frames[0].text, "BlockSize="), 2000);
    EXPECT_EQ(frames[0].text.size() - frames[0].text.find("Block=") - 6, 4000u);
    EXPECT_EQ(frames[1].command, NetCommand::FloatBlock);
    EXPECT_EQ(FieldOf(frames[1].text, "BlockSize="), 333 * 6);
    EXPECT_EQ(frames[2].command, NetCommand::StringBlock);
    // count 1, then element 1 of length 2: "Hi"
    EXPECT_EQ(frames[2].text, "Port=1,BlockSize=8,Block=0001000100024869");
}

TEST_F(ServerTest, UnacknowledgedBlockIsGivenUpAfterThreeSecondsAndAStrayAckDoesNotEndTheWait) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\nnSendBlockSize=2\n[tcp/ip]\nport=0\n");
    Peer peer;
    Connect(0, peer, kPort1);
    ServiceMemoryServer(0);
    PokeWORD(Lp(1), 1, 1);
    const auto start = std::chrono::steady_clock::now();
    std::thread cycle([] { ServiceMemoryServer(0); });
    RxFrame f;
    ASSERT_TRUE(peer.WaitFor(NetCommand::WordBlock, f, 2000));
    peer.SendFrame(NetCommand::Ack, static_cast<uint16_t>(f.sequence + 1), "");
    cycle.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A write request is handed on as it came: before any selection and for ports not selected too
// (our own Network Client Multi sends writes queued directly on its port with that port's own
// number); the write queue ignores ports not in use.
TEST_F(ServerTest, WritesAreHandedOnAsTheyCame) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=0\n");
    Peer peer;
    ASSERT_TRUE(peer.ConnectTcp(PortOf(0)));
    ServiceMemoryServer(0);
    peer.SendFrame(NetCommand::WriteWord, 1, "Port=0,Station=1,Address=2,Value=5,Extra1=D,Extra2=0,");
    ServiceMemoryServer(0);
    ASSERT_EQ(nettest::TakeQueuedCalls().size(), 1u) << "before any selection";

    peer.SendFrame(NetCommand::SelectPorts, 0, Selection(kPort0, "8.6"));
    peer.SendFrame(NetCommand::WriteBit, 2, "Port=0,Station=3,Address=4,Value=65537,Extra1=M,Extra2=6,");
    peer.SendFrame(NetCommand::WriteBit, 3, "Port=0,Station=3,Address=4,Value=2.9,Extra1=M,Extra2=6,");
    peer.SendFrame(NetCommand::WriteWord, 4, "Port=0,Station=1,Address=2,Value=-12.25,Extra1=D100,Extra2=7,");
    peer.SendFrame(NetCommand::WriteWord, 5, "Port=1,Station=1,Address=2,Value=5,Extra1=D,Extra2=0,");
    peer.SendFrame(NetCommand::WriteWord, 6, "Port=256,Station=1,Address=2,Value=5,Extra1=D,Extra2=0,");
    ServiceMemoryServer(0);
    const std::vector<nettest::QueuedCall> calls = nettest::TakeQueuedCalls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, 0);
    EXPECT_EQ(calls[0].value, 1.0);
    EXPECT_EQ(calls[0].station, 3);
    EXPECT_EQ(calls[0].address, 4);
    EXPECT_EQ(calls[0].extra1, "M");
    EXPECT_EQ(calls[0].extra2, 6);
    EXPECT_EQ(calls[1].value, 2.0);
    EXPECT_EQ(calls[2].kind, 1);
    EXPECT_EQ(calls[2].value, -12.25);
    EXPECT_EQ(calls[2].extra1, "D100");
    EXPECT_EQ(calls[3].port, 1) << "a port the client did not select";
    EXPECT_EQ(calls[4].port, 256);
}

TEST_F(ServerTest, OneTcpClientAtATimeAndTheNextAfterItLeaves) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=0\n");
    const uint16_t port = PortOf(0);
    Peer first;
    ASSERT_TRUE(first.ConnectTcp(port));
    ServiceMemoryServer(0);
    EXPECT_TRUE(ReadServerInstanceStatus(0).hasGate);
    EXPECT_EQ(ReadServerInstanceStatus(0).gateText, "TCPIP, 127.0.0.1, " + std::to_string(port) + ",");
    Peer second;
    EXPECT_FALSE(second.ConnectTcp(port));
    first.Close();
    ServiceMemoryServer(0);  // sees the close and listens again
    EXPECT_TRUE(ReadServerInstanceStatus(0).listening);
    ASSERT_TRUE(second.ConnectTcp(port));
    ServiceMemoryServer(0);
    EXPECT_TRUE(ReadServerInstanceStatus(0).hasGate);
}

// Clients whose connections the kernel completed before the instance took the first of them
// are each served in turn, every write carried out once. Closing the listener after the first
// accept reset the others, data and all, although their connect, send and close had succeeded;
// with a backlog of 1 the third one's handshake was left unfinished and reset too. While they
// are served the instance does not listen: a client that comes then is refused at once.
TEST_F(ServerTest, ClientsThatConnectedInTheSameMomentAreEachServedInTurn) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=0\n");
    const uint16_t port = PortOf(0);
    for (int clients : {2, 8}) {
        SCOPED_TRACE(std::to_string(clients) + " clients");
        std::vector<int> expected;
        for (int i = 0; i < clients; ++i) {
            const int fd = ConnectedWithoutAccept(port);
            ASSERT_GE(fd, 0) << "client " << i << " did not complete its connection";
            const int address = 100 + i;
            const std::string write = nettest::Built(NetCommand::WriteWord, static_cast<uint16_t>(i),
                                                     "Port=0,Station=1,Address=" + std::to_string(address) + ",Value=7,");
            ASSERT_EQ(send(fd, write.data(), write.size(), MSG_NOSIGNAL), static_cast<ssize_t>(write.size()));
            close(fd);
            expected.push_back(address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // every write and close has arrived
        std::vector<int> carriedOut;
        for (int cycle = 0; cycle < 4 * clients && carriedOut.size() < expected.size(); ++cycle) {
            ServiceMemoryServer(0);
            for (const nettest::QueuedCall& call : nettest::TakeQueuedCalls()) carriedOut.push_back(call.address);
            if (cycle == 0) {
                EXPECT_FALSE(ReadServerInstanceStatus(0).listening);
                const int late = vltest::ConnectLoopbackTcp(port);
                EXPECT_LT(late, 0) << "a client that comes while the instance is busy is refused";
                if (late >= 0) close(late);
            }
        }
        EXPECT_EQ(carriedOut, expected);
        for (int cycle = 0; cycle < 3; ++cycle) ServiceMemoryServer(0);
        EXPECT_TRUE(ReadServerInstanceStatus(0).listening) << "listening again once none waits";
        EXPECT_TRUE(nettest::TakeQueuedCalls().empty());
    }
}

// A TCP port some other program listens on: the socket, and the port the system gave it.
std::pair<int, int> PortInUse() {
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    bind(blocker, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(blocker, 1);
    socklen_t length = sizeof local;
    getsockname(blocker, reinterpret_cast<sockaddr*>(&local), &length);
    return {blocker, ntohs(local.sin_port)};
}

TEST_F(ServerTest, PortInUseIsReportedAndNeverRetried) {
    const auto [blocker, port] = PortInUse();

    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=" + std::to_string(port) + "\n");
    std::string message;
    GetLastMessageText(message);
    EXPECT_NE(message.find("Tarvisk Network Memory Server TCPIP error\nbind() error - tcp_port:" + std::to_string(port) +
                           " - WSAEADDRINUSE-Already used.\n(ErrorCode-10048)"),
              std::string::npos)
        << message;
    close(blocker);
    plat::ScopedFakeClock clock;
    for (int i = 0; i < 3; ++i) {
        clock->Advance(11000);
        ServiceMemoryServer(0);
    }
    EXPECT_FALSE(ReadServerInstanceStatus(0).linkUp);
    EXPECT_EQ(ReadServerInstanceStatus(0).retryCount, 0);
}

// The status line holds one message: every failing instance also leaves a line in the daily log
// naming its server file and TCP port; a port number past 65535 is refused, not cut to 16 bits.
TEST_F(ServerTest, EveryServerFileErrorIsLoggedWithItsInstanceAndAPortPast65535IsRefused) {
    const auto [blocker, number] = PortInUse();
    const std::string port = std::to_string(number);

    Start(3, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=" + port + "\n");
    Start(4, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=" + port + "\n");
    Start(5, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=99999\n");
    close(blocker);
    std::string message;
    GetLastMessageText(message);
    EXPECT_NE(message.find("serv0005.ini: port=99999 is not a port number (0 ~ 65535); the server is not started"),
              std::string::npos)
        << message;
    EXPECT_FALSE(ReadServerInstanceStatus(5).linkUp);
    EXPECT_NE(ReadServerInstanceStatus(5).tcpPort, 34463);

    const std::string log = DailyLogOf(project);
    for (const char* instance : {"serv0003", "serv0004"}) {
        EXPECT_NE(log.find(std::string(instance) + " (tcp_port:" + port +
                           "): Tarvisk Network Memory Server TCPIP error bind() error - tcp_port:" + port),
                  std::string::npos)
            << log;
    }
    EXPECT_NE(log.find("serv0005.ini: port=99999"), std::string::npos) << log;
}

// A number too wide for its field is refused or held at the field's limit, never cut into range:
// serv0003.ini "port=4294988808" (2^32 + 21512) listened on 21512.
TEST_F(ServerTest, ServerFileNumbersPastTheirFieldAreNotCutIntoRange) {
    struct Case {
        const char* name;
        const char* configKeys;
        const char* portKey;
        const char* refusal;  // in the last message; null: the instance keeps its method
        int32_t blockSize;
    };
    const Case cases[] = {
        {"port 2^32 + 21512", "", "port=4294988808", "port=4294988808 is not a port number (0 ~ 65535)", 500},
        {"port -2^32 + 1", "", "port=-4294967295", "port=-4294967295 is not a port number (0 ~ 65535)", 500},
        {"port 2^64 + 21512", "", "port=18446744073709573128", "is not a port number (0 ~ 65535)", 500},
        {"block size 2^32 + 1", "nSendBlockSize=4294967297\n", "port=7100", nullptr, 500},
        {"block size -2^32 + 7", "nSendBlockSize=-4294967289\n", "port=7100", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLastMessage();
        project.WriteServerFile(3, std::string("[config]\nConnect Method=TCP/IP\n") + c.configKeys + "[tcp/ip]\n" +
                                       c.portKey + "\n");
        LoadServerConfig(3);
        const ServerInstance* s = GetServerInstance(3);
        std::string message;
        GetLastMessageText(message);
        if (c.refusal != nullptr) {
            EXPECT_NE(message.find("serv0003.ini: port="), std::string::npos) << message;
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
            EXPECT_EQ(s->connectMethod, kConnectNone);
            EXPECT_EQ(s->tcpPort.load(), 0);
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(s->connectMethod, kConnectTcp);
            EXPECT_EQ(s->tcpPort.load(), 7100);
        }
        EXPECT_EQ(s->sendBlockSize, c.blockSize);
    }
}

TEST_F(ServerTest, ClientWithoutSelectionForTwentySecondsIsDropped) {
    plat::ScopedFakeClock clock;
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\nnSendBlockSize=1\n[tcp/ip]\nport=0\n");
    Peer peer;
    Connect(0, peer);
    ServiceMemoryServer(0);
    ASSERT_TRUE(ReadServerInstanceStatus(0).streaming);
    for (int second = 0; second < 18; ++second) {
        clock->Advance(1000);
        ServiceMemoryServer(0);
    }
    EXPECT_TRUE(ReadServerInstanceStatus(0).streaming);
    for (int second = 0; second < 3; ++second) {
        clock->Advance(1000);
        ServiceMemoryServer(0);
    }
    EXPECT_FALSE(ReadServerInstanceStatus(0).streaming);
    EXPECT_TRUE(peer.WaitClosed(1000));
    EXPECT_TRUE(ReadServerInstanceStatus(0).listening);
}

// A client socket of its own, so a test can end the connection in each way a peer can.
enum class Ending { kClose, kHalfClose, kReset };


// Sends the bytes and ends the connection in the same instant; a half-closed socket stays open
// (the peer still reads) and is the caller's to close.
void SendAndEnd(int fd, const std::string& bytes, Ending how) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    if (how == Ending::kHalfClose) {
        shutdown(fd, SHUT_WR);
        return;
    }
    if (how == Ending::kReset) {
        linger now{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close(fd);
}

// A write that arrives with the client's close (or half-close) is carried out before the close
// is taken, whether the client had selected ports or not; a reset still frees the instance in
// the same cycle.
TEST_F(ServerTest, AWriteSentWithTheCloseIsCarriedOutFirst) {
    struct Case {
        const char* name;
        bool selectFirst;
        Ending ending;
    };
    const Case cases[] = {
        {"one write, then close", false, Ending::kClose},
        {"one write, then half-close", false, Ending::kHalfClose},
        {"last write of a session, then close", true, Ending::kClose},
        {"last write of a session, then half-close", true, Ending::kHalfClose},
        {"write, then reset", false, Ending::kReset},
    };
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\nnSendBlockSize=1\n[tcp/ip]\nport=0\n");
    const std::string write = nettest::Built(NetCommand::WriteWord, 7, "Port=0,Station=1,Address=20,Value=1234,");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::TakeQueuedCalls();
        const int fd = vltest::ConnectLoopbackTcp(PortOf(0));
        ASSERT_GE(fd, 0);
        ServiceMemoryServer(0);
        ASSERT_TRUE(ReadServerInstanceStatus(0).hasGate);
        if (c.selectFirst) {
            const std::string select = nettest::Built(NetCommand::SelectPorts, 0, Selection(kPort0, "8.7"));
            ASSERT_EQ(send(fd, select.data(), select.size(), MSG_NOSIGNAL), static_cast<ssize_t>(select.size()));
            ServiceMemoryServer(0);
            ASSERT_TRUE(ReadServerInstanceStatus(0).streaming);
        }
        SendAndEnd(fd, write, c.ending);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // bytes and close have arrived
        ServiceMemoryServer(0);
        if (c.ending == Ending::kReset) {
            EXPECT_TRUE(ReadServerInstanceStatus(0).listening) << "a reset ends the link at once";
            continue;
        }
        const std::vector<nettest::QueuedCall> calls = nettest::TakeQueuedCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].address, 20);
        EXPECT_EQ(calls[0].value, 1234.0);
        ServiceMemoryServer(0);
        EXPECT_TRUE(ReadServerInstanceStatus(0).listening) << "the close is taken once the write was read";
        if (c.ending == Ending::kHalfClose) close(fd);
    }
}

// A client that sends without a pause: one cycle takes at most 64 kB of it and returns, and what
// was split at a cycle's end is put together in the next, so every write arrives once and in
// order. The fake clock stands still, so only the bound can end a cycle's receive.
TEST_F(ServerTest, ACycleTakesABoundedAmountOfAFloodAndLosesNothing) {
    plat::ScopedFakeClock clock;
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=0\n");
    const int fd = vltest::ConnectLoopbackTcp(PortOf(0));
    ASSERT_GE(fd, 0);
    ServiceMemoryServer(0);
    ASSERT_TRUE(ReadServerInstanceStatus(0).hasGate);
    constexpr int kWrites = 4000;
    std::string flood;
    for (int i = 0; i < kWrites; ++i) {
        flood += nettest::Built(NetCommand::WriteWord, static_cast<uint16_t>(i),
                                "Port=0,Station=1,Address=" + std::to_string(10000 + i) + ",Value=1,");
    }
    const size_t frameBytes = flood.size() / kWrites;
    std::atomic<size_t> sent{0};
    std::thread sender([&] {
        while (sent < flood.size()) {
            const ssize_t n = send(fd, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    });
    // The socket is full before the first cycle, and the sender fills it again while it reads.
    for (int i = 0; i < 1000 && sent < 64 * 1024; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ServiceMemoryServer(0);
    std::vector<nettest::QueuedCall> calls = nettest::TakeQueuedCalls();
    EXPECT_GT(calls.size(), 0u);
    EXPECT_LE(calls.size(), 64 * 1024 / frameBytes + 1) << "one cycle took more than its bound";
    for (int cycle = 0; cycle < 1000 && calls.size() < kWrites; ++cycle) {
        ServiceMemoryServer(0);
        for (const nettest::QueuedCall& call : nettest::TakeQueuedCalls()) calls.push_back(call);
    }
    sender.join();
    ASSERT_EQ(calls.size(), static_cast<size_t>(kWrites));
    for (int i = 0; i < kWrites; ++i) ASSERT_EQ(calls[i].address, 10000 + i) << "write " << i;
    close(fd);
}

// The idle rule in every state, on the fake clock: a TCP client that has sent no frame for 20 s
// is dropped whatever it selected or stopped, a streaming one 20 s after its last port selection,
// and every frame (a stop, an acknowledgement) counts as traffic. The drop is said in the last
// message.
TEST_F(ServerTest, IdleClientsAreDroppedInEveryState) {
    struct Step {
        int second;
        uint16_t command;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int dropSecond;  // -1: still connected at the end
        const char* said;
    };
    const uint16_t kSelect = NetCommand::SelectPorts;
    const uint16_t kStop = NetCommand::Stop;
    const uint16_t kAck = NetCommand::Ack;
    const Case cases[] = {
        {"silent", {}, 20, "sent nothing for 20 s"},
        {"selected", {{0, kSelect}}, 20, "sent no port selection for 20 s"},
        {"selected and stopped", {{0, kSelect}, {10, kStop}}, 30, "sent nothing for 20 s"},
        {"streaming", {{0, kSelect}, {10, kSelect}, {20, kSelect}, {30, kSelect}, {40, kSelect}, {50, kSelect}}, -1,
         nullptr},
        {"stopped, still acknowledging", {{0, kSelect}, {2, kStop}, {10, kAck}, {20, kAck}, {30, kAck}}, 50,
         "sent nothing for 20 s"},
    };
    plat::ScopedFakeClock clock;
    ScanOptions.bMessageBoxAllMessage = 1;
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\nnSendBlockSize=1\n[tcp/ip]\nport=0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLastMessage();
        Peer peer;
        ASSERT_TRUE(peer.ConnectTcp(PortOf(0)));
        int dropped = -1;
        for (int second = 0; second <= 56 && dropped < 0; ++second) {
            for (const Step& step : c.steps) {
                if (step.second != second) continue;
                peer.SendFrame(step.command, 0, step.command == kSelect ? Selection(kPort0, "8.7") : "");
            }
            ServiceMemoryServer(0);  // the first one accepts the client
            if (!ReadServerInstanceStatus(0).hasGate) dropped = second;
            clock->Advance(1000);
        }
        if (c.dropSecond < 0) {
            EXPECT_EQ(dropped, -1);
            peer.Close();
            ServiceMemoryServer(0);
            ASSERT_TRUE(ReadServerInstanceStatus(0).listening);
            continue;
        }
        EXPECT_GE(dropped, c.dropSecond - 1);
        EXPECT_LE(dropped, c.dropSecond + 1);
        EXPECT_TRUE(peer.WaitClosed(1000));
        EXPECT_TRUE(ReadServerInstanceStatus(0).listening);
        std::string last;
        GetLastMessageText(last);
        EXPECT_NE(last.find(std::string("Network memory server 0: 127.0.0.1 ") + c.said + "; dropped"),
                  std::string::npos)
            << last;
    }
}

// The server file's texts are read whole. An allow-list of 300 characters cut after 127 kept
// half of its middle entry: 192.168.1.125 became 192.168.1.12, an address the list does not
// hold, which was let in, while every entry after the cut was shut out.
TEST_F(ServerTest, ALongAllowListAndEveryOtherTextAreReadWhole) {
    std::string list;
    for (int i = 1; list.size() < 100; ++i) list += "10.0.0." + std::to_string(i) + ", ";
    list.append(127 - std::strlen("192.168.1.12") - list.size(), ' ');  // leading blanks of an entry are skipped
    list += "192.168.1.125";
    for (int i = 1; list.size() < 270; ++i) list += ", 10.0.1." + std::to_string(i);
    list += ",";
    list.append(300 - std::strlen("172.16.5.9") - list.size(), ' ');
    list += "172.16.5.9";
    ASSERT_EQ(list.size(), 300u);
    const std::string command = "AT &C1 B0 S0=1 E0 Q0 V1 X4 &D2 &K0 +IFC=0,0 S7=60";
    project.WriteServerFile(3, "[config]\nConnect Method=TCP/IP\n[Modem]\nInitial Command=" + command +
                                   "\n[tcp/ip]\nAllowed Clients=" + list + "\n");
    LoadServerConfig(3);
    const ServerInstance* s = GetServerInstance(3);
    EXPECT_EQ(s->allowedClientsText, list);
    EXPECT_EQ(s->initialCommand, command);
    const netserver::ClientFilter& filter = s->clientFilter;
    EXPECT_FALSE(filter.Allows(inet_addr("192.168.1.12"))) << "the address a cut made";
    EXPECT_TRUE(filter.Allows(inet_addr("192.168.1.125")));
    EXPECT_TRUE(filter.Allows(inet_addr("172.16.5.9"))) << "the last entry";
    EXPECT_TRUE(filter.Allows(inet_addr("10.0.0.1")));
}

// An empty or blank entry of "Allowed Clients" is skipped wherever it stands. Before the first
// entry it left the list unread and let every host in (",192.168.1.20" served strangers); in
// the middle it shut out every address after it. A list of commas alone lets nobody in.
TEST_F(ServerTest, EmptyEntriesOfTheAllowListAreSkippedWhereverTheyStand) {
    struct Case {
        const char* list;
        bool listedAllowed;  // 127.0.0.2
    };
    const Case cases[] = {
        {",127.0.0.2", true}, {" , 127.0.0.2", true}, {"127.0.0.5,,127.0.0.2", true},
        {"127.0.0.2,", true}, {",", false},           {" , ,", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        for (const char* method : {"TCP/IP", "UDP/IP"}) {
            project.WriteServerFile(3, std::string("[config]\nConnect Method=") + method +
                                           "\n[tcp/ip]\nAllowed Clients=" + c.list + "\n");
            LoadServerConfig(3);
            const netserver::ClientFilter& filter = GetServerInstance(3)->clientFilter;
            EXPECT_EQ(filter.Allows(inet_addr("127.0.0.2")), c.listedAllowed) << method;
            EXPECT_FALSE(filter.Allows(inet_addr("127.0.0.9"))) << method << ": an address the list does not hold";
        }
    }
}

// What the list could not read is named once, with the file and the key, in the last message
// and the daily log (not again for every client turned away); an instance without a list says
// at its start that every host may connect.
TEST_F(ServerTest, TheAllowListNamesWhatItCouldNotReadAndAnOpenInstanceSaysSo) {
    ScanOptions.bMessageBoxAllMessage = 1;
    struct Case {
        const char* list;  // null: no "Allowed Clients"
        const char* said;
    };
    const Case cases[] = {
        {"127.0.0.2, panel-b, 10.0.0.300",
         "serv0003.ini: [tcp/ip] Allowed Clients \"panel-b\", \"10.0.0.300\" are not addresses; left out"},
        {"panel-c", "serv0003.ini: [tcp/ip] Allowed Clients \"panel-c\" is not an address; left out; no client may connect"},
        {" ,", "serv0003.ini: [tcp/ip] Allowed Clients holds no address; no client may connect"},
        {nullptr, "serv0003.ini: no [tcp/ip] Allowed Clients; every host may connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ClearLastMessage();
        std::string file = "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=0\n";
        if (c.list != nullptr) file += std::string("Allowed Clients=") + c.list + "\n";
        Start(3, file);
        std::string last;
        GetLastMessageText(last);
        EXPECT_NE(last.find(c.said), std::string::npos) << last;
        Peer client;
        ASSERT_TRUE(client.ConnectTcp(PortOf(3)));
        ServiceMemoryServer(3);
        EXPECT_EQ(ReadServerInstanceStatus(3).hasGate, c.list == nullptr) << "127.0.0.1 is on no list";
        StopMemoryServer(3);
    }
    const std::string log = DailyLogOf(project);
    for (const Case& c : cases) EXPECT_EQ(Occurrences(log, c.said), 1u) << c.said << "\n" << log;
}

// A serial line the COM setting cannot carry is refused with its file and key named, not cut into
// another line (COM257 kept to 8 bits opened COM1) or another rate.
TEST_F(ServerTest, ASerialSettingPastItsFieldRefusesTheInstance) {
    struct Case {
        const char* modem;
        const char* refusal;  // null: the instance keeps its method
    };
    const Case cases[] = {
        {"port=COM257\n", "serv0003.ini: [Modem] port=COM257 is not a serial port (COM1 ~ COM256); the server is not started"},
        {"port=COM2\nbaud=4294967297\n",
         "serv0003.ini: [Modem] baud=4294967297 is not a rate (0 ~ 4294967295); the server is not started"},
        {"port=COM256\nbaud=4294967295\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modem);
        ClearLastMessage();
        project.WriteServerFile(3, std::string("[config]\nConnect Method=NULL\n[Modem]\n") + c.modem);
        LoadServerConfig(3);
        std::string message;
        GetLastMessageText(message);
        if (c.refusal != nullptr) {
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
            EXPECT_EQ(GetServerInstance(3)->connectMethod, kConnectNone);
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(GetServerInstance(3)->connectMethod, kConnectNull);
            EXPECT_EQ(GetServerInstance(3)->comSetting.portIndex, 255);
        }
    }
}

TEST_F(ServerTest, TcpClientOutsideTheAllowedListIsTurnedAwayAndReportedOnce) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=0\nAllowed Clients=127.0.0.2\n");
    const std::string refusal = "Network memory server 0: 127.0.0.1 is not one of its Allowed Clients; turned away";
    ScanOptions.bMessageBoxAllMessage = 1;
    int reports = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ClearLastMessage();
        Peer stranger;
        ASSERT_TRUE(stranger.ConnectTcp(PortOf(0)));
        ServiceMemoryServer(0);
        EXPECT_TRUE(stranger.WaitClosed(1000));
        EXPECT_FALSE(ReadServerInstanceStatus(0).hasGate);
        EXPECT_TRUE(ReadServerInstanceStatus(0).listening);
        std::string last;
        GetLastMessageText(last);
        if (last.find(refusal) != std::string::npos) ++reports;
    }
    EXPECT_EQ(reports, 1);
}

TEST_F(ServerTest, UdpAnswersTheClientThatSelectedAndHandsOnEveryAllowedSendersWrites) {
    const uint16_t port = nettest::FreeUdpPort();
    Start(0, "[config]\nConnect Method=UDP/IP\nThread=0\nnSendBlockSize=1\n[tcp/ip]\nport=" + std::to_string(port) +
                 "\nBind Address=127.0.0.1\n");
    ASSERT_TRUE(ReadServerInstanceStatus(0).linkUp);
    Peer client;
    Peer other;
    ASSERT_TRUE(client.BindUdp("127.0.0.2", port, port));
    ASSERT_TRUE(other.BindUdp("127.0.0.3", port, port));
    PokeWORD(Lp(0), 4, 44);
    client.SendFrame(NetCommand::SelectPorts, 0, Selection(kPort0, "8.6"));
    ServiceMemoryServer(0);
    // The other sender speaks last; the values still go to the client that selected.
    other.SendFrame(NetCommand::WriteWord, 9, "Port=0,Station=1,Address=2,Value=5,Extra1=D,Extra2=0,");
    client.SendFrame(NetCommand::WriteWord, 8, "Port=0,Station=1,Address=2,Value=6,Extra1=D,Extra2=0,");
    ServiceMemoryServer(0);
    RxFrame f;
    EXPECT_TRUE(client.WaitFor(NetCommand::WordItem, f, 1000));
    EXPECT_EQ(FieldOf(f.text, "Address="), 4);
    EXPECT_FALSE(other.Next(f, 100));
    const std::vector<nettest::QueuedCall> calls = nettest::TakeQueuedCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].value, 5.0);
    EXPECT_EQ(calls[1].value, 6.0);
    EXPECT_EQ(ReadServerInstanceStatus(0).gateText, "UDPIP, 127.0.0.2, " + std::to_string(port) + ",");
}

TEST_F(ServerTest, UdpDropsDatagramsOfAddressesOutsideTheAllowedList) {
    const uint16_t port = nettest::FreeUdpPort();
    Start(0, "[config]\nConnect Method=UDP/IP\nThread=0\nnSendBlockSize=1\n[tcp/ip]\nport=" + std::to_string(port) +
                 "\nBind Address=127.0.0.1\nAllowed Clients=127.0.0.2\n");
    Peer stranger;
    ASSERT_TRUE(stranger.BindUdp("127.0.0.3", port, port));
    PokeWORD(Lp(0), 4, 44);
    stranger.SendFrame(NetCommand::SelectPorts, 0, Selection(kPort0, "8.6"));
    ServiceMemoryServer(0);
    ServiceMemoryServer(0);
    EXPECT_FALSE(ReadServerInstanceStatus(0).streaming);
    RxFrame f;
    EXPECT_FALSE(stranger.Next(f, 100));
}

TEST_F(ServerTest, SerialLineCarriesTheSameTraffic) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    plat::Registry().SetString("Software\\Halvoren\\Tarvisk\\SerialPorts", "COM9", name);
    Start(0, "[config]\nConnect Method=NULL\nThread=0\nnSendBlockSize=1\n[Modem]\nport=COM9\nbaud=9600\n");
    ASSERT_TRUE(ReadServerInstanceStatus(0).linkUp);
    EXPECT_EQ(ReadServerInstanceStatus(0).gateText, "COM9, 9600, 0, 8, 1, NULL Modem");
    PokeWORD(Lp(0), 2, 22);
    const std::string selection = nettest::Built(NetCommand::SelectPorts, 0, Selection(kPort0, "8.6"));
    ASSERT_EQ(write(master, selection.data(), selection.size()), static_cast<ssize_t>(selection.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ServiceMemoryServer(0);
    std::string received;
    char buffer[256];
    for (int i = 0; i < 100 && received.find('\x03') == std::string::npos; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
        }
    }
    EXPECT_EQ(received, nettest::Built(NetCommand::WordItem, static_cast<uint16_t>(received.size() > 8 ? HexToWord(received.c_str() + 5) : 0),
                                       "Port=0,Address=2,Value=22,"));
    StopMemoryServer(0);
    close(master);
    close(slave);
}

TEST_F(ServerTest, ThreadedInstancePausesAndStops) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=1\nnSendBlockSize=2\n[tcp/ip]\nport=0\n");
    PokeWORD(Lp(0), 3, 1);
    Peer peer;
    ASSERT_TRUE(peer.ConnectTcp(PortOf(0)));
    peer.SendFrame(NetCommand::SelectPorts, 0, Selection(kPort0, "8.6"));
    RxFrame f;
    ASSERT_TRUE(peer.WaitFor(NetCommand::WordBlock, f, 3000));  // not acknowledged: the thread waits
    const auto start = std::chrono::steady_clock::now();
    PauseAllMemoryServers(1);  // given within the wait, not after it
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    peer.Collect(100);
    EXPECT_FALSE(peer.Next(f, 200));
    PauseAllMemoryServers(0);
    EXPECT_TRUE(peer.WaitFor(NetCommand::WordBlock, f, 3000));
    StopMemoryServer(0);
    EXPECT_FALSE(GetServerInstance(0)->thread.joinable());
    EXPECT_TRUE(peer.WaitClosed(1000));
}

// A long send delay is slept in slices that see the pause and run flags: a pause or stop (every
// port restart and the shut-down) does not wait out the delay.
TEST_F(ServerTest, ALongSendDelayHoldsUpNeitherAPauseNorAStop) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=1\nnSendDelay=8000\n[tcp/ip]\nport=0\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread is in its wait
    auto start = std::chrono::steady_clock::now();
    PauseAllMemoryServers(1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    PauseAllMemoryServers(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(StopMemoryServer(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(GetServerInstance(0)->thread.joinable());
}

TEST_F(ServerTest, StoppingEveryInstanceShowsTheWaitCursor) {
    Start(0, "[config]\nConnect Method=TCP/IP\nThread=1\n[tcp/ip]\nport=0\n");
    nettest::WaitCursorCalls() = {};
    StopAllMemoryServers();
    EXPECT_EQ(nettest::WaitCursorCalls(), (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(GetServerInstance(0)->thread.joinable()) << "stopped under it";
}

}  // namespace
