#pragma once
// Test helper: the network between two duplex panels on one machine, with a switch that can be
// cut and a line that can be slow. Panel A names the relay's address facing it as its peer,
// panel B the other one; what a panel sends to its peer goes on to the other panel from the
// relay's other address, so each panel still hears its peer at the address it named. While cut,
// every datagram is dropped, as across a switch that restarts. A delay per direction holds each
// datagram that long before it goes on, as a radio or WAN link does; it is counted on the process
// clock (platform/clock.h), so a test on a fake clock gets a delay in fake time. Pump() carries
// what waits now and what is due (a test that steps both panels by hand calls it between their
// steps); Start() pumps on a thread of its own until Stop(). Watch() shows every datagram the
// relay takes in, so a test can see what the panels said and when. One direction alone can be cut
// (CutFrom), single datagrams lost on the way (DropIf), or delivered a second time later (RepeatIf),
// as a link that resends or reorders may.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace vltest {

class UdpRelay {
public:
    // fromSide 0: sent by panel A, 1: by panel B; the tick it was taken in.
    using Watcher = std::function<void(int fromSide, const uint8_t* bytes, size_t length, uint32_t tick)>;
    // true: the datagram is lost on the way.
    using Filter = std::function<bool(int fromSide, const uint8_t* bytes, size_t length)>;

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
    // for B. All at one UDP port, as the link uses one port on both panels; 0 takes one the
    // system picks as free (port() tells it).
    bool Open(const char* facingA, const char* panelA, const char* facingB, const char* panelB, uint16_t port) {
        if (!Bind(0, facingA, port)) return false;
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(fds_[0], reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
        return Bind(1, facingB, port_) && Address(panelA, port_, to_[1]) && Address(panelB, port_, to_[0]);
    }
    uint16_t port() const { return port_; }
    void Cut(bool on) { cut_.store(on); }
    bool cut() const { return cut_.load(); }
    // Drops what panel A (0) or B (1) sends, and what it sent that is still held: a link that
    // works one way only.
    void CutFrom(int side, bool on) { cutFrom_[side].store(on); }
    // Set before the datagrams it should see flow.
    void DropIf(Filter filter) {
        std::lock_guard<std::mutex> hold(mutex_);
        dropIf_ = std::move(filter);
    }
    // A datagram the filter picks (true) is carried on as any other, and once more laterMs after.
    // Set before the datagrams it should see flow.
    void RepeatIf(Filter filter, uint32_t laterMs) {
        std::lock_guard<std::mutex> hold(mutex_);
        repeatIf_ = std::move(filter);
        repeatLaterMs_ = laterMs;
    }
    // How long a datagram from A to B, and one from B to A, is held (0: carried at once).
    void Delay(uint32_t aToBMs, uint32_t bToAMs) {
        std::lock_guard<std::mutex> hold(mutex_);
        delayMs_[0] = aToBMs;
        delayMs_[1] = bToAMs;
    }
    // Set before the datagrams it should see flow.
    void Watch(Watcher watcher) {
        std::lock_guard<std::mutex> hold(mutex_);
        watcher_ = std::move(watcher);
    }

    // Takes in (or, while cut, drops) every datagram waiting now and carries on those whose delay
    // is over; the number taken in.
    int Pump() {
        std::lock_guard<std::mutex> hold(mutex_);
        int taken = 0;
        uint8_t bytes[65536];
        const uint32_t now = plat::TickCount();
        for (int side = 0; side < 2; ++side) {
            for (;;) {
                const ssize_t n = recv(fds_[side], bytes, sizeof bytes, MSG_DONTWAIT);
                if (n < 0) break;
                if (cut_.load() || cutFrom_[side].load()) continue;
                if (dropIf_ && dropIf_(side, bytes, static_cast<size_t>(n))) continue;
                ++taken;
                if (watcher_) watcher_(side, bytes, static_cast<size_t>(n), now);
                held_[side].push_back({now + delayMs_[side], std::vector<uint8_t>(bytes, bytes + n)});
                if (repeatIf_ && repeatIf_(side, bytes, static_cast<size_t>(n))) {
                    repeats_[side].push_back({now + delayMs_[side] + repeatLaterMs_, held_[side].back().bytes});
                }
            }
        }
        for (int side = 0; side < 2; ++side) {
            // What A sent to the address facing it leaves from the address facing B.
            while (!held_[side].empty() && static_cast<int32_t>(now - held_[side].front().due) >= 0) {
                Carry(side, held_[side].front().bytes);
                held_[side].pop_front();
            }
            while (!repeats_[side].empty() && static_cast<int32_t>(now - repeats_[side].front().due) >= 0) {
                Carry(side, repeats_[side].front().bytes);
                repeats_[side].pop_front();
            }
        }
        return taken;
    }
    // Datagrams carried on to panel A (0) or B (1) so far.
    uint64_t CarriedTo(int side) {
        std::lock_guard<std::mutex> hold(mutex_);
        return carriedTo_[side];
    }
    // Datagrams taken in and not carried on yet.
    size_t Held() {
        std::lock_guard<std::mutex> hold(mutex_);
        return held_[0].size() + held_[1].size() + repeats_[0].size() + repeats_[1].size();
    }

    void Start() {
        stop_.store(false);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
                poll(p, 2, Held() > 0 ? 5 : 20);
                Pump();
            }
        });
    }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Datagram {
        uint32_t due;
        std::vector<uint8_t> bytes;
    };

    // Sends what side sent on to the other panel (under mutex_).
    void Carry(int side, const std::vector<uint8_t>& d) {
        if (cut_.load() || cutFrom_[side].load()) return;
        sendto(fds_[1 - side], d.data(), d.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to_[side]), sizeof to_[side]);
        ++carriedTo_[1 - side];
    }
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
    uint16_t port_ = 0;
    sockaddr_in to_[2]{};  // to_[side]: where a datagram received on fds_[side] goes
    std::atomic<bool> cut_{false};
    std::atomic<bool> cutFrom_[2] = {false, false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;  // the held datagrams, the delays and the watcher, between Pump's callers
    uint32_t delayMs_[2] = {0, 0};
    std::deque<Datagram> held_[2];
    std::deque<Datagram> repeats_[2];  // second copies, in the order due (one delay for all)
    uint64_t carriedTo_[2] = {0, 0};
    Watcher watcher_;
    Filter dropIf_;
    Filter repeatIf_;
    uint32_t repeatLaterMs_ = 0;
};

}  // namespace vltest
