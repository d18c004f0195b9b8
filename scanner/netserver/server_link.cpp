#include "scanner/netserver/server_link.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "scanner/devices/gate/gate.h"
#include "scanner/devices/socket_support.h"
#include "scanner/host/last_message.h"

namespace netserver {

namespace {

constexpr int kLinkBufferBytes = 4096;
// ---- Serial line and TCP client: gates of the gate library ---------------------------------------

// A COM or TCP gate, read through a buffer of its own so the server's byte-at-a-time input costs
// no system call per byte.
class GateLink final : public ServerLink {
public:
    explicit GateLink(Gate* gate) : gate_(gate) {}
    ~GateLink() override { GateClose(gate_); }
    int Kind() const override { return GateType(gate_) == kGateCom ? kLinkCom : kLinkTcp; }

    int Read(uint8_t* out, int room) override {
        if (room <= 0) return 0;
        if (at_ == filled_) {
            const int n = GateRead(gate_, buffer_, sizeof buffer_);
            if (n <= 0) return 0;
            at_ = 0;
            filled_ = n;
        }
        const int n = std::min(room, filled_ - at_);
        std::memcpy(out, buffer_ + at_, static_cast<size_t>(n));
        at_ += n;
        return n;
    }

    bool Write(const uint8_t* data, int length) override { return GateWrite(gate_, data, length) > 0; }

    std::string Describe() const override {
        char text[128];
        GateDescribe(gate_, text, sizeof text);
        return text;
    }

    // The gate itself stays "connected" until it is closed, so the socket is asked; a client that
    // wrote and closed at once is gone only once its bytes, here and in the socket, are read.
    bool PeerClosed() override {
        if (GateType(gate_) != kGateTcpIp) return false;
        GateTcpSetting tcp{};
        GateGetTcpSetting(gate_, &tcp);
        return StreamPeerGone(tcp.socket, filled_ - at_);
    }

private:
    Gate* gate_;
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
            if (!filter_.Admits(from.sin_addr.s_addr)) continue;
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

}  // namespace

bool ClientFilter::Allows(uint32_t address) const {
    return !restricted || std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

bool ClientFilter::Admits(uint32_t address) {
    if (Allows(address)) return true;
    constexpr size_t kReportedLimit = 256;
    if (reported_.size() < kReportedLimit && std::find(reported_.begin(), reported_.end(), address) == reported_.end()) {
        reported_.push_back(address);
        char text[160];
        std::snprintf(text, sizeof text, "Network memory server %d: %s is not one of its Allowed Clients; turned away",
                      instance, DottedAddress(address).c_str());
        MessageDisplay(text);
    }
    return false;
}

std::unique_ptr<ServerLink> OpenComLink(const ComSetting& setting) {
    GateComSetting com{};
    com.handle = -1;
    com.portIndex = setting.portIndex;
    com.baud = setting.baud;
    com.dataBits = setting.dataBits;
    com.stopBits = setting.stopBits;
    com.parity = setting.parity;
    if (!GateComOpen(nullptr, &com, 0)) return nullptr;
    Gate* gate = CreateComGate(&com);
    if (gate == nullptr) {
        close(com.handle);
        return nullptr;
    }
    return std::make_unique<GateLink>(gate);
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
    GateTcpSetting tcp{};
    tcp.socket = socket;
    std::snprintf(tcp.host, sizeof tcp.host, "%s", DottedAddress(peer.sin_addr.s_addr).c_str());
    tcp.port = port;
    Gate* gate = CreateTcpGate(&tcp);
    if (gate == nullptr) {
        close(socket);
        return nullptr;
    }
    return std::make_unique<GateLink>(gate);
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
    if (listen(fd, kBacklog) != 0) {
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
    if (client >= 0) {
        // The instance serves one client at a time: a peer that vanished without closing (power
        // lost, cable pulled) must be found, or the instance would wait for it for hours.
        int on = 1, idle = 10, interval = 5, probes = 3;
        setsockopt(client, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        setsockopt(client, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        setsockopt(client, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        setsockopt(client, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    }
    return client;
}

void WaitingClients::Push(int socket, const sockaddr_in& peer) {
    if (Full()) {
        close(socket);
        return;
    }
    clients_.push_back({socket, peer});
}

bool WaitingClients::Take(int& socket, sockaddr_in& peer) {
    if (clients_.empty()) return false;
    socket = clients_.front().socket;
    peer = clients_.front().peer;
    clients_.pop_front();
    return true;
}

void WaitingClients::Clear() {
    for (const Waiting& w : clients_) close(w.socket);
    clients_.clear();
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
