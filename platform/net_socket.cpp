/*
 * Gives IPv4 sockets name lookup, connects and sends that are bounded in time. A host text becomes
 * an address in ResolveIpv4, and ConnectWithin refuses it if it is no peer. ConnectWithin and
 * SendAllWithin both note a start tick and leave the waiting to WaitWritable, which works out the
 * time left from that tick, so repeated waits share one limit.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/registry.h"

namespace plat {

bool IsDottedAddress(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
    }
    return true;
}

int ResolveIpv4(const char* host, uint16_t port, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (IsDottedAddress(host)) {
        in_addr numeric{};
        // inet_aton also takes short forms: "10.1" becomes 10.0.0.1. For an empty text it fails,
        // and the zeroed address stays.
        if (inet_aton(host, &numeric)) out.sin_addr = numeric;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        if (found) freeaddrinfo(found);
        return rc != 0 ? rc : EAI_NODATA;
    }
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

bool IsClientAddress(const sockaddr_in& a) {
    return a.sin_addr.s_addr != htonl(INADDR_ANY) && a.sin_addr.s_addr != htonl(INADDR_NONE);
}

int TcpConnectLimitMs() {
    uint32_t value = 0;
    if (!Registry().GetDword(kTcpConnectLimitKey, kTcpConnectLimitName, value)) return kDefaultTcpConnectLimitMs;
    // Read as signed, so a stored 0xFFFFFFFF is -1 and gives the default, not a limit of weeks.
    const int32_t limit = static_cast<int32_t>(value);
    return limit > 0 ? limit : kDefaultTcpConnectLimitMs;
}

namespace {

// Waits for the socket to become writable within what is left of limitMs since start: 0 when it
// did, else an errno value.
int WaitWritable(int fd, uint32_t start, int limitMs) {
    for (;;) {
        // Worked out anew on each pass, so interrupted polls do not extend the limit. The
        // difference survives a wrap of the 32-bit count: start 0xFFFFFFF0 and now 0x10 make 32
        // ms.
        const int left = limitMs - static_cast<int>(TickCount() - start);
        if (left <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, left);
        // An error or hang-up also ends the poll with n > 0, so 0 here does not prove the socket
        // is healthy; the caller's next socket call tells.
        if (n > 0) return 0;
        if (n == 0) return ETIMEDOUT;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

int ConnectWithin(int fd, const sockaddr_in& peer, int limitMs) {
    if (!IsClientAddress(peer)) return EADDRNOTAVAIL;
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
    int result = 0;
    const uint32_t start = TickCount();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) {
            result = errno;
        } else {
            result = WaitWritable(fd, start, limitMs);
            if (result == 0) {
                // Writable only means the handshake has ended. SO_ERROR holds how: 0 when
                // connected, else the reason, such as ECONNREFUSED.
                int soError = 0;
                socklen_t len = sizeof soError;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
                result = soError;
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    // The outcome was kept in result because restoring the flags may overwrite errno.
    return result;
}

int SendAllWithin(int fd, const uint8_t* data, int length, int limitMs) {
    const uint32_t start = TickCount();
    int sent = 0;
    while (sent < length) {
        // MSG_DONTWAIT keeps this one call from blocking even on a blocking socket; otherwise a
        // full buffer could hold the thread past limitMs.
        const ssize_t n = ::send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        // The buffer is full: wait for room, within what is left of the whole send's time.
        const int waited = WaitWritable(fd, start, limitMs);
        if (waited != 0) return waited;
    }
    return 0;
}

}  // namespace plat
