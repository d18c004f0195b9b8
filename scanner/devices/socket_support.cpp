#include "scanner/devices/socket_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/comma_block_string.h"
#include "platform/clock.h"
#include "platform/net_socket.h"
#include "scanner/host/last_message.h"

int ResolverErrorCode(int eaiCode) {
    switch (eaiCode) {
    case EAI_NONAME: return 11001;   // host not found
    case EAI_AGAIN: return 11002;    // try again
    case EAI_FAIL: return 11003;     // non-recoverable
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
    case EAI_ADDRFAMILY: return 11004;
    case EAI_SYSTEM: return WsaErrorCode(errno);
    default: return 11003;
    }
}

int ResolvePeerAddress(const char* host, uint16_t port, sockaddr_in& out, SocketTable table) {
    const int rc = plat::ResolveIpv4(host, port, out);
    if (rc == 0) return 1;
    char text[128];
    std::snprintf(text, sizeof text, "gethostbyname() error HostName(%s)", host);
    ReportSocketError(text, ResolverErrorCode(rc), table);
    return 0;
}

int WsaErrorCode(int errnum) {
    switch (errnum) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054;  // the panel's stack reports a send to a closed peer as a reset
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return errnum;
    }
}

std::string WsaErrorText(int code, SocketTable table) {
    const char* format = nullptr;
    switch (code) {
    case 10049:
        format = "WSAEADDRNOTAVAIL-The specified address is not available from the local computer.\n(ErrorCode-%d)";
        break;
    case 10060:
        if (table == SocketTable::kTcp)
            format = "WSAETIMEDOUT-Attempt to connect timed out without establishing a connection.\n(ErrorCode-%d)";
        break;
    case 10061: format = "WSAECONNREFUSED-The attempt to connect was forcefully rejected.\n(ErrorCode-%d)"; break;
    case 10093:
        format = "WSANOTINITIALISED-A successful WSAStartup must occur before using this function.\n(ErrorCode-%d)";
        break;
    case 11004: format = "WSANO_DATA.\n(ErrorCode-%d)"; break;
    default: break;
    }
    if (format == nullptr) format = "WSAERROR (ErrorCode=%d)";
    char text[256];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

void ReportSocketError(const std::string& message, int code, SocketTable table) {
    // The whole report stays within the 5000-byte buffer the message was always composed in.
    std::string text = WsaErrorText(code, table) + "\n" + message;
    if (text.size() > 4999) text.resize(4999);
    MessageDisplay(text.c_str());
}

bool ReadPortNumberField(CommaBlockString& fields, const char* kind, uint16_t& port) {
    int32_t number = 0;
    fields.GetInt(number);  // nine characters always fit: nothing is cut here
    if (number >= 0 && number <= 0xFFFF) {
        port = static_cast<uint16_t>(number);
        return true;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s port number error - Port(%d) is not 0 ~ 65535", kind, number);
    MessageDisplay(text);
    return false;
}

int CreateTcpSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd;
}

int ConnectPeer(int fd, const sockaddr_in& peer) {
    const int rc = plat::ConnectWithin(fd, peer, plat::TcpConnectLimitMs());
    return rc == 0 ? 0 : WsaErrorCode(rc);
}

int SendAll(int fd, const uint8_t* data, int length) {
    const int rc = plat::SendAllWithin(fd, data, length, kSendLimitMs);
    return rc == 0 ? 0 : WsaErrorCode(rc);
}

int BytesWaiting(int fd) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

bool StreamPeerGone(int fd, int unread) {
    if (fd < 0) return true;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    return (p.revents & POLLRDHUP) != 0 && unread <= 0 && BytesWaiting(fd) <= 0;
}

void DrainWaiting(int fd) {
    int waiting = BytesWaiting(fd);
    uint8_t scratch[512];
    while (waiting > 0) {
        int chunk = waiting < static_cast<int>(sizeof scratch) ? waiting : static_cast<int>(sizeof scratch);
        ssize_t n = ::recv(fd, scratch, static_cast<size_t>(chunk), MSG_DONTWAIT);
        if (n <= 0) break;
        waiting -= static_cast<int>(n);
    }
}

void ShutdownAndClose(int& fd) {
    if (fd < 0) return;
    ::shutdown(fd, SHUT_WR);
    plat::SleepMs(500);
    ::close(fd);
    fd = -1;
}

std::string DottedText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}
