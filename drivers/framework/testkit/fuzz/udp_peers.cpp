/*
 * Converts endpoint text to host-order numbers and back, and plays a device as one non-blocking
 * UDP socket. Construction binds the socket or keeps the system's reason for the failure, after
 * which receiving and sending do nothing. Requests are polled from that socket and answers leave
 * through it, so the driver sees them come from the address it sent to.
 */
#include "drivers/framework/testkit/fuzz/udp_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vl::testkit::fuzz {

namespace {

sockaddr_in SocketAddress(const UdpEndpoint& at) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(at.address);
    a.sin_port = htons(at.port);
    return a;
}

// Larger than any datagram a driver sends: a longer one is cut, and that shows in the trace.
constexpr size_t kLongestRequest = 65536;

}  // namespace

bool ParseEndpoint(const std::string& text, UdpEndpoint& out) {
    unsigned a, b, c, d, port;
    char end;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &end) != 5) return false;
    // Tested before the shifts, where a part of 256 would spill into its neighbour.
    if (a > 255 || b > 255 || c > 255 || d > 255 || port == 0 || port > 65535) return false;
    out.address = a << 24 | b << 16 | c << 8 | d;
    out.port = static_cast<uint16_t>(port);
    return true;
}

std::string EndpointText(const UdpEndpoint& at) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", at.address >> 24, at.address >> 16 & 0xFF,
                  at.address >> 8 & 0xFF, at.address & 0xFF, unsigned{at.port});
    return text;
}

UdpPeer::UdpPeer(const UdpEndpoint& at) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        error_ = std::strerror(errno);
        return;
    }
    const sockaddr_in here = SocketAddress(at);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&here), sizeof here) != 0) {
        // Taken before `close`, which may change `errno`.
        error_ = std::strerror(errno);
        ::close(s);
        return;
    }
    fd_ = s;
}

UdpPeer::~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpPeer::Receive(Bytes& out) {
    if (fd_ < 0) return false;
    // Back to full size on each call, as an earlier one may have cut the buffer to its datagram.
    // An empty datagram still counts: true, with no bytes.
    out.resize(kLongestRequest);
    for (;;) {
        const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        out.resize(static_cast<size_t>(n));
        return true;
    }
}

void UdpPeer::SendTo(const UdpEndpoint& to, const Bytes& bytes) {
    if (fd_ < 0) return;
    const sockaddr_in there = SocketAddress(to);
    // A reply nobody takes is lost, as on the line: the driver's wait runs into its time-out.
    (void)::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&there),
                   sizeof there);
}

}  // namespace vl::testkit::fuzz
