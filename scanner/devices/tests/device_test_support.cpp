#include "scanner/devices/tests/device_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/registry.h"
#include "platform/serial_port.h"
#include "scanner/devices/crypto/crypto_channel.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/serial_line.h"
#include "scanner/host/last_message.h"

namespace devtest {

namespace {

using Clock = std::chrono::steady_clock;

uint16_t FreePort(int type) {
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string ReadFd(int fd, size_t atLeast, int waitMs) {
    std::string out;
    auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (out.size() < atLeast) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace

PtyPair::PtyPair() {
    char name[128] = {};
    if (::openpty(&master_, &slaveKeeper_, name, nullptr, nullptr) == 0) slavePath_ = name;
    // The master plays a device that neither echoes nor translates.
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
}

PtyPair::~PtyPair() {
    CloseMaster();
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
}

void PtyPair::MapAs(int serialNumber) const {
    plat::Registry().SetString(plat::kSerialPortsKey, "COM" + std::to_string(serialNumber), slavePath_);
}

void PtyPair::Send(const std::string& bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    // Let the line discipline hand the bytes to the slave before the device looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string PtyPair::Receive(size_t atLeast, int waitMs) const { return ReadFd(master_, atLeast, waitMs); }

void PtyPair::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }
uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }

LoopbackListener::LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() { Close(); }

int LoopbackListener::Accept(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void LoopbackListener::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int ConnectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReceiveFrom(int fd, size_t atLeast, int waitMs) { return ReadFd(fd, atLeast, waitMs); }

void SendTo(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

std::string ReadDevice(DEVICE_STRUCT* device, size_t atLeast, int waitMs, int readSize) {
    std::string out;
    auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (out.size() < atLeast && Clock::now() < end) {
        char buf[4096];
        int n = PlcDeviceReadContinue(device, buf, readSize < static_cast<int>(sizeof buf) ? readSize : sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return out;
}

std::string LastMessage() {
    std::string text;
    GetLastMessageText(text);
    auto dash = text.find(" - ");
    return dash == std::string::npos ? text : text.substr(dash + 3);
}

std::string ShownBytes(const std::vector<codeview::Entry>& entries, uint8_t kind) {
    std::string out;
    for (const auto& e : entries) {
        if (e.kind == kind) out.push_back(static_cast<char>(e.byte));
    }
    return out;
}

std::unique_ptr<CryptoChannel, void (*)(CryptoChannel*)> EnabledChannel() {
    auto* channel = new CryptoChannel();
    CryptoChannelInit(channel);
    channel->enabled = 1;
    CryptoChannelConfigure(channel);
    return {channel, [](CryptoChannel* c) {
                CryptoChannelDestroy(c);
                delete c;
            }};
}

std::string Encrypt(CryptoChannel* channel, const std::string& message) {
    int n = 0;
    const uint8_t* wire = CryptoChannelEncrypt(channel, reinterpret_cast<const uint8_t*>(message.data()),
                                               static_cast<int>(message.size()), &n);
    return wire ? std::string(reinterpret_cast<const char*>(wire), static_cast<size_t>(n)) : std::string();
}

std::string Decrypt(CryptoChannel* channel, const std::string& wire) {
    CryptoChannelReceive(channel, reinterpret_cast<const uint8_t*>(wire.data()), static_cast<int>(wire.size()));
    std::string out;
    uint8_t buf[512];
    while (int n = CryptoChannelRead(channel, buf, sizeof buf)) out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    return out;
}

}  // namespace devtest
