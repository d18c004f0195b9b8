#include "scanner/app/watchdog_table.h"

#include <atomic>

#include "platform/watchdog.h"

namespace {

constexpr int kWatchedPorts = 256;

// Plain bytes in the panel; atomics here because the alive mark is written by a port thread and
// cleared by the user-interface thread.
struct WatchdogLiveness {
    std::atomic<uint8_t> active{0};
    std::atomic<uint8_t> ownThread{0};
    std::atomic<uint8_t> alive{0};
};

WatchdogLiveness g_table[kWatchedPorts];
std::atomic<bool> g_watchdogStarted{false};

}  // namespace

void SetWatchdogEntry(int port, uint8_t active, uint8_t ownThread) {
    if (port < 0 || port >= kWatchedPorts) return;
    g_table[port].active.store(active, std::memory_order_relaxed);
    g_table[port].ownThread.store(ownThread, std::memory_order_relaxed);
}

void MarkPortAlive(int port) {
    if (port < 0 || port >= kWatchedPorts) return;
    g_table[port].alive.store(1, std::memory_order_relaxed);
}

bool CheckWatchdogLiveness() {
    for (WatchdogLiveness& e : g_table) {
        const bool watched = e.active.load(std::memory_order_relaxed) && e.ownThread.load(std::memory_order_relaxed);
        if (watched && !e.alive.load(std::memory_order_relaxed)) return false;
        e.alive.store(0, std::memory_order_relaxed);
    }
    WatchDogInfoTimerReset(1);
    return true;
}

void ResetWatchdogTable() {
    for (WatchdogLiveness& e : g_table) {
        e.active = 0;
        e.ownThread = 0;
        e.alive = 0;
    }
}

void WatchDogInfoInit() { g_watchdogStarted = true; }

void WatchDogInfoTimerReset(int kick) {
    if (kick && g_watchdogStarted) plat::WatchdogKick();
}

void WatchDogInfoUnInit() { g_watchdogStarted = false; }
