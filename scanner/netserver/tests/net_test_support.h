#pragma once
// Shared pieces of the network server tests: hand-made frames, a small loopback peer that speaks
// frames over TCP or UDP, a temporary project with scan and server files, and recorders of the
// write-queue services the server and the duplex link call.
#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testsupport/scoped_env.h"
#include "scanner/host/write_queue_services.h"
#include "scanner/netserver/net_message.h"

namespace nettest {

// A frame with the given length digits (any text) and a correct checksum.
std::string Frame(uint16_t command, uint16_t sequence, const std::string& text, const std::string& lengthDigits);
// A frame built by the codec.
std::string Built(uint16_t command, uint16_t sequence, const std::string& text);

// A project folder under its own storage root; VANTORELISK_BASE points at it for the object's life.
class TestProject {
public:
    TestProject();
    std::string projectDir() const { return dir_.path() + "/NandFlash/Drovanique/Project"; }
    // The port's scan file; the port gets no scan thread of its own.
    void WriteScanFile(int port, const std::string& text) const;
    void WriteServerFile(int instance, const std::string& text) const;

private:
    vltest::TempDir dir_;
    vltest::ScopedEnv env_;
};

// The wait cursor's begin and end, in order, as the shell would have shown it.
std::vector<std::string>& WaitCursorCalls();

// What reached the write-queue services.
struct QueuedCall {
    int kind;  // 0 bit write, 1 word write
    int port, station, address;
    std::string extra1;
    int extra2;
    double value;
};
std::vector<QueuedCall> TakeQueuedCalls();
void RecordQueuedCall(const QueuedCall& call);

struct RxFrame {
    uint16_t command = 0;
    uint16_t sequence = 0;
    std::string text;
};

// The fake write queues behind CopyWriteQueueHead / ConsumeWriteQueueHead (per port, in order).
void QueueForwardable(int port, const ForwardedWrite& entry);
int ForwardableCount(int port);
void ClearForwardables();

// A loopback socket that sends frames and collects the frames it receives.
class Peer {
public:
    Peer() = default;
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    // TCP: connects to 127.0.0.1:port. false when refused.
    bool ConnectTcp(uint16_t port);
    // Takes over a connected socket (accepted by a Listener).
    void Adopt(int fd);
    // UDP: binds address:localPort (0 picks one) and sends to 127.0.0.1:serverPort.
    bool BindUdp(const char* address, uint16_t localPort, uint16_t serverPort);
    uint16_t LocalPort() const;
    void Send(const std::string& bytes);
    void SendFrame(uint16_t command, uint16_t sequence, const std::string& text) { Send(Built(command, sequence, text)); }
    // The next frame received, waiting at most limitMs.
    bool Next(RxFrame& out, int limitMs);
    // Skips frames until one of the command arrives (at most limitMs).
    bool WaitFor(uint16_t command, RxFrame& out, int limitMs);
    // Every frame that arrives within limitMs.
    std::vector<RxFrame> Collect(int limitMs);
    // True when the other side closed the connection within limitMs.
    bool WaitClosed(int limitMs);
    void Close();

private:
    bool Pump(int limitMs);
    int fd_ = -1;
    bool udp_ = false;
    sockaddr_in server_{};
    std::string pending_;
    std::vector<RxFrame> frames_;
    bool closed_ = false;
};

// A listening TCP socket on 127.0.0.1 at a port the system picks.
class Listener {
public:
    Listener();
    ~Listener();
    uint16_t port() const { return port_; }
    // Waits at most limitMs for a client and hands it to peer.
    bool Accept(Peer& peer, int limitMs);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A free port for a test on 127.0.0.1 (bound to 0 and read back, then released).
uint16_t FreeUdpPort();
uint16_t FreeTcpPort();

}  // namespace nettest
