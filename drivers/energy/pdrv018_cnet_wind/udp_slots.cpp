#include "drivers/energy/pdrv018_cnet_wind/udp_slots.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cnet {

namespace {

sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

// A flood of empty datagrams must not hold the scan step: after this many the call
// answers "nothing yet" and the next one goes on.
constexpr int kPassOverLimit = 64;

}  // namespace

UdpSlots::UdpSlots() {
    for (int& s : sockets_) s = -1;
}

UdpSlots::~UdpSlots() { CloseAll(); }

UdpSlots::Opened UdpSlots::Open(int slot, uint16_t port) {
    if (slot < 0 || slot >= kSlots) return Opened::NoSocket;
    if (sockets_[slot] >= 0) return Opened::Ok;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return Opened::NoSocket;
    const sockaddr_in here = Endpoint(local_, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&here), sizeof here) != 0) {
        ::close(s);
        return Opened::NoBind;
    }
    const int buffer = 60000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockets_[slot] = s;
    return Opened::Ok;
}

bool UdpSlots::IsOpen(int slot) const { return slot >= 0 && slot < kSlots && sockets_[slot] >= 0; }

void UdpSlots::CloseAll() {
    for (int& s : sockets_) {
        if (s >= 0) ::close(s);
        s = -1;
    }
    DropHeld();
}

bool UdpSlots::Send(int slot, uint32_t address, uint16_t port, const uint8_t* bytes, int32_t count) {
    if (!IsOpen(slot) || count < 0) return false;
    const sockaddr_in to = Endpoint(address, port);
    const ssize_t n = ::sendto(sockets_[slot], bytes, static_cast<size_t>(count), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == count;
}

int32_t UdpSlots::Receive(int slot) {
    if (HeldCount() > 0) return HeldCount();
    DropHeld();
    if (!IsOpen(slot)) return 0;
    for (int i = 0; i < kPassOverLimit; ++i) {
        const ssize_t n = ::recvfrom(sockets_[slot], datagram_, sizeof datagram_, MSG_DONTWAIT, nullptr, nullptr);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;  // nothing waiting (or the socket failed: the wait runs into its time-out)
        }
        if (n == 0) continue;
        held_ = static_cast<int32_t>(n);
        taken_ = 0;
        return held_;
    }
    return 0;
}

int32_t UdpSlots::Take(uint8_t* into, int32_t room) {
    const int32_t n = HeldCount() < room ? HeldCount() : room;
    if (n <= 0) return 0;
    std::memcpy(into, datagram_ + taken_, static_cast<size_t>(n));
    taken_ += n;
    return n;
}

}  // namespace cnet
