#include "scanner/netserver/tests/net_test_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/checksum.h"
#include "platform/utf.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/write_queue_services.h"
#include "scanner/netserver/computer_dual.h"
#include "scanner/netserver/server_instance.h"

namespace nettest {

std::string Frame(uint16_t command, uint16_t sequence, const std::string& text, const std::string& lengthDigits) {
    char header[16];
    std::snprintf(header, sizeof header, "%04X%04X", command, sequence);
    std::string body = std::string(header) + lengthDigits + text;
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", Checksum16(body.data(), static_cast<int>(body.size())));
    return "\x02" + body + sum + "\x03";
}

std::string Built(uint16_t command, uint16_t sequence, const std::string& text) {
    NetFrameBuffer holder;
    BuildNetMessage(holder, command, sequence, text.data(), static_cast<uint16_t>(text.size()));
    return std::string(reinterpret_cast<const char*>(holder.frame.get()), static_cast<size_t>(holder.length));
}

// ---- Project ---------------------------------------------------------------------------------

TestProject::TestProject() : env_("VANTORELISK_BASE", dir_.path().c_str()) {
    std::filesystem::create_directories(projectDir() + "/SCAN/SERVER");
}

void TestProject::WriteScanFile(int port, const std::string& text) const {
    char name[32];
    std::snprintf(name, sizeof name, "/SCAN/SCAN.%03d", port);
    // No scan thread: the tests step what they need themselves.
    std::ofstream(projectDir() + name, std::ios::binary) << "ActiveThread, 0\n" << text;
}

void TestProject::WriteServerFile(int instance, const std::string& text) const {
    char name[40];
    std::snprintf(name, sizeof name, "/SCAN/SERVER/serv%04d.ini", instance);
    std::ofstream(projectDir() + name, std::ios::binary) << text;
}

// ---- Peer ------------------------------------------------------------------------------------

Peer::~Peer() { Close(); }

void Peer::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void Peer::Adopt(int fd) {
    Close();
    udp_ = false;
    closed_ = false;
    fd_ = fd;
}

Listener::Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(fd_, 4);
    socklen_t length = sizeof local;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
}

Listener::~Listener() {
    if (fd_ >= 0) close(fd_);
}

bool Listener::Accept(Peer& peer, int limitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limitMs) <= 0) return false;
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return false;
    peer.Adopt(client);
    return true;
}

bool Peer::ConnectTcp(uint16_t port) {
    Close();
    udp_ = false;
    closed_ = false;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        Close();
        return false;
    }
    return true;
}

bool Peer::BindUdp(const char* address, uint16_t localPort, uint16_t serverPort) {
    Close();
    udp_ = true;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    inet_pton(AF_INET, address, &local.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        Close();
        return false;
    }
    server_.sin_family = AF_INET;
    server_.sin_port = htons(serverPort);
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return true;
}

uint16_t Peer::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

void Peer::Send(const std::string& bytes) {
    if (udp_) {
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&server_), sizeof server_);
    } else {
        send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
}

bool Peer::Pump(int limitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, limitMs) <= 0) return false;
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        if (!udp_) closed_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    for (;;) {
        size_t stx = pending_.find('\x02');
        if (stx == std::string::npos) {
            pending_.clear();
            break;
        }
        size_t etx = pending_.find('\x03', stx);
        if (etx == std::string::npos) {
            pending_.erase(0, stx);
            break;
        }
        std::string frame = pending_.substr(stx, etx - stx + 1);
        pending_.erase(0, etx + 1);
        NetMessage m;
        InitNetMessage(m);
        if (ParseNetMessage(m, reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int32_t>(frame.size()))) {
            RxFrame f;
            f.command = m.command;
            f.sequence = m.sequence;
            f.text = frame.substr(13, frame.size() - 18);
            frames_.push_back(f);
        }
        FreeNetMessage(m);
    }
    return true;
}

bool Peer::Next(RxFrame& out, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (frames_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || closed_) return false;
        Pump(static_cast<int>(left.count()));
    }
    out = frames_.front();
    frames_.erase(frames_.begin());
    return true;
}

bool Peer::WaitFor(uint16_t command, RxFrame& out, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!Next(out, static_cast<int>(left.count()))) return false;
        if (out.command == command) return true;
    }
}

std::vector<RxFrame> Peer::Collect(int limitMs) {
    std::vector<RxFrame> out;
    RxFrame f;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Next(f, static_cast<int>(left.count()))) break;
        out.push_back(f);
    }
    return out;
}

bool Peer::WaitClosed(int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!closed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        Pump(static_cast<int>(left.count()));
    }
    return true;
}

namespace {

uint16_t FreePort(int type) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    close(fd);
    return ntohs(local.sin_port);
}

std::mutex g_callsMutex;
std::vector<QueuedCall> g_calls;

}  // namespace

uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }
uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }

std::vector<QueuedCall> TakeQueuedCalls() {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    std::vector<QueuedCall> out;
    out.swap(g_calls);
    return out;
}

void RecordQueuedCall(const QueuedCall& call) {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.push_back(call);
}

namespace {
struct FakeEntry {
    uint32_t token;
    ForwardedWrite write;
};
std::mutex g_queueMutex;
std::map<int, std::deque<FakeEntry>> g_queues;
uint32_t g_nextToken = 1;
}  // namespace

void QueueForwardable(int port, const ForwardedWrite& entry) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queues[port].push_back({g_nextToken++, entry});
}

int ForwardableCount(int port) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    return static_cast<int>(g_queues[port].size());
}

void ClearForwardables() {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queues.clear();
}

}  // namespace nettest

bool CopyWriteQueueHead(ScanPort* port, ForwardedWrite& out, uint32_t& token) {
    std::lock_guard<std::mutex> lock(nettest::g_queueMutex);
    auto& queue = nettest::g_queues[port->localPort.portNumber];
    if (queue.empty()) return false;
    out = queue.front().write;
    token = queue.front().token;
    return true;
}

void ConsumeWriteQueueHead(ScanPort* port, uint32_t token) {
    std::lock_guard<std::mutex> lock(nettest::g_queueMutex);
    auto& queue = nettest::g_queues[port->localPort.portNumber];
    if (!queue.empty() && queue.front().token == token) queue.pop_front();
}

// The write-queue services, recorded.
int32_t AddWaitWriteDigitalOut(int32_t port, int32_t station, int32_t address, const char* extra1, uint16_t extra2,
                               uint16_t value) {
    nettest::RecordQueuedCall({0, port, station, address, extra1 ? extra1 : "", extra2, static_cast<double>(value)});
    return 1;
}

int32_t AddWaitWriteAnalogOut(int32_t port, int32_t station, int32_t address, const char* extra1, uint16_t extra2,
                              double value) {
    nettest::RecordQueuedCall({1, port, station, address, extra1 ? extra1 : "", extra2, value});
    return 1;
}

// A write the peer handed over, recorded, and carried out at once.
bool QueuePeerWrite(int32_t port, uint8_t kind, int32_t station, int32_t address, const char* extra1,
                    uint16_t extra2, double value, uint32_t ticket) {
    nettest::RecordQueuedCall({kind == 0 ? 0 : 1, port, station, address, extra1 ? extra1 : "", extra2, value});
    ComputerDualPeerWriteDone(GetScanPort(port), ticket);
    return true;
}

std::vector<std::string>& nettest::WaitCursorCalls() {
    static std::vector<std::string> calls;
    return calls;
}

namespace {

// What the shell hands over at start: the ports' duplex links to the port table, and the wait
// cursor (recorded here) to the instances' stop.
const bool g_connected = [] {
    ConnectNetworkServerToPortTable();
    SetServerStopWaitCursor([] { nettest::WaitCursorCalls().push_back("begin"); },
                            [] { nettest::WaitCursorCalls().push_back("end"); });
    return true;
}();

}  // namespace
