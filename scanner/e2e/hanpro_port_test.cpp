// The real program on a serial line: a HANPRO-100 master unit answers on the far end of a
// pseudo-terminal the program opens as COM7; its values land in the port's scan memory, its link
// failures in the port's statistics, and writes a partner program places in the shared write ring
// reach the unit.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "scanner/e2e/e2e_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The unit behind the line. Read requests get one value byte per station and command; station 9
// reports a broken link to its slave; writes are recorded, and writes to station 0 are echoed.
class HanproUnit {
public:
    HanproUnit() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        slavePath_ = name;
        termios tio{};
        ::tcgetattr(master_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HanproUnit() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) ::close(master_);
        // Our end of the slave stays open until here, so the line never hangs up under the program.
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string& slavePath() const { return slavePath_; }

    std::vector<Bytes> Writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    int Reads() const { return reads_.load(); }

private:
    // Bytes of a request by its command byte (E0 cmd ... E1).
    static size_t RequestLength(uint8_t command) {
        switch (command) {
            case 0x11: return 6;
            case 0x01: return 10;
            case 0x12: return 8;
            case 0x02: return 11;
            default: return 0;
        }
    }

    void Answer(const Bytes& request) {
        Bytes reply;
        const uint8_t command = request[1];
        const uint8_t station = request[3];
        if (command == 0x01 || command == 0x11) {
            ++reads_;
            const bool numbered = command == 0x01;
            const uint16_t first = numbered ? static_cast<uint16_t>(request[4] << 8 | request[5]) : 0;
            const uint16_t second = numbered ? static_cast<uint16_t>(request[6] << 8 | request[7]) : 0;
            if (station == 9) {
                reply = {0xF0, 0x15, 0x15, 0xF1};
            } else if (first == 0) {
                // One number: the value is byte 3.
                reply = {0xF0, 0x01, 0x02, static_cast<uint8_t>(station * 10 + second), 0xF1};
            } else {
                // Two numbers: the value is byte 8.
                reply = {0xF0, 0x02, 0x00, station, 0, 0, 0, 0, static_cast<uint8_t>(first + second), 0xF1};
            }
        } else {
            {
                std::lock_guard lock(mutex_);
                writes_.push_back(request);
            }
            if (command == 0x12 && station == 0) reply = {0xF0, 0x12, 0x00, 0x00, request[4], request[5], 0xF1};
        }
        if (!reply.empty() && ::write(master_, reply.data(), reply.size()) < 0) return;
    }

    void Serve() {
        Bytes pending;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the slave is closed between opens
                continue;
            }
            pending.insert(pending.end(), buffer, buffer + n);
            while (true) {
                while (!pending.empty() && pending[0] != 0xE0) pending.erase(pending.begin());
                if (pending.size() < 2) break;
                const size_t length = RequestLength(pending[1]);
                if (length == 0) {
                    pending.erase(pending.begin());
                    continue;
                }
                if (pending.size() < length) break;
                Answer(Bytes(pending.begin(), pending.begin() + static_cast<long>(length)));
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0};
    std::mutex mutex_;
    std::vector<Bytes> writes_;
};

uint8_t Xor(const Bytes& frame, size_t from, size_t to) {
    uint8_t x = 0;
    for (size_t i = from; i < to; ++i) x ^= frame[i];
    return x;
}

class E2eHanproPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(unit.slavePath().empty());
        program.SetSetting("Software\\Halvoren\\Tarvisk\\SerialPorts", "COM7", unit.slavePath());
        program.WriteScanFile(0,
                              "TITLE, HANPRO-100 unit\n"
                              "DEVICE, COM7, 9600, 0, 8, 1\n"
                              "PROTOCOL, DLL-HANPRO-100\n"
                              "ActiveThread, 1\n"
                              "ThreadCycle, 20\n"
                              "BUF_LENGTH, 20\n"
                              "READ, 5, 3, 0, 0, 1\n"
                              "READ, 6, 7, 0, 1, 1\n"
                              "READ, 2, 4-9, 0, 2, 1\n"
                              "READ, 9, 1, 0, 3, 1\n");
        ASSERT_TRUE(program.Start());
    }
    void TearDown() override {
        EXPECT_EQ(program.Stop(), 0) << program.Log();
        EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
    }

    HanproUnit unit;
    e2e::ProgramInstance program{"hanpro", {"pdrv086"}};
};

TEST_F(E2eHanproPort, ValuesAndLinkFailuresReachScanMemoryAndRingWritesReachTheUnit) {
    e2e::PortMemory port(program, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.Ready(); })) << program.Log();

    // One-number replies carry the value in byte 3, two-number replies in byte 8.
    ASSERT_TRUE(e2e::WaitUntil([&] {
        return port.WordOr(0, 0) == 53 && port.WordOr(1, 0) == 67 && port.WordOr(2, 0) == 13;
    })) << "cells " << port.WordOr(0, 0) << " " << port.WordOr(1, 0) << " " << port.WordOr(2, 0) << "\n"
        << program.Log();
    bool written = true;
    uint16_t value = 0;
    ASSERT_TRUE(port.Word(3, value, &written));
    EXPECT_FALSE(written) << "a broken link to the slave stores nothing";

    // The link failure counts as a bad reply in the port's statistics, next to the good reads.
    EXPECT_TRUE(e2e::WaitUntil([&] { return port.SystemCounter(kSysReadCodeBads) >= 2; })) << program.Log();
    EXPECT_GE(port.SystemCounter(kSysReadTries), port.SystemCounter(kSysReadCodeBads) + 3);
    EXPECT_EQ(port.SystemCounter(kSysReadTimeOuts), 0u);

    // A slave write leaves without an echo; a write to the master unit itself (station 0) is
    // confirmed by its echo, which marks the cell named by the address's digits.
    e2e::WriteRingProducer ring(program);
    ASSERT_TRUE(ring.Attach());
    ring.Place(kWriteWord, 0, 5, 0x10, "", 0x1234);
    ring.Place(kWriteWord, 0, 0, 0x12, "", 7);
    ring.Place(kWriteWord, 0, 4, 0x10, "3-8", 0x55);
    ASSERT_TRUE(e2e::WaitUntil([&] { return unit.Writes().size() >= 3; })) << program.Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.WordOr(12, 0) == 1; })) << program.Log();

    const std::vector<Bytes> writes = unit.Writes();
    ASSERT_EQ(writes.size(), 3u);
    const Bytes slave = {0xE0, 0x12, 0x00, 0x05, 0x12, 0x34};
    EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 6), slave);
    const Bytes master = {0xE0, 0x12, 0x00, 0x00, 0x00, 0x07};
    EXPECT_EQ(Bytes(writes[1].begin(), writes[1].begin() + 6), master);
    const Bytes pair = {0xE0, 0x02, 0x00, 0x04, 0x00, 0x03, 0x00, 0x08, 0x55};
    EXPECT_EQ(Bytes(writes[2].begin(), writes[2].begin() + 9), pair);
    for (const Bytes& w : writes) {
        EXPECT_EQ(w[w.size() - 2], Xor(w, 1, w.size() - 2)) << "check byte";
        EXPECT_EQ(w.back(), 0xE1);
    }
    EXPECT_TRUE(e2e::WaitUntil([&] { return port.SystemCounter(kSysWriteWordTries) >= 3; }));
    EXPECT_EQ(port.SystemCounter(kSysWriteWordTimeOuts), 0u);

    // Reading goes on after the writes.
    const int reads = unit.Reads();
    EXPECT_TRUE(e2e::WaitUntil([&] { return unit.Reads() > reads + 4; }));
}

}  // namespace
