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
#include "scanner/devices/gate/gate_backend.h"

namespace {

// A blocking connect to an unreachable host would hold the server's thread for minutes.
constexpr int kConnectLimitMs = 3000;
// How long one send may wait for room in the socket's buffer.
constexpr int kSendLimitMs = 2000;

bool IsDottedText(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
    }
    return true;
}

// Host text to an IPv4 address at port. Digits and dots (also an empty text) are converted as a
// dotted address (a text that does not convert gives 255.255.255.255, which no send uses); any
// other text is looked up by name and its first address taken. False when the lookup fails.
bool ResolveHost(const char (&host)[kGateHostChars], uint16_t port, sockaddr_in& out) {
    char text[kGateHostChars];
    std::memcpy(text, host, sizeof text);
    text[sizeof text - 1] = 0;
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (IsDottedText(text)) {
        if (inet_aton(text, &out.sin_addr) == 0) out.sin_addr.s_addr = INADDR_NONE;
        return true;
    }
    addrinfo hints {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) return false;
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// 0.0.0.0 would reach this machine's own services on Linux (the panel's stack refused it), and
// 255.255.255.255 is a broadcast; neither is a client.
bool IsClientAddress(const sockaddr_in& a) {
    return a.sin_addr.s_addr != htonl(INADDR_ANY) && a.sin_addr.s_addr != htonl(INADDR_NONE);
}

bool ConnectWithin(int fd, const sockaddr_in& peer, int limitMs) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = -1;
        if (::poll(&p, 1, limitMs) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) rc = 0;
            else errno = err;
        } else {
            errno = ETIMEDOUT;
        }
    }
    fcntl(fd, F_SETFL, flags);
    return rc == 0;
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
    if (!IsClientAddress(peer) || !ConnectWithin(fd, peer, kConnectLimitMs)) {
        gate_detail::Report(report, "connect() error - Host(" + std::string(s->host, strnlen(s->host, kGateHostChars)) +
                                        "),Port(" + std::to_string(s->port) + ")\n" + plat::ErrorText(errno));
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
    int sent = 0;
    const uint32_t start = plat::TickCount();
    while (sent < length) {
        // A peer that has gone must not raise SIGPIPE and end the program.
        ssize_t r = ::send(s->socket, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        const uint32_t spent = plat::TickCount() - start;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && spent < static_cast<uint32_t>(kSendLimitMs)) {
            pollfd p{s->socket, POLLOUT, 0};
            ::poll(&p, 1, kSendLimitMs - static_cast<int>(spent));
            continue;
        }
        return 0;
    }
    return 1;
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
    if (!IsClientAddress(peer)) return 0;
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
