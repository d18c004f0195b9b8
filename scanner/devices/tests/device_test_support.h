#pragma once
// Small fixtures the device tests share: a pseudo-terminal pair standing in for a serial line,
// loopback sockets on ports the system picked, the code-view recorder and the last message.
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/framework/abi/port_records.h"
#include "scanner/host/tests/code_view_recorder.h"

struct CryptoChannel;

namespace devtest {

// A pseudo-terminal; the device opens the slave through the "COMn" setting, the test plays the
// field device on the master.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // Maps "COMn" to this pair's slave.
    void MapAs(int serialNumber) const;
    void Send(const std::string& bytes) const;
    // Everything the device has sent, waiting up to waitMs for at least `atLeast` bytes.
    std::string Receive(size_t atLeast, int waitMs = 2000) const;
    void CloseMaster();

private:
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the slave side alive between device opens
    std::string slavePath_;
};

// A port number nobody listens on right now (bound, read back, released).
uint16_t FreeTcpPort();
uint16_t FreeUdpPort();

// A listening TCP socket on 127.0.0.1 (port picked by the system).
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    uint16_t port() const { return port_; }
    // Accepts one client, waiting up to waitMs; -1 when none came.
    int Accept(int waitMs = 3000);
    void Close();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A TCP client connected to 127.0.0.1:port, or -1.
int ConnectLoopback(uint16_t port);
// Reads what the socket has, waiting up to waitMs for at least `atLeast` bytes.
std::string ReceiveFrom(int fd, size_t atLeast, int waitMs = 2000);
void SendTo(int fd, const std::string& bytes);

// Calls PlcDeviceReadContinue, asking for readSize bytes a time (1: as drivers collect a reply),
// until `atLeast` bytes came or waitMs of real time passed.
std::string ReadDevice(DEVICE_STRUCT* device, size_t atLeast, int waitMs = 2000, int readSize = 4096);

// The last message without its time prefix ("" before any).
std::string LastMessage();

// Code-view entries of one kind as bytes.
std::string ShownBytes(const std::vector<codeview::Entry>& entries, uint8_t kind);

// An enabled channel with the default cipher settings (both ends of a link use one each).
std::unique_ptr<CryptoChannel, void (*)(CryptoChannel*)> EnabledChannel();
std::string Encrypt(CryptoChannel* channel, const std::string& message);
std::string Decrypt(CryptoChannel* channel, const std::string& wire);

}  // namespace devtest
