#include "scanner/host/port_table.h"

#include <atomic>
#include <memory>
#include <new>

#include "common/system/system_helpers.h"
#include "common/timers.h"
#include "scanner/devices/crypto/crypto_channel.h"
#include "scanner/host/scan_file.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/statistics.h"
#include "scanner/host/system_status_memory.h"
#include "scanner/host/write_queue.h"

namespace {

// One record per port, each allocated on its own: a port whose thread outlived its stop keeps its
// record (the thread's own from then on) while the port number gets a fresh one.
std::atomic<ScanPort*> g_records[kPortCount];
std::atomic<bool> g_haveTable{false};
// Written only by the user-interface thread; read by every thread that reaches a port by number.
std::atomic<int> g_portsInUse{0};
void* g_mainWindow = nullptr;

// Set by the shell before any port starts, read on the user-interface thread.
PortScanHandlers g_scan;
PortLinkHandlers g_link;
PortRestartWindowHandlers g_window;

}  // namespace

int MemoryViewPort = 0;

void SetPortScanHandlers(const PortScanHandlers& handlers) { g_scan = handlers; }
void SetPortLinkHandlers(const PortLinkHandlers& handlers) { g_link = handlers; }
void SetPortRestartWindowHandlers(const PortRestartWindowHandlers& handlers) { g_window = handlers; }

void PostPortResetCommand(int32_t value) {
    constexpr int32_t kPortReset = 849, kFirst = 5000, kLast = 5255;
    if (value < kFirst || value > kLast || g_window.postMainWindowCommandValue == nullptr) return;
    g_window.postMainWindowCommandValue(g_mainWindow, kPortReset, value);
}

ScanPort* GetScanPort(int port) {
    if (!g_haveTable.load(std::memory_order_acquire) || port < 0 || port >= kPortCount) return nullptr;
    return g_records[port].load(std::memory_order_acquire);
}

int PortsInUse() { return g_portsInUse.load(std::memory_order_acquire); }

void* PortTableMainWindow() { return g_mainWindow; }

int CountActivePorts() {
    for (int n = kPortCount - 1; n >= 0; --n) {
        ScanPort* port = GetScanPort(n);
        if (port != nullptr && port->active.load()) return n + 1;
    }
    return 0;
}

bool IsVersionAtLeast(int a1, int a2, int a3, int a4, int b1, int b2, int b3, int b4) {
    if (a1 != b1) return a1 > b1;
    if (a2 != b2) return a2 > b2;
    if (a3 != b3) return a3 > b3;
    return a4 >= b4;
}

void InitAllPorts(void* mainWindow) {
    g_mainWindow = mainWindow;
    for (int n = 0; n < kPortCount; ++n) {
        ScanPort* record = new (std::nothrow) ScanPort;
        if (record == nullptr) {
            for (int k = 0; k < n; ++k) delete g_records[k].exchange(nullptr);
            ShowLocalMemoryError(mainWindow, u"At portBuf new");
            g_portsInUse = 0;
            return;
        }
        g_records[n].store(record, std::memory_order_release);
    }
    g_haveTable.store(true, std::memory_order_release);
    for (int n = 0; n < kPortCount; ++n) InitPort(mainWindow, n);
}

void InitPort(void* mainWindow, int n) {
    ScanPort* port = GetScanPort(n);
    if (port == nullptr) return;
    // Nothing of the previous run survives: the record starts from all zero.
    std::destroy_at(port);
    std::construct_at(port);

    LoadScanFile(mainWindow, n);
    BuildStationTable(port);
    // Every field the port's threads read is set before they start.
    port->vipResumeIndex = -1;
    port->acceptWrites = 1;
    g_portsInUse.store(CountActivePorts(), std::memory_order_release);
    if (g_link.openDuplexLink) g_link.openDuplexLink(n);
    if (g_scan.startThread) g_scan.startThread(n);
    SetSystemStatusBit(32, 0);
}

void ReleasePortResources(ScanPort* port) {
    LOCAL_PORT_STRUCT& lp = port->localPort;
    delete lp.responseTimer;
    lp.responseTimer = nullptr;
    delete[] lp.readMethods;
    lp.readMethods = nullptr;
    ReleaseScanMemory(*port);
    FreeWriteQueue(port->writeQueue);
    port->writeQueue = nullptr;
    FreeStationTable(port);
    if (port->cryptoChannel != nullptr) {
        CryptoChannelDestroy(port->cryptoChannel);
        delete port->cryptoChannel;
        port->cryptoChannel = nullptr;
    }
}

void FreePortRecord(ScanPort* port) {
    if (port == nullptr) return;
    ReleasePortResources(port);
    delete port;
}

void ClosePort(int n) {
    ScanPort* port = GetScanPort(n);
    if (port == nullptr) return;

    port->acceptWrites = 0;
    // Writers on other threads that saw the flag still set finish before anything they touch goes.
    WaitForWriteAdders();
    const bool threadEnded = g_scan.stopThread ? g_scan.stopThread(n) : true;
    if (g_link.closeDuplexLink) g_link.closeDuplexLink(n);
    if (!threadEnded) {
        // The thread still runs on this record and frees it when it ends; the port number gets a
        // fresh record for its next start.
        g_records[n].store(new ScanPort, std::memory_order_release);
        return;
    }
    if (port->ownThread == 0 && g_scan.releaseLine) g_scan.releaseLine(port);
    ReleasePortResources(port);
}

void CloseAllPorts() {
    if (!g_haveTable.load(std::memory_order_acquire)) return;
    // Every thread winds down at once; the closes below then wait about as long as the slowest.
    if (g_scan.stopEveryThread) g_scan.stopEveryThread();
    for (int n = 0; n < kPortCount; ++n) ClosePort(n);
    g_portsInUse.store(0, std::memory_order_release);
    g_haveTable.store(false, std::memory_order_release);
    for (std::atomic<ScanPort*>& record : g_records) delete record.exchange(nullptr);
}

void RestartPort(int n) {
    if (GetScanPort(n) == nullptr) return;
    if (g_link.pauseMemoryServers) g_link.pauseMemoryServers(1);
    ClosePort(n);
    InitPort(g_mainWindow, n);
    if (g_window.closeCurrentView) g_window.closeCurrentView();
    if (n != MemoryViewPort && GetScanPort(n)->active.load()) MemoryViewPort = n;
    if (g_window.postMainWindowCommand) g_window.postMainWindowCommand(g_mainWindow, 32771);
    if (g_link.pauseMemoryServers) g_link.pauseMemoryServers(0);
    SetSystemStatusBit(49, 1);
}
