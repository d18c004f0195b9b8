// A peer that never stops sending to a port with the secure channel on costs that port its
// throughput, not its cycle: the port's scan thread keeps looping, so the watchdog, which the
// main timer feeds only when every port thread has looped, goes on being fed. The real program
// serves a TCP-Server port with the channel on (any host can reach such a port); the flood comes
// from a plain socket, and a notify socket plays the service manager.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/testsupport/loopback_connect.h"
#include "scanner/e2e/e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough that a port thread held by the flood would miss several watchdog periods.
constexpr auto kFloodTime = std::chrono::seconds(20);
// The watchdog's own period is 30 s; a port thread that loops lets the main timer kick it about
// once a second.
constexpr int kLongestGapMs = 5000;

// Connects to 127.0.0.1:port and sends without a pause until told to stop, connecting again
// whenever the port drops it. What the port sends back (its driver's requests) is read and
// dropped, so the port never waits on a full socket of ours.
class Flooder {
public:
    explicit Flooder(uint16_t port) : port_(port), thread_([this] { Run(); }) {}
    ~Flooder() {
        stop_ = true;
        thread_.join();
    }
    uint64_t sent() const { return sent_; }

private:
    void Run() {
        const std::string chunk(64 * 1024, 'A');  // never a DLE: no frame ever ends
        char scratch[4096];
        int fd = -1;
        while (!stop_) {
            if (fd < 0) fd = vltest::ConnectLoopbackTcp(port_);
            if (fd < 0) {
                usleep(20 * 1000);
                continue;
            }
            while (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
            }
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) != 1) continue;
            const ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent_ += static_cast<uint64_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) close(fd);
    }
    uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

TEST(E2eSecurePortFlood, AFloodingPeerNeverStopsTheWatchdog) {
    e2e::NotifySocket notify;
    ASSERT_TRUE(notify.Bound());
    e2e::ProgramInstance program{"flood", {"pdrv003"}};
    const uint16_t port = e2e::FreeTcpPort();
    ASSERT_NE(port, 0);
    program.WriteScanFile(0, "TITLE, secure TCP server\n"
                             "DEVICE, TCP-Server, " + std::to_string(port) + "\n"
                             "PROTOCOL, DLL-MODBUS2, 0, 65280, 1\n"
                             "ActiveThread, 1\n"
                             "ThreadCycle, 20\n"
                             "BUF_LENGTH, 20\n"
                             "READ, 1, 3, 0, 0, 10\n");
    program.WriteProjectFile("SCAN/Config_000.cfg",
                             "CryptoCommunication,BEGIN\r\n"
                             "Option,TRUE,AES,CBC,PKCS7,7C4E9A1B35D8F26047B3E91AC58D26F3,"
                             "3A9F1C7E5B2D8604E1B7C3F95A0D2E68,0\r\n"
                             "CryptoCommunication,END\r\n");
    program.SetEnv("NOTIFY_SOCKET", notify.Path());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(notify.WaitFor("READY=1")) << program.Log();
    ASSERT_TRUE(notify.WaitFor("WATCHDOG=1")) << program.Log();

    int kicks = 0;
    uint64_t flooded = 0;
    {
        Flooder flood(port);
        const Clock::time_point end = Clock::now() + kFloodTime;
        while (Clock::now() < end) {
            ASSERT_TRUE(notify.WaitFor("WATCHDOG=1", kLongestGapMs))
                << "no watchdog notification for " << kLongestGapMs << " ms after " << kicks << " during the flood ("
                << flood.sent() << " bytes sent)\n"
                << program.Log();
            ++kicks;
        }
        flooded = flood.sent();
    }
    EXPECT_GT(flooded, 10u << 20) << "the flood did not flood";
    EXPECT_EQ(program.Stop(), 0) << program.Log();
    EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
}

}  // namespace
