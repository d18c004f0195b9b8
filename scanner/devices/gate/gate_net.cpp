// The TCP and UDP back-ends of the gate library.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/net_socket.h"
#include "scanner/devices/gate/gate_backend.h"

namespace {

// How long one whole send may wait for room in the socket's buffer.
constexpr int kSendLimitMs = 2000;

// Host text to an IPv4 address at port (a text that does not convert gives address 0, which no
// connect or send uses). False when the name lookup fails.
bool ResolveHost(const char (&host)[kGateHostChars], uint16_t port, sockaddr_in& out) {
    char text[kGateHostChars];
    std::memcpy(text, host, sizeof text);
    text[sizeof text - 1] = 0;
    return plat::ResolveIpv4(text, port, out) == 0;
}

}  // namespace

int GateUdpOpen(void*, GateUdpSetting* s, int report) {
    if (!s) return 0;
    s->socket = -1;
    s->ringWrite = s->ringRead = 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        gate_detail::Report(report, "socket() error\n" + plat::ErrorText(errno));
        return 0;
    }
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(s->port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        gate_detail::Report(report, "bind() error - Port(" + std::to_string(s->port) + ")\n" + plat::ErrorText(errno));
        ::close(fd);
        return 0;
    }
    s->socket = fd;
    return 1;
}

int GateTcpConnect(void*, GateTcpSetting* s, int report) {
    if (!s) return 0;
    s->socket = -1;
    s->connected = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        gate_detail::Report(report, "socket() error\n" + plat::ErrorText(errno));
        return 0;
    }
    sockaddr_in peer {};
    if (!ResolveHost(s->host, s->port, peer)) {
        gate_detail::Report(report, std::string("gethostbyname() error HostName(") +
                                        std::string(s->host, strnlen(s->host, kGateHostChars)) + ")");
        ::close(fd);
        return 0;
    }
    if (const int rc = plat::ConnectWithin(fd, peer, plat::TcpConnectLimitMs()); rc != 0) {
        gate_detail::Report(report, "connect() error - Host(" + std::string(s->host, strnlen(s->host, kGateHostChars)) +
                                        "),Port(" + std::to_string(s->port) + ")\n" + plat::ErrorText(rc));
        ::close(fd);
        return 0;
    }
    s->socket = fd;
    s->connected = 1;
    return 1;
}

namespace gate_detail {

int TcpWrite(GateTcpSetting* s, const uint8_t* data, int length) {
    if (!s->connected || s->socket < 0 || !data || length < 0) return 0;
    return plat::SendAllWithin(s->socket, data, length, kSendLimitMs) == 0 ? 1 : 0;
}

int TcpRead(GateTcpSetting* s, uint8_t* buffer, int capacity) {
    if (!s->connected || s->socket < 0 || !buffer || capacity <= 0) return 0;
    int waiting = 0;
    if (ioctl(s->socket, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
    ssize_t r = ::recv(s->socket, buffer, static_cast<size_t>(waiting < capacity ? waiting : capacity), MSG_DONTWAIT);
    return r > 0 ? static_cast<int>(r) : 0;
}

void TcpClose(GateTcpSetting* s) {
    if (s->socket < 0) return;
    s->connected = 0;
    ::close(s->socket);
    s->socket = -1;
}

int UdpWrite(GateUdpSetting* s, const uint8_t* data, int length) {
    if (s->socket < 0 || !data || length < 0) return 0;
    sockaddr_in peer {};
    if (!ResolveHost(s->host, s->port, peer)) {
        // The gate goes silent until it is opened again.
        UdpClose(s);
        return 0;
    }
    if (!plat::IsClientAddress(peer)) return 0;
    ssize_t r = ::sendto(s->socket, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return r == length ? 1 : 0;
}

int UdpRead(GateUdpSetting* s, uint8_t* buffer, int capacity, uint32_t& dropped) {
    if (s->socket < 0) return 0;
    const int used = (s->ringWrite - s->ringRead + kGateUdpRingSize) % kGateUdpRingSize;
    // Datagrams are sized by peeking, not by FIONREAD: FIONREAD reads 0 for an empty datagram,
    // which would then block every datagram behind it.
    uint8_t peek = 0;
    const ssize_t size = ::recv(s->socket, &peek, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size > kGateUdpRingCapacity) {
        // Larger than the whole ring: it could never be taken in and would block the gate.
        uint8_t scratch[1];
        ::recv(s->socket, scratch, sizeof scratch, MSG_TRUNC | MSG_DONTWAIT);
        ++dropped;
    } else if (size >= 0 && size <= kGateUdpRingCapacity - used) {
        uint8_t datagram[kGateUdpRingSize];
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(s->socket, datagram, sizeof datagram, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got >= 0) {
            // Replies go to whoever sent last, at the gate's own port number.
            const uint32_t a = ntohl(from.sin_addr.s_addr);
            char dotted[kGateHostChars];
            std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
            SetHostText(s->host, dotted);
            for (ssize_t i = 0; i < got; ++i) {
                s->ring[s->ringWrite] = datagram[i];
                s->ringWrite = static_cast<uint16_t>((s->ringWrite + 1) % kGateUdpRingSize);
            }
        }
    }
    // A datagram that fits the ring but not its free space waits in the socket until the reader
    // has made room.
    if (!buffer || capacity <= 0) return 0;
    int n = 0;
    while (n < capacity && s->ringRead != s->ringWrite) {
        buffer[n++] = s->ring[s->ringRead];
        s->ringRead = static_cast<uint16_t>((s->ringRead + 1) % kGateUdpRingSize);
    }
    return n;
}

void UdpClose(GateUdpSetting* s) {
    if (s->socket >= 0) ::close(s->socket);
    s->socket = -1;
}

}  // namespace gate_detail
