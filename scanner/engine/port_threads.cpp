#include "scanner/engine/port_threads.h"

#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "scanner/devices/device_layer.h"
#include "scanner/engine/protocol_dispatch.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory_layout.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/watchdog_table.h"

namespace {

// What a port's thread and its stopper share. The thread keeps its own reference, so a thread
// set aside after the stop wait still has its flags after the slot has moved on to a new thread.
struct PortThreadControl {
    std::atomic<uint8_t> exited{0};
    std::atomic<uint8_t> run{0};
    std::atomic<uint8_t> setAside{0};
    std::mutex endLock;  // the thread's last steps against the stopper's setting aside
};

struct PortThreadSlot {
    std::thread thread;                // not joinable: the port has no thread
    std::shared_ptr<PortThreadControl> control;
};

PortThreadSlot g_slots[kPortCount];

std::atomic<uint32_t> g_stopLimitMs{kPortStopLimitMs};
std::atomic<int> g_setAsideRunning{0};
void (*g_threadStartHook)(ScanPort*) = nullptr;

// Main-timer scheduling state; touched only on the user-interface thread.
int g_mainTimerPosition = 0;
bool g_mainTimerBusy = false;

// Up to 1 ms of timer slack lets the kernel serve the wake-ups of all threads that share a
// cycle with one timer expiry; a scan cycle of 20 ms or more does not notice the delay.
constexpr unsigned long kScanThreadTimerSlackNs = 1000000;

// Sleeps to the next multiple of the cycle on the tick clock. Threads of equal cycle thus wake
// together, and the time a step takes does not stretch the port's cycle; a thread still sleeps
// at least 1 ms per loop and wakes at most 1000 / cycle times a second.
void SleepToNextCycle(uint32_t cycle) {
    const uint32_t now = plat::TickCount();
    plat::SleepMs(cycle - now % cycle);
}

void PortScanThread(std::shared_ptr<PortThreadControl> control, ScanPort* port, int n) {
    // A message box this thread asks for once its stop has begun is answered with its default at
    // once: the user-interface thread that would show it may be the one waiting for us to end.
    plat::SetThreadRunFlag(&control->run);
    prctl(PR_SET_TIMERSLACK, kScanThreadTimerSlackNs, 0, 0, 0);
    int cycle = port->threadCycleMs;
    if (cycle < kMinThreadCycleMs) cycle = kMinThreadCycleMs;
    while (control->run.load(std::memory_order_acquire)) {
        MarkPortAlive(n);
        SleepToNextCycle(static_cast<uint32_t>(cycle));
        RunScanCycle(port);
    }
    UnbindPortProtocol(port);
    ClosePortDevice(&port->localPort.device);
    port->deviceOpen = 0;
    plat::SetThreadRunFlag(nullptr);
    std::lock_guard<std::mutex> end(control->endLock);
    if (control->setAside.load()) {
        // The stopper gave up on us and left the record to us: nobody else reaches it any more.
        FreePortRecord(port);
        g_setAsideRunning.fetch_sub(1);
        return;
    }
    control->exited.store(1, std::memory_order_release);
}

bool SteppedByMainTimer(ScanPort* port) { return port != nullptr && port->active.load() && port->ownThread == 0; }

}  // namespace

void StartPortScanThread(int n) {
    ScanPort* port = GetScanPort(n);
    if (port == nullptr || !port->active.load() || port->ownThread == 0) return;
    PortThreadSlot& slot = g_slots[n];
    if (slot.thread.joinable()) return;  // already running; a restart stops it first
    if (g_threadStartHook != nullptr) g_threadStartHook(port);
    auto control = std::make_shared<PortThreadControl>();
    control->run.store(1, std::memory_order_release);
    slot.control = control;
    try {
        slot.thread = std::thread(PortScanThread, control, port, n);
    } catch (const std::system_error&) {
        // No thread: the port is stepped by nobody and its watchdog entry never turns alive.
        control->run.store(0);
    }
}

bool StopPortScanThread(int n) {
    if (n < 0 || n >= kPortCount) return true;
    PortThreadSlot& slot = g_slots[n];
    if (!slot.thread.joinable()) return true;
    PortThreadControl& control = *slot.control;
    control.run.store(0, std::memory_order_release);
    // The thread ends at most one cycle and one scan step after its flag is cleared. One held
    // longer (a write that hangs in a driver) is waited for up to the limit, so the window never
    // hangs on it; past that it is set aside with its record, which it frees itself when it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_stopLimitMs.load());
    while (!control.exited.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool ended = true;
    {
        std::lock_guard<std::mutex> end(control.endLock);
        if (!control.exited.load(std::memory_order_acquire)) {
            control.setAside.store(1);
            g_setAsideRunning.fetch_add(1);
            ended = false;
        }
    }
    if (ended) {
        slot.thread.join();
    } else {
        slot.thread.detach();
        char text[160];
        std::snprintf(text, sizeof text,
                      "Port %d: its thread did not end within %u s; it is left to finish on its own", n,
                      static_cast<unsigned>(g_stopLimitMs.load() / 1000));
        MessageDisplay(text);
    }
    slot.thread = std::thread();
    slot.control.reset();
    return ended;
}

void ClearAllPortThreadRunFlags() {
    for (PortThreadSlot& slot : g_slots) {
        if (slot.control) slot.control->run.store(0, std::memory_order_release);
    }
}

void SetPortStopLimitForTest(uint32_t ms) { g_stopLimitMs.store(ms == 0 ? kPortStopLimitMs : ms); }

int PortThreadsSetAside() { return g_setAsideRunning.load(); }

void SetPortThreadStartHookForTest(void (*hook)(ScanPort* port)) { g_threadStartHook = hook; }

int ScanFromMainTimer() {
    if (g_mainTimerBusy) return 0;
    g_mainTimerBusy = true;
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        result = ScanNextMainThreadPort();
        if (result == 0) break;
    }
    g_mainTimerBusy = false;
    return result;
}

int ScanNextMainThreadPort() {
    const int inUse = PortsInUse();
    if (inUse <= 0) return 0;
    int p = g_mainTimerPosition;
    if (inUse == 1) {
        p = 0;
    } else {
        p = ((p % inUse) + inUse) % inUse;
        if (ScanOptions.bMultiPortMultiTasking.load()) {
            const int start = p;
            do {
                p = (p + 1) % inUse;
            } while (p != start && !SteppedByMainTimer(GetScanPort(p)));
        } else {
            ScanPort* current = GetScanPort(p);
            if (current == nullptr || current->localPort.readPending == 0) p = (p + 1) % inUse;
        }
    }
    g_mainTimerPosition = p;
    ScanPort* port = GetScanPort(p);
    return SteppedByMainTimer(port) ? RunScanCycle(port) : 0;
}

void ResetMainTimerScheduling() {
    g_mainTimerPosition = 0;
    g_mainTimerBusy = false;
}

void ConnectScanEngineToPortTable() {
    PortScanHandlers handlers;
    handlers.startThread = &StartPortScanThread;
    handlers.stopThread = &StopPortScanThread;
    handlers.stopEveryThread = &ClearAllPortThreadRunFlags;
    handlers.releaseLine = [](ScanPort* port) {
        UnbindPortProtocol(port);
        ClosePortDevice(&port->localPort.device);
    };
    SetPortScanHandlers(handlers);
}
