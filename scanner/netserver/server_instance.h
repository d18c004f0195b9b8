#pragma once
// The network memory server: 256 instances, each with its server file
// "<project>\SCAN\SERVER\serv%04d.ini", one link to one client (a direct serial line, a TCP
// listening socket that serves one client at a time, or a UDP socket) and, by its "Thread"
// setting, a thread of its own or a turn on the main timer. A client selects the ports it follows,
// the instance streams their written scan-memory cells and queues the client's writes.
//
// The shell starts, services and stops the instances through the entry points just below; the
// port table reaches the duplex link and the pause of the instances through the handlers that
// ConnectNetworkServerToPortTable hands it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/timers.h"
#include "scanner/netserver/server_link.h"

// Network memory server instances 0..255.
void LoadAllServerConfigs();
void StartAllMemoryServers(void* mainWindow);
void StopAllMemoryServers();
void RestartMemoryServer(int instance);
int ServiceMemoryServersOnTimer();
// 1: every instance with its own thread pauses (and acknowledges); 0: they run again.
void PauseAllMemoryServers(int flag);

// Hands the port table the network server's part in starting and stopping ports: each port's
// duplex link, and the pause of the instances while a port restarts. The shell calls it at start.
void ConnectNetworkServerToPortTable();

// The wait cursor StopAllMemoryServers shows on the program's windows while the instances stop
// (a long job on the user-interface thread). The shell sets it at start; unset, none is shown.
void SetServerStopWaitCursor(void (*begin)(), void (*end)());

inline constexpr int kServerInstanceCount = 256;
inline constexpr int kServerRxBytes = 1024;

enum ServerConnectMethod : int32_t {
    kConnectNone = 0,
    kConnectNull = 1,   // "NULL": a direct serial line
    kConnectModem = 2,  // "Modem": accepted in the file, never comes up
    kConnectTcp = 3,    // "TCP/IP"
    kConnectUdp = 4,    // "UDP/IP"
};

// Receive buffer and round-robin cursors; allocated only for an instance that has a link.
struct ServerTraffic {
    int32_t rxCount = 0;
    uint8_t rxBuffer[kServerRxBytes] = {};
    uint32_t rxSender = 0;            // UDP: who sent the frame being collected
    uint16_t sendCursor[6][256] = {};  // per data type (WORD, FLOAT, DWORD, STRING, DOUBLE, INT64) and port
};

struct ServerInstance {
    int32_t index = 0;
    int32_t connectMethod = kConnectNone;
    std::atomic<uint8_t> linkUp{0};
    uint8_t ownThread = 0;
    std::thread thread;
    uint32_t threadId = 0;
    std::atomic<uint8_t> threadStopped{0};
    std::atomic<uint8_t> threadRun{0};
    std::atomic<uint8_t> pauseRequest{0};
    std::atomic<uint8_t> pauseAck{0};
    int32_t sendDelayMs = 0;
    uint8_t sendOnlyChange = 0;
    int32_t sendBlockSize = 500;
    TickStopwatch sendDelayWatch;
    std::unique_ptr<netserver::ServerLink> gate;
    std::atomic<uint8_t> streaming{0};
    std::atomic<uint16_t> portMask[16] = {};
    SecondTimer idleTimer;
    SecondTimer retryTimer;
    std::atomic<int32_t> retryCount{0};
    netserver::ListenSocket listenSocket;
    // Clients whose connections the kernel completed before the instance stopped listening,
    // served in turn after the current one (own thread only, like the link).
    netserver::WaitingClients waitingClients;
    std::atomic<uint16_t> tcpPort{0};
    netserver::ComSetting comSetting;
    std::string initialCommand;  // "Initial Command", whole
    std::unique_ptr<ServerTraffic> traffic;
    uint8_t reopenPending = 0;
    // Seconds since the TCP client's last frame of any kind (a selection, a stop, a write, an
    // acknowledgement), or since its accept. A TCP client holds the instance (it listens to no
    // one else meanwhile), so one that has sent nothing for 20 s is dropped whatever it selected
    // or stopped; a streaming one also by `idleTimer`.
    SecondTimer heardTimer;
    int16_t clientVersionMajor = 0;
    int16_t clientVersionMinor = 0;

    // Where the instance listens or binds ("Bind Address" of "tcp/ip", any address by default),
    // who may be its client ("Allowed Clients", everyone by default), both as the server file
    // gives them (written back by SaveServerConfig), and the client: the accepted TCP client, or
    // the UDP client that selected ports (the address a UDP instance answers). These are the
    // instance's access control: a write request that reaches it is handed on as it came.
    uint32_t bindAddress = 0;
    bool bindAddressValid = true;
    netserver::ClientFilter clientFilter;
    std::string bindAddressText;
    std::string allowedClientsText;
    uint32_t clientAddress = 0;

    // What the status window shows of the link, kept under statusMutex because the link itself
    // belongs to the instance's own thread.
    std::mutex statusMutex;
    bool hasGate = false;
    bool listening = false;
    std::string gateText;
};

// A copy of what the status window shows of one instance.
struct ServerInstanceStatus {
    int32_t connectMethod = kConnectNone;
    bool linkUp = false;
    bool listening = false;  // TCP/IP: listening, no client yet
    bool hasGate = false;
    bool streaming = false;
    int32_t retryCount = 0;
    uint16_t tcpPort = 0;
    uint16_t portMask[16] = {};
    std::string gateText;  // the link's description ("TCPIP, %s, %d," ...)
};

// The record of instance n (0..255), or null.
ServerInstance* GetServerInstance(int n);
ServerInstanceStatus ReadServerInstanceStatus(int n);

// The process-wide "an instance changed" flag of the status window.
void MarkServerStatusChanged();
// Reads and clears it.
bool TakeServerStatusChanged();

// The server file of instance n: "<project>\SCAN\SERVER\serv%04d.ini".
std::string ServerFilePath(int n);
void LoadServerConfig(int n);
void SaveServerConfig(int n);

void StartMemoryServer(int n);
// false when the instance's thread did not end within 10 s: it is then left running with its
// link, and reported once.
bool StopMemoryServer(int n);
void PauseMemoryServer(int n, bool pause);
// One service cycle of instance n.
void ServiceMemoryServer(int n);

void SetServerStreaming(ServerInstance& instance, bool on);
// True when the client's version is 8.7 or later: DOUBLE and INT64 values are sent to it.
bool ClientSupportsDouble(const ServerInstance& instance);
