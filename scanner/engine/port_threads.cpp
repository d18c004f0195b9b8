#include "scanner/engine/port_threads.h"

#include <sys/prctl.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "scanner/devices/device_layer.h"
#include "scanner/engine/port_table.h"
#include "scanner/engine/protocol_dispatch.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/engine/scan_memory_layout.h"
#include "scanner/engine/scan_options.h"
#include "scanner/engine/scan_port.h"
#include "scanner/engine/watchdog_table.h"

namespace {

struct PortThreadSlot {
    std::thread thread;                // not joinable: the port has no thread
    std::atomic<uint8_t> exited{0};
    std::atomic<uint8_t> run{0};
};

PortThreadSlot g_slots[kPortCount];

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

void PortScanThread(int n) {
    PortThreadSlot& slot = g_slots[n];
    ScanPort* port = GetScanPort(n);
    if (port != nullptr) {
        prctl(PR_SET_TIMERSLACK, kScanThreadTimerSlackNs, 0, 0, 0);
        int cycle = port->threadCycleMs;
        if (cycle < kMinThreadCycleMs) cycle = kMinThreadCycleMs;
        while (slot.run.load(std::memory_order_acquire)) {
            MarkPortAlive(n);
            SleepToNextCycle(static_cast<uint32_t>(cycle));
            RunScanCycle(port);
        }
        UnbindPortProtocol(port);
        ClosePortDevice(&port->localPort.device);
        port->deviceOpen = 0;
    }
    slot.exited.store(1, std::memory_order_release);
}

// A NetClient port's SYSTEM words belong to the memory its peer mirrors; the host leaves them.
uint16_t* SystemWordsOf(ScanPort* port) {
    if (port == nullptr || port->systemMemory == nullptr) return nullptr;
    if (port->localPort.device.deviceType == DEVICE_TYPE_NET_CLIENT) return nullptr;
    return port->systemMemory;
}

bool SteppedByMainTimer(ScanPort* port) { return port != nullptr && port->active.load() && port->ownThread == 0; }

}  // namespace

void StartPortScanThread(int n) {
    ScanPort* port = GetScanPort(n);
    if (port == nullptr || !port->active.load() || port->ownThread == 0) return;
    PortThreadSlot& slot = g_slots[n];
    if (slot.thread.joinable()) return;  // already running; a restart stops it first
    slot.run.store(1, std::memory_order_release);
    slot.exited.store(0, std::memory_order_release);
    try {
        slot.thread = std::thread(PortScanThread, n);
    } catch (const std::system_error&) {
        // No thread: the port is stepped by nobody and its watchdog entry never turns alive.
        slot.run.store(0);
    }
}

void StopPortScanThread(int n) {
    if (n < 0 || n >= kPortCount) return;
    PortThreadSlot& slot = g_slots[n];
    if (!slot.thread.joinable()) return;
    slot.run.store(0, std::memory_order_release);
    // The thread ends at most one cycle and one scan step after its flag is cleared; one that is
    // held longer (a write that hangs in a driver) is still waited for, since the port's record,
    // memory and queue are freed right after this returns.
    slot.thread.join();
    slot.thread = std::thread();
}

void ClearAllPortThreadRunFlags() {
    for (PortThreadSlot& slot : g_slots) slot.run.store(0, std::memory_order_release);
}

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

void SetPortSystemWord(ScanPort* port, uint16_t word, uint16_t value) {
    uint16_t* words = SystemWordsOf(port);
    if (words == nullptr || word >= kSystemWordCount) return;
    std::atomic_ref<uint16_t>(words[word]).store(value, std::memory_order_relaxed);
}

void SetPortStatusBit(ScanPort* port, uint16_t bit, uint8_t on) {
    uint16_t* words = SystemWordsOf(port);
    if (words == nullptr || bit / 16 >= kSystemWordCount) return;
    // Status words are shared by the scan step, the write queue and the duplex link: an atomic
    // read-modify-write keeps one writer from undoing another's bit.
    std::atomic_ref<uint16_t> w(words[bit / 16]);
    const uint16_t mask = static_cast<uint16_t>(1u << (bit % 16));
    if (on) {
        w.fetch_or(mask, std::memory_order_relaxed);
    } else {
        w.fetch_and(static_cast<uint16_t>(~mask), std::memory_order_relaxed);
    }
}

void SetPortStatusBitByIndex(int port, uint16_t bit, uint8_t on) {
    if (port < 0 || port >= PortsInUse()) return;
    SetPortStatusBit(GetScanPort(port), bit, on);
}

void SetPortSystemDword(ScanPort* port, uint16_t word, uint32_t value) {
    SetPortSystemWord(port, word, static_cast<uint16_t>(value & 0xFFFFu));
    SetPortSystemWord(port, static_cast<uint16_t>(word + 1), static_cast<uint16_t>(value >> 16));
}
