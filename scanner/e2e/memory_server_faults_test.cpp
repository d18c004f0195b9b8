// A network memory server instance serves one TCP client at a time: a client that hangs must not
// keep the others out for good, one that leaves must free the instance at once, and what a client
// sent before it left is carried out. The real program reads the Modbus simulator on port 0 and
// serves it, with one instance on a thread of its own and one served from the main timer; the
// clients are plain sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "scanner/e2e/e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A client socket; closed when it goes away.
class Client {
public:
    ~Client() { Close(); }
    // One connection attempt to 127.0.0.1:port from the address `from`, at most 200 ms.
    bool Connect(uint16_t port, const char* from = "127.0.0.1") {
        Close();
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) return false;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            return Fail();
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) return Fail();
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 200) != 1) return Fail();
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        return error == 0 ? true : Fail();
    }
    bool Send(const std::string& bytes) {
        return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Ends the sending side only: the instance still has everything sent to read.
    void HalfClose() {
        if (fd_ >= 0) shutdown(fd_, SHUT_WR);
    }
    // True once a frame start (STX) arrives within ms; false on silence or a closed link.
    bool ReceivesFrame(int ms) {
        const Clock::time_point start = Clock::now();
        while (fd_ >= 0 && SecondsSince(start) * 1000 < ms) {
            pollfd p{fd_, POLLIN, 20};
            if (poll(&p, 1, 20) != 1) continue;
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == 0x02) return true;
            }
        }
        return false;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    bool Fail() {
        Close();
        return false;
    }
    int fd_ = -1;
};

// A frame as a client sends it: STX, command, sequence, payload length, the payload, the byte sum
// of everything between STX and the sum, ETX; all numbers as four hexadecimal digits.
std::string FrameOf(unsigned command, unsigned sequence, const std::string& payload) {
    char head[16];
    std::snprintf(head, sizeof head, "%04X%04X%04X", command, sequence, static_cast<unsigned>(payload.size()));
    std::string body = std::string(head) + payload;
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    char tail[8];
    std::snprintf(tail, sizeof tail, "%04X", sum & 0xFFFFu);
    return "\x02" + body + tail + "\x03";
}

// The selection of port 0 (0102h) and the stop (0103h).
std::string SelectPortZero() { return FrameOf(0x0102, 1, "BroadCastPort=0,Version=8.7,"); }
std::string Stop() { return FrameOf(0x0103, 0, "Port=0,"); }

// A word write (8101h) of port 0's holding register. The Modbus master reads the hexadecimal
// digits of a write address as the decimal register number, so register 20 travels as 20h.
std::string WriteRegister(int reg, int value) {
    const int address = std::stoi(std::to_string(reg), nullptr, 16);
    return FrameOf(0x8101, 2,
                   "Port=0,Station=1,Address=" + std::to_string(address) + ",Value=" + std::to_string(value) + ",");
}

// Connects, selects port 0 and waits for the first frame the instance streams; tries again every
// 100 ms until deadlineSeconds after start. Answers the seconds it took, or -1.
double SecondsUntilServed(Client& client, uint16_t port, Clock::time_point start, double deadlineSeconds) {
    while (SecondsSince(start) < deadlineSeconds) {
        if (client.Connect(port) && client.Send(SelectPortZero()) && client.ReceivesFrame(1000)) {
            return SecondsSince(start);
        }
        client.Close();
        usleep(100 * 1000);
    }
    return -1;
}

class E2eMemoryServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--period", "100"}));
        serverPort = e2e::FreeTcpPort();
        timerServerPort = e2e::FreeTcpPort();
        listServerPort = e2e::FreeTcpPort();
        ASSERT_NE(serverPort, 0);
        ASSERT_NE(timerServerPort, 0);
        ASSERT_NE(listServerPort, 0);
        a.WriteScanFile(0, "DEVICE, TCP/IP, 127.0.0.1, " + std::to_string(sim.port()) + "\n"
                           "PROTOCOL, DLL-MODBUS2, 0, 65280, 1\n"
                           "ThreadCycle, 20\n"
                           "BUF_LENGTH, 20\n"
                           "READ, 1, 3, 0, 0, 10\n");
        a.WriteProjectFile("SCAN/SERVER/serv0000.ini",
                           "[config]\nConnect Method=TCP/IP\n[tcp/ip]\nport=" + std::to_string(serverPort) +
                               "\nBind Address=127.0.0.1\n");
        a.WriteProjectFile("SCAN/SERVER/serv0001.ini",
                           "[config]\nConnect Method=TCP/IP\nThread=0\n[tcp/ip]\nport=" +
                               std::to_string(timerServerPort) + "\nBind Address=127.0.0.1\n");
        a.WriteProjectFile("SCAN/SERVER/serv0002.ini",
                           "[config]\nConnect Method=TCP/IP\n[tcp/ip]\nport=" + std::to_string(listServerPort) +
                               "\nBind Address=127.0.0.1\nAllowed Clients=,127.0.0.2\n");
        ASSERT_TRUE(a.Start());
        e2e::PortMemory served(a, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return served.WordOr(0, 0) != 0; })) << a.Log();
    }
    void TearDown() override {
        EXPECT_EQ(a.Stop(), 0) << a.Log();
        EXPECT_EQ(e2e::CleanEndProblems(a.Log()), "");
    }

    e2e::ModbusSimProcess sim;
    uint16_t serverPort = 0;       // instance 0, a thread of its own
    uint16_t timerServerPort = 0;  // instance 1, served from the main timer
    uint16_t listServerPort = 0;   // instance 2, "Allowed Clients" that starts with a comma
    e2e::ProgramInstance a{"F", {"pdrv003"}};
};

// A client that connects, sends one byte and hangs is dropped after the 20 s a client gets to
// select ports; the next client is served then, not never.
TEST_F(E2eMemoryServerFaults, AClientThatNeverSelectsIsDroppedAndTheNextOneServed) {
    Client stalled, next;
    ASSERT_TRUE(e2e::WaitUntil([&] { return stalled.Connect(serverPort); })) << a.Log();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(stalled.Send("\x02"));
    const double served = SecondsUntilServed(next, serverPort, start, 45);
    ASSERT_GT(served, 0) << "the stalled client still holds the instance\n" << a.Log();
    EXPECT_GE(served, 15) << "served while the stalled client held the instance";
    EXPECT_LE(served, 30) << a.Log();
}

// A streaming client that closes frees the instance at once: it does not wait out the
// acknowledgements of blocks sent to the gone client.
TEST_F(E2eMemoryServerFaults, TheInstanceListensAgainAtOnceWhenItsClientCloses) {
    Client first, second;
    // The instance has sent its first block and waits for its acknowledgement, which never comes.
    ASSERT_GT(SecondsUntilServed(first, serverPort, Clock::now(), 20), 0) << a.Log();
    first.Close();
    const double served = SecondsUntilServed(second, serverPort, Clock::now(), 20);
    EXPECT_GT(served, 0) << a.Log();
    // Waiting out the acknowledgement took 2 to 3 s per block sent meanwhile.
    EXPECT_LT(served, 1.5) << a.Log();
}

// A client that selects a port and then stops sends nothing more: it is dropped 20 s after the
// stop, its last frame, and the next client is served then, not never.
TEST_F(E2eMemoryServerFaults, AClientThatSelectsAndThenStopsIsDroppedAndTheNextOneServed) {
    Client held, next;
    ASSERT_GT(SecondsUntilServed(held, serverPort, Clock::now(), 20), 0) << a.Log();
    ASSERT_TRUE(held.Send(Stop()));
    const double served = SecondsUntilServed(next, serverPort, Clock::now(), 45);
    ASSERT_GT(served, 0) << "the stopped client still holds the instance\n" << a.Log();
    EXPECT_GE(served, 15) << "served while the stopped client held the instance";
    EXPECT_LE(served, 30) << a.Log();
}

// Clients that each connect, send one write and close at once (or half-close) lose nothing: the
// instance reads what came before the close and carries it out, on its own thread and from the
// main timer alike. Each client waits for the write before it, so none of them meets the
// instance busy with another.
TEST_F(E2eMemoryServerFaults, EveryWriteOfAOneShotClientReachesTheDevice) {
    for (int i = 0; i < 40; ++i) {
        const uint16_t port = i % 2 == 0 ? serverPort : timerServerPort;
        const bool halfClose = i % 4 >= 2;
        const int reg = 20 + i;
        const int value = 1000 + i;
        Client client;
        ASSERT_TRUE(e2e::WaitUntil([&] { return client.Connect(port); }, 10000)) << "client " << i << "\n" << a.Log();
        ASSERT_TRUE(client.Send(WriteRegister(reg, value)));
        if (halfClose) {
            client.HalfClose();
        } else {
            client.Close();
        }
        uint16_t got = 0;
        ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), reg, got) && got == value; }, 10000))
            << "client " << i << (halfClose ? " (half-close)" : " (close)") << " register " << reg << " = " << got
            << "\n" << a.Log();
    }
}

// Two one-shot clients that connect in the same moment each have their write carried out: the
// second was reset with its write when the listener closed after the first accept, although its
// connect, send and close had all succeeded. A client refused because the instance was already
// serving the first (they did not quite meet) tries again, as a real client would.
TEST_F(E2eMemoryServerFaults, TwoOneShotClientsAtTheSameMomentBothReachTheDevice) {
    for (int round = 0; round < 6; ++round) {
        const uint16_t port = round % 2 == 0 ? serverPort : timerServerPort;
        Client first, second;
        const int reg[2] = {60 + 2 * round, 61 + 2 * round};
        const int value[2] = {2000 + 2 * round, 2001 + 2 * round};
        ASSERT_TRUE(e2e::WaitUntil([&] { return first.Connect(port); }, 10000)) << "round " << round << "\n" << a.Log();
        ASSERT_TRUE(e2e::WaitUntil([&] { return second.Connect(port); }, 10000)) << "round " << round << "\n" << a.Log();
        ASSERT_TRUE(first.Send(WriteRegister(reg[0], value[0])));
        ASSERT_TRUE(second.Send(WriteRegister(reg[1], value[1])));
        first.Close();
        second.Close();
        for (int i = 0; i < 2; ++i) {
            uint16_t got = 0;
            EXPECT_TRUE(e2e::WaitUntil(
                [&] { return e2e::ReadHoldingRegister(sim.port(), reg[i], got) && got == value[i]; }, 10000))
                << "round " << round << " client " << i << " register " << reg[i] << " = " << got << "\n" << a.Log();
        }
    }
}

// An "Allowed Clients" that starts with a comma still restricts the instance: a stranger is
// turned away before it can select a port or write (the list was left unread and every host
// served); the address the list names is served.
TEST_F(E2eMemoryServerFaults, AListThatStartsWithACommaTurnsAStrangerAway) {
    Client stranger, listed;
    ASSERT_TRUE(e2e::WaitUntil([&] { return stranger.Connect(listServerPort); })) << a.Log();
    ASSERT_TRUE(stranger.Send(SelectPortZero()));
    stranger.Send(WriteRegister(90, 4242));
    EXPECT_FALSE(stranger.ReceivesFrame(1500)) << "the stranger was served\n" << a.Log();

    ASSERT_TRUE(e2e::WaitUntil([&] { return listed.Connect(listServerPort, "127.0.0.2"); })) << a.Log();
    ASSERT_TRUE(listed.Send(SelectPortZero()));
    EXPECT_TRUE(listed.ReceivesFrame(3000)) << "the listed client was not served\n" << a.Log();
    uint16_t got = 0;
    ASSERT_TRUE(e2e::ReadHoldingRegister(sim.port(), 90, got));
    EXPECT_NE(got, 4242) << "the stranger's write reached the device";
}

}  // namespace
