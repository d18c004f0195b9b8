// Network memory server instances: the table, their links, the service cycle and the start,
// stop, restart and pause of their threads.
#include "scanner/netserver/server_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <new>
#include <thread>

#include "platform/clock.h"
#include "scanner/devices/socket_support.h"
#include "scanner/host/daily_log.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/netserver/computer_dual.h"
#include "scanner/netserver/server_internal.h"

namespace {

// Lives as long as the program: instances may still be referenced at exit.
ServerInstance* Table() {
    static ServerInstance* table = [] {
        auto* t = new ServerInstance[kServerInstanceCount];
        for (int n = 0; n < kServerInstanceCount; ++n) t[n].index = n;
        return t;
    }();
    return table;
}

std::atomic<uint8_t> g_statusChanged{0};

// The instance whose thread is running this code, if any.
thread_local const ServerInstance* t_threadInstance = nullptr;

// How long a stop and a pause wait for an instance's thread.
constexpr int kServerStopLimitMs = 10000;
constexpr int kServerPauseLimitMs = 5000;

std::string ServerWsaErrorText(int code) {
    const char* format = "WSAERROR (ErrorCode=%d)";
    switch (code) {
        case 10048: format = "WSAEADDRINUSE-Already used.\n(ErrorCode-%d)"; break;
        case 10049:
            format = "WSAEADDRNOTAVAIL-The specified address is not available from the local computer.\n(ErrorCode-%d)";
            break;
        case 10061: format = "WSAECONNREFUSED-The attempt to connect was forcefully rejected.\n(ErrorCode-%d)"; break;
        case 10093:
            format = "WSANOTINITIALISED-A successful WSAStartup must occur before using this function.\n(ErrorCode-%d)";
            break;
        case 11004: format = "WSANO_DATA.\n(ErrorCode-%d)"; break;
        default: break;
    }
    char text[160];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

// The status line holds one message: with several instances failing only the last would be
// seen, so every failure also goes to the daily log, naming its instance and TCP port.
void ReportServerSocketError(const ServerInstance& s, const std::string& step, int code) {
    std::string text = "Tarvisk Network Memory Server TCPIP error\n" + step + " - " + ServerWsaErrorText(code);
    MessageDisplay(text.c_str());
    char instance[64];
    std::snprintf(instance, sizeof instance, "serv%04d (tcp_port:%d): ", s.index, s.tcpPort.load());
    std::string line = instance + text;
    for (char& c : line) {
        if (c == '\n') c = ' ';
    }
    AppendDailyLog(line);
}

// 1 when the listening socket is open.
int OpenListenSocket(ServerInstance& s) {
    if (!s.bindAddressValid) {
        char step[64];
        std::snprintf(step, sizeof step, "bind() error - tcp_port:%d", s.tcpPort.load());
        ReportServerSocketError(s, step, 10049);
        return 0;
    }
    const int failed = s.listenSocket.Open(s.bindAddress, s.tcpPort);
    if (failed == 0) {
        // A server file that names port 0 listens where the system puts it.
        s.tcpPort = s.listenSocket.BoundPort();
        return 1;
    }
    const int code = WsaErrorCode(s.listenSocket.error());
    if (failed == 1) {
        ReportServerSocketError(s, "socket() error", code);
    } else if (failed == 2) {
        char step[64];
        std::snprintf(step, sizeof step, "bind() error - tcp_port:%d", s.tcpPort.load());
        ReportServerSocketError(s, step, code);
    } else {
        ReportServerSocketError(s, "listen() error", code);
    }
    return 0;
}

void CloseServerListen(ServerInstance& s) { s.listenSocket.Close(); }

// The oldest waiting client becomes the instance's client; false when none is left (a client
// whose gate cannot be made is closed and the next one taken).
bool ServeWaitingClient(ServerInstance& s) {
    int client = -1;
    sockaddr_in peer{};
    while (s.waitingClients.Take(client, peer)) {
        s.gate = netserver::MakeTcpLink(client, peer, s.tcpPort);
        if (!s.gate) continue;
        s.clientAddress = peer.sin_addr.s_addr;
        s.idleTimer.Reset();
        s.heardTimer.Reset();
        netserver::PublishLinkState(s);
        MarkServerStatusChanged();
        return true;
    }
    return false;
}

// Takes every connection the kernel has completed (strangers are turned away), then stops
// listening and serves the first; the others wait their turn. Closing the listener with any of
// them still in its queue would reset them, and what they sent would be lost although their
// connect, send and close had all succeeded.
void AcceptServerClients(ServerInstance& s) {
    constexpr int kAcceptsPerCycle = 64;  // strangers included: a flood of them cannot hold the cycle
    for (int taken = 0; taken < kAcceptsPerCycle && !s.waitingClients.Full(); ++taken) {
        sockaddr_in peer{};
        const int client = s.listenSocket.Accept(peer);
        if (client < 0) break;
        if (!s.clientFilter.Admits(peer.sin_addr.s_addr)) {
            // Not one of the instance's clients: turned away, and the instance keeps listening.
            close(client);
            continue;
        }
        s.waitingClients.Push(client, peer);
    }
    if (s.waitingClients.Empty() || !ServeWaitingClient(s)) return;
    CloseServerListen(s);  // one client at a time
    netserver::PublishLinkState(s);
}

void OnServerClientClosed(ServerInstance& s) {
    if (s.gate && s.gate->Kind() == netserver::kLinkTcp) s.reopenPending = 1;
}

bool PollServerSocketEvents(ServerInstance& s) {
    if (s.connectMethod != kConnectTcp) return true;
    if (s.listenSocket.IsOpen()) AcceptServerClients(s);
    if (!s.linkUp) return false;
    if (s.gate && s.gate->PeerClosed()) OnServerClientClosed(s);
    return true;
}

constexpr int kIdleLimitSeconds = 20;

// A client that holds the instance without traffic is dropped and must connect again: a streaming
// one 20 s after its last port selection (it renews the selection while it follows the ports), a
// TCP client in any other state 20 s after its last frame (accepted and silent, or selected and
// then stopped: either would keep everyone else out for ever). Both timers are looked at in every
// cycle, so each counts the seconds since its own reset.
bool DropIdleClient(ServerInstance& s) {
    const bool selectionRunOut = s.idleTimer.IsExpired(kIdleLimitSeconds) != 0;
    const bool silenceRunOut = s.heardTimer.IsExpired(kIdleLimitSeconds) != 0;
    const bool tcpClient = s.gate && s.gate->Kind() == netserver::kLinkTcp;
    const char* why = nullptr;
    if (s.streaming && selectionRunOut) {
        why = "sent no port selection for 20 s";
    } else if (!s.streaming && tcpClient && silenceRunOut) {
        why = "sent nothing for 20 s";
    }
    if (why == nullptr) return false;
    char text[160];
    std::snprintf(text, sizeof text, "Network memory server %d: %s %s; dropped", s.index,
                  s.clientAddress != 0 ? netserver::DottedAddress(s.clientAddress).c_str() : "its client", why);
    MessageDisplay(text);
    netserver::CloseServerLink(s);
    plat::SleepMs(500);
    netserver::OpenServerLink(s);
    s.idleTimer.Reset();
    s.heardTimer.Reset();
    MarkServerStatusChanged();
    return true;
}

bool InstanceHasThread(const ServerInstance& s) {
    return s.connectMethod != kConnectNone && s.ownThread != 0 && s.thread.joinable();
}

// The cycle's wait, in slices that look at the run and pause flags: a long send delay must not
// hold up a pause or a stop (every port restart and the shut-down wait for them).
void WaitOneCycle(ServerInstance* s, uint32_t ms) {
    constexpr uint32_t kSliceMs = 10;
    for (uint32_t waited = 0; waited < ms; waited += kSliceMs) {
        if (!s->threadRun.load(std::memory_order_acquire) || s->pauseRequest.load(std::memory_order_acquire)) return;
        plat::SleepMs(std::min(kSliceMs, ms - waited));
    }
}

void MemoryServerThread(ServerInstance* s) {
    t_threadInstance = s;
    const uint32_t pause = s->sendDelayMs > 10 ? static_cast<uint32_t>(s->sendDelayMs) : 10;
    while (s->threadRun.load(std::memory_order_acquire)) {
        WaitOneCycle(s, pause);
        if (!s->threadRun.load(std::memory_order_acquire)) break;
        if (s->pauseRequest.load(std::memory_order_acquire)) {
            s->pauseAck.store(1, std::memory_order_release);
            continue;
        }
        ServiceMemoryServer(s->index);
    }
    s->threadStopped.store(1, std::memory_order_release);
}

void StartMemoryServerThread(ServerInstance& s) {
    if (s.connectMethod == kConnectNone || s.ownThread == 0 || s.thread.joinable()) return;
    // Set before the thread exists, so a stop that comes before its first cycle still ends it.
    s.threadRun = 1;
    s.threadStopped = 0;
    s.thread = std::thread(MemoryServerThread, &s);
    s.threadId = static_cast<uint32_t>(std::hash<std::thread::id>{}(s.thread.get_id()));
}

// true when the thread has ended (or there was none). One that has not after 10 s is left
// running and the caller leaves its link alone: closing it under the thread would free what the
// thread uses. A later stop finds it again.
bool StopMemoryServerThread(ServerInstance& s) {
    if (!s.thread.joinable()) return true;
    s.threadRun = 0;
    // The thread ends within one slice of its wait or one pass over the ports.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStopLimitMs);
    while (!s.threadStopped.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!s.threadStopped.load(std::memory_order_acquire)) {
        char text[160];
        std::snprintf(text, sizeof text, "Memory server %d: its thread did not end within %d s", s.index,
                      kServerStopLimitMs / 1000);
        MessageDisplay(text);
        return false;
    }
    s.thread.join();
    s.threadId = 0;
    return true;
}

}  // namespace

namespace netserver {

void PublishLinkState(ServerInstance& s) {
    std::lock_guard<std::mutex> lock(s.statusMutex);
    s.hasGate = s.gate != nullptr;
    s.listening = s.listenSocket.IsOpen();
    s.gateText = s.gate ? s.gate->Describe() : std::string("hGate Not Alloced");
}

bool CycleShouldYield(const ServerInstance& s) {
    if (t_threadInstance != &s) return false;
    return !s.threadRun.load(std::memory_order_acquire) || s.pauseRequest.load(std::memory_order_acquire);
}

void OpenServerLink(ServerInstance& s) {
    CloseServerListen(s);
    s.streaming = 0;
    s.reopenPending = 0;
    s.linkUp = 0;
    switch (s.connectMethod) {
        case kConnectNull:
            s.gate = OpenComLink(s.comSetting);
            s.linkUp = s.gate != nullptr;
            break;
        case kConnectTcp:
            // A client that connected with the last one is served next; the instance listens
            // again once none waits.
            s.linkUp = static_cast<uint8_t>(ServeWaitingClient(s) ? 1 : OpenListenSocket(s));
            break;
        case kConnectUdp:
            s.gate = s.bindAddressValid ? OpenUdpLink(s.bindAddress, s.tcpPort, s.clientFilter) : nullptr;
            s.linkUp = s.gate != nullptr;
            break;
        default:
            break;
    }
    PublishLinkState(s);
}

void CloseServerLink(ServerInstance& s) {
    SetServerStreaming(s, false);
    if (s.traffic) s.traffic->rxCount = 0;
    s.gate.reset();
    s.clientAddress = 0;
    CloseServerListen(s);
    PublishLinkState(s);
}

}  // namespace netserver

ServerInstance* GetServerInstance(int n) {
    if (n < 0 || n >= kServerInstanceCount) return nullptr;
    return &Table()[n];
}

ServerInstanceStatus ReadServerInstanceStatus(int n) {
    ServerInstanceStatus out;
    ServerInstance* s = GetServerInstance(n);
    if (s == nullptr) return out;
    out.connectMethod = s->connectMethod;
    out.linkUp = s->linkUp != 0;
    out.streaming = s->streaming != 0;
    out.retryCount = s->retryCount;
    out.tcpPort = s->tcpPort;
    for (int w = 0; w < 16; ++w) out.portMask[w] = s->portMask[w];
    std::lock_guard<std::mutex> lock(s->statusMutex);
    out.listening = s->listening;
    out.hasGate = s->hasGate;
    out.gateText = s->gateText;
    return out;
}

void MarkServerStatusChanged() { g_statusChanged.store(1, std::memory_order_release); }

bool TakeServerStatusChanged() { return g_statusChanged.exchange(0, std::memory_order_acq_rel) != 0; }

void SetServerStreaming(ServerInstance& s, bool on) {
    const uint8_t value = on ? 1 : 0;
    if (s.streaming.exchange(value) != value) MarkServerStatusChanged();
}

bool ClientSupportsDouble(const ServerInstance& s) {
    return s.clientVersionMajor > 8 || (s.clientVersionMajor == 8 && s.clientVersionMinor > 6);
}

void LoadAllServerConfigs() {
    for (int n = 0; n < kServerInstanceCount; ++n) LoadServerConfig(n);
}

void StartMemoryServer(int n) {
    ServerInstance* s = GetServerInstance(n);
    if (s == nullptr) return;
    // Said before the link opens, so a failure to open it is the message the status line keeps.
    netserver::ReportOpenClientList(*s);
    netserver::OpenServerLink(*s);
    StartMemoryServerThread(*s);
}

void StartAllMemoryServers(void* /*mainWindow*/) {
    for (int n = 0; n < kServerInstanceCount; ++n) StartMemoryServer(n);
}

bool StopMemoryServer(int n) {
    ServerInstance* s = GetServerInstance(n);
    if (s == nullptr) return true;
    if (!StopMemoryServerThread(*s)) return false;
    netserver::CloseServerLink(*s);
    s->waitingClients.Clear();
    return true;
}

namespace {

// Set by the shell at start, used on the user-interface thread.
void (*g_beginWaitCursor)() = nullptr;
void (*g_endWaitCursor)() = nullptr;

}  // namespace

void SetServerStopWaitCursor(void (*begin)(), void (*end)()) {
    g_beginWaitCursor = begin;
    g_endWaitCursor = end;
}

void StopAllMemoryServers() {
    if (g_beginWaitCursor) g_beginWaitCursor();
    for (int n = 0; n < kServerInstanceCount; ++n) StopMemoryServer(n);
    if (g_endWaitCursor) g_endWaitCursor();
}

void ConnectNetworkServerToPortTable() {
    PortLinkHandlers handlers;
    handlers.openDuplexLink = [](int port) {
        OpenComputerDualSocket(port);
        StartComputerDualThread(port);
    };
    handlers.closeDuplexLink = [](int port) {
        StopComputerDualThread(port);
        CloseComputerDualSocket(port);
    };
    handlers.pauseMemoryServers = &PauseAllMemoryServers;
    SetPortLinkHandlers(handlers);
}

void RestartMemoryServer(int n) {
    if (GetServerInstance(n) == nullptr) return;
    // An instance whose thread is still running keeps its link and settings until it ends.
    if (!StopMemoryServer(n)) return;
    LoadServerConfig(n);
    StartMemoryServer(n);
}

void PauseMemoryServer(int n, bool pause) {
    ServerInstance* s = GetServerInstance(n);
    if (s == nullptr || !InstanceHasThread(*s)) return;
    if (!pause) {
        s->pauseRequest = 0;
        return;
    }
    s->pauseAck = 0;
    s->pauseRequest = 1;
    // The caller is about to remake a port's scan memory, which the thread reads: wait for the
    // acknowledgement (every slice of a wait and every port of a pass gives way to a pause), but
    // no longer than 5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerPauseLimitMs);
    while (!s->pauseAck.load(std::memory_order_acquire) && !s->threadStopped.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PauseAllMemoryServers(int flag) {
    for (int n = 0; n < kServerInstanceCount; ++n) PauseMemoryServer(n, flag != 0);
}

int ServiceMemoryServersOnTimer() {
    for (int n = 0; n < kServerInstanceCount; ++n) {
        ServerInstance* s = GetServerInstance(n);
        if (s->ownThread == 0) ServiceMemoryServer(n);
    }
    return 0;
}

void ServiceMemoryServer(int n) {
    ServerInstance* sp = GetServerInstance(n);
    if (sp == nullptr) return;
    ServerInstance& s = *sp;
    if (s.connectMethod == kConnectNone) return;
    if (!PollServerSocketEvents(s)) return;
    if (s.reopenPending) {
        netserver::CloseServerLink(s);
        netserver::OpenServerLink(s);
        MarkServerStatusChanged();
    }
    if (!s.linkUp) {
        if (s.retryCount < 5 && s.retryTimer.IsExpired(10)) {
            s.retryTimer.Reset();
            ++s.retryCount;
            netserver::OpenServerLink(s);
            if (s.linkUp) s.retryCount = 0;
            MarkServerStatusChanged();
        }
        return;
    }
    // Received before the idle rule looks: a request that came in the last moment is carried out.
    netserver::ReceiveServerFrames(s, 0);
    if (DropIdleClient(s)) return;
    if (!s.streaming) return;
    if (s.ownThread == 0 && s.sendDelayMs > 0) {
        if (!s.sendDelayWatch.IsExpired(static_cast<uint32_t>(s.sendDelayMs))) return;
        s.sendDelayWatch.Reset();
    }
    for (int port = 0; port < 256; ++port) {
        if (netserver::CycleShouldYield(s)) return;
        if ((s.portMask[port / 16].load(std::memory_order_relaxed) & (1u << (port % 16))) == 0) continue;
        netserver::SendPortValues(s, port);
    }
}
