#pragma once
// Test helper: the network between two duplex panels on one machine, with a switch that can be
// cut. Panel A names the relay's address facing it as its peer, panel B the other one; what a
// panel sends to its peer goes on to the other panel from the relay's other address, so each
// panel still hears its peer at the address it named. While cut, every datagram is dropped, as
// across a switch that restarts. Pump() carries what waits now (a test that steps both panels by
// hand calls it between their steps); Start() pumps on a thread of its own until Stop().
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace vltest {

class UdpRelay {
public:
    UdpRelay() = default;
    ~UdpRelay() {
        Stop();
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // facingA: the address panel A names as its peer; panelA: where panel A is bound; the same
    // for B. All at one UDP port, as the link uses one port on both panels.
    bool Open(const char* facingA, const char* panelA, const char* facingB, const char* panelB, uint16_t port) {
        return Bind(0, facingA, port) && Bind(1, facingB, port) && Address(panelA, port, to_[1]) &&
               Address(panelB, port, to_[0]);
    }
    void Cut(bool on) { cut_.store(on); }
    bool cut() const { return cut_.load(); }

    // Carries (or, while cut, drops) every datagram waiting now; the number carried.
    int Pump() {
        int carried = 0;
        uint8_t bytes[65536];
        for (int side = 0; side < 2; ++side) {
            for (;;) {
                const ssize_t n = recv(fds_[side], bytes, sizeof bytes, MSG_DONTWAIT);
                if (n < 0) break;
                if (cut_.load()) continue;
                // What A sent to the address facing it leaves from the address facing B.
                sendto(fds_[1 - side], bytes, static_cast<size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to_[side]), sizeof to_[side]);
                ++carried;
            }
        }
        return carried;
    }

    void Start() {
        stop_.store(false);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
                if (poll(p, 2, 20) > 0) Pump();
            }
        });
    }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    static bool Address(const char* text, uint16_t port, sockaddr_in& out) {
        out = {};
        out.sin_family = AF_INET;
        out.sin_port = htons(port);
        return inet_pton(AF_INET, text, &out.sin_addr) == 1;
    }
    bool Bind(int side, const char* text, uint16_t port) {
        sockaddr_in local{};
        if (!Address(text, port, local)) return false;
        fds_[side] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return fds_[side] >= 0 && bind(fds_[side], reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }

    int fds_[2] = {-1, -1};
    sockaddr_in to_[2]{};  // to_[side]: where a datagram received on fds_[side] goes
    std::atomic<bool> cut_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vltest
