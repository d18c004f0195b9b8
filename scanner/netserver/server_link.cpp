#include "scanner/netserver/server_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/timers.h"
#include "platform/clock.h"
#include "scanner/devices/serial_line.h"

namespace netserver {

namespace {

constexpr int kLinkBufferBytes = 4096;
constexpr int kSendLimitMs = 2000;

void SetSendLimit(int fd) {
    timeval limit{kSendLimitMs / 1000, (kSendLimitMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// ---- TCP client -------------------------------------------------------------------------------

class TcpLink final : public ServerLink {
public:
    TcpLink(int fd, const sockaddr_in& peer, uint16_t port) : fd_(fd), port_(port) {
        peerText_ = DottedAddress(peer.sin_addr.s_addr);
        SetSendLimit(fd_);
    }
    ~TcpLink() override {
        if (fd_ >= 0) close(fd_);
    }
    int Kind() const override { return kLinkTcp; }

    int Read(uint8_t* out, int room) override {
        if (room <= 0) return 0;
        if (at_ == filled_ && !Fill()) return 0;
        const int n = std::min(room, filled_ - at_);
        std::memcpy(out, buffer_ + at_, static_cast<size_t>(n));
        at_ += n;
        return n;
    }

    bool Write(const uint8_t* data, int length) override {
        if (fd_ < 0 || closed_) return false;
        int sent = 0;
        while (sent < length) {
            ssize_t n = send(fd_, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<int>(n);
        }
        return true;
    }

    std::string Describe() const override {
        char text[128];
        std::snprintf(text, sizeof text, "TCPIP, %s, %d,", peerText_.c_str(), port_);
        return text;
    }

    bool PeerClosed() override {
        if (closed_) return true;
        pollfd p{fd_, POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) closed_ = true;
        return closed_;
    }

private:
    bool Fill() {
        if (fd_ < 0 || closed_) return false;
        ssize_t n = recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
        if (n > 0) {
            at_ = 0;
            filled_ = static_cast<int>(n);
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
        return false;
    }

    int fd_;
    uint16_t port_;
    std::string peerText_;
    bool closed_ = false;
    uint8_t buffer_[kLinkBufferBytes];
    int at_ = 0;
    int filled_ = 0;
};

// ---- UDP ------------------------------------------------------------------------------------

class UdpLink final : public ServerLink {
public:
    UdpLink(int fd, uint16_t port, const ClientFilter& filter) : fd_(fd), port_(port), filter_(filter) {}
    ~UdpLink() override {
        if (fd_ >= 0) close(fd_);
    }
    int Kind() const override { return kLinkUdp; }

    // One datagram at a time, so every byte handed out has one known sender.
    int Read(uint8_t* out, int room) override {
        if (room <= 0) return 0;
        if (at_ == filled_ && !NextDatagram()) return 0;
        const int n = std::min(room, filled_ - at_);
        std::memcpy(out, buffer_ + at_, static_cast<size_t>(n));
        at_ += n;
        return n;
    }

    bool Write(const uint8_t* data, int length) override {
        if (fd_ < 0 || destination_ == 0) return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination_;
        to.sin_port = htons(port_);
        return sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                      reinterpret_cast<sockaddr*>(&to), sizeof to) == length;
    }

    std::string Describe() const override {
        char text[128];
        std::snprintf(text, sizeof text, "UDPIP, %s, %d,", destination_ ? DottedAddress(destination_).c_str() : "",
                      port_);
        return text;
    }

    uint32_t CurrentSender() const override { return sender_; }
    void SetDestination(uint32_t address) override { destination_ = address; }

private:
    // Takes datagrams until one from an allowed sender with bytes in it (empty datagrams and
    // those of strangers are consumed and dropped; a few per call, so a flood cannot hold the
    // instance).
    bool NextDatagram() {
        for (int tries = 0; tries < 64; ++tries) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) return false;
            // A datagram larger than the buffer cannot hold one whole frame a server accepts.
            if (n == 0 || n > static_cast<ssize_t>(sizeof buffer_)) continue;
            if (!filter_.Allows(from.sin_addr.s_addr)) continue;
            sender_ = from.sin_addr.s_addr;
            at_ = 0;
            filled_ = static_cast<int>(n);
            return true;
        }
        return false;
    }

    int fd_;
    uint16_t port_;
    ClientFilter filter_;
    uint32_t sender_ = 0;
    uint32_t destination_ = 0;
    uint8_t buffer_[kLinkBufferBytes];
    int at_ = 0;
    int filled_ = 0;
};

// ---- COM ------------------------------------------------------------------------------------

speed_t BaudCode(uint32_t baud) {
    switch (baud) {
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return B0;  // refused: B0 would hang the line up
    }
}

class ComLink final : public ServerLink {
public:
    ComLink(int fd, const ComSetting& setting) : fd_(fd), setting_(setting) {}
    ~ComLink() override {
        if (fd_ >= 0) close(fd_);
    }
    int Kind() const override { return kLinkCom; }

    int Read(uint8_t* out, int room) override {
        if (room <= 0) return 0;
        if (at_ == filled_) {
            ssize_t n = read(fd_, buffer_, sizeof buffer_);
            if (n <= 0) return 0;
            at_ = 0;
            filled_ = static_cast<int>(n);
        }
        const int n = std::min(room, filled_ - at_);
        std::memcpy(out, buffer_ + at_, static_cast<size_t>(n));
        at_ += n;
        return n;
    }

    // Writes everything, then waits (at most 3 s) until the output queue has run empty.
    bool Write(const uint8_t* data, int length) override {
        int written = 0;
        SecondTimer timer;
        timer.Reset();
        while (written < length) {
            ssize_t n = write(fd_, data + written, static_cast<size_t>(length - written));
            if (n > 0) {
                written += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (timer.IsExpired(3)) return false;
            plat::SleepMs(1);
        }
        for (;;) {
            int queued = 0;
            if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) break;
            if (timer.IsExpired(3)) break;
            plat::SleepMs(1);
        }
        return true;
    }

    std::string Describe() const override {
        char text[128];
        std::snprintf(text, sizeof text, "COM%d, %lu, %d, %d, %d, %s", setting_.portIndex + 1,
                      static_cast<unsigned long>(setting_.baud), setting_.parity, setting_.dataBits, setting_.stopBits,
                      "NULL Modem");
        return text;
    }

private:
    int fd_;
    ComSetting setting_;
    uint8_t buffer_[kLinkBufferBytes];
    int at_ = 0;
    int filled_ = 0;
};

bool SetLine(int fd, const ComSetting& s) {
    const speed_t speed = BaudCode(s.baud);
    if (speed == B0) return false;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (s.dataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    switch (s.parity) {
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 4: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (s.stopBits != 1) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

bool ClientFilter::Allows(uint32_t address) const {
    return !restricted || std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

std::unique_ptr<ServerLink> OpenComLink(const ComSetting& setting) {
    const std::string path = SerialDevicePath(setting.portIndex + 1);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Exclusive use: a second open of a serial device succeeds on Linux unless it is locked.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !SetLine(fd, setting)) {
        close(fd);
        return nullptr;
    }
    tcflush(fd, TCIOFLUSH);
    return std::make_unique<ComLink>(fd, setting);
}

std::unique_ptr<ServerLink> OpenUdpLink(uint32_t bindAddress, uint16_t port, const ClientFilter& filter) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = bindAddress;
    local.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<UdpLink>(fd, port, filter);
}

std::unique_ptr<ServerLink> MakeTcpLink(int socket, const sockaddr_in& peer, uint16_t port) {
    return std::make_unique<TcpLink>(socket, peer, port);
}

int ListenSocket::Open(uint32_t bindAddress, uint16_t port) {
    Close();
    error_ = 0;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error_ = errno;
        return 1;
    }
    // A client that just left holds the port in TIME_WAIT; the instance must listen again at once.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = bindAddress;
    local.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error_ = errno;
        close(fd);
        return 2;
    }
    if (listen(fd, 1) != 0) {
        error_ = errno;
        close(fd);
        return 3;
    }
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    boundPort_ = ntohs(local.sin_port);
    fd_ = fd;
    return 0;
}

int ListenSocket::Accept(sockaddr_in& peer) {
    if (fd_ < 0) return -1;
    socklen_t length = sizeof peer;
    int client = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    return client;
}

void ListenSocket::Close() {
    if (fd_ < 0) return;
    shutdown(fd_, SHUT_RD);
    close(fd_);
    fd_ = -1;
}

std::string DottedAddress(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{address};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool ParseDottedAddress(const std::string& text, uint32_t& address) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = a.s_addr;
    return true;
}

}  // namespace netserver
