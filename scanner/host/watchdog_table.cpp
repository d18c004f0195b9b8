#include "scanner/host/watchdog_table.h"

#include <atomic>

#include "scanner/host/scan_port.h"

namespace {

struct WatchdogEntry {
    std::atomic<uint8_t> active{0};
    std::atomic<uint8_t> ownThread{0};
    std::atomic<uint8_t> alive{0};  // set by the port thread, cleared by the check
};

WatchdogEntry g_table[kPortCount];

}  // namespace

void SetWatchdogEntry(int port, uint8_t active, uint8_t ownThread) {
    if (port < 0 || port >= kPortCount) return;
    g_table[port].active.store(active);
    g_table[port].ownThread.store(ownThread);
}

void MarkPortAlive(int port) {
    if (port < 0 || port >= kPortCount) return;
    // Every port thread marks itself on every step, and the entries of many ports share a cache
    // line: writing only when the check has cleared the mark keeps the threads from taking that
    // line from each other on each step.
    std::atomic<uint8_t>& alive = g_table[port].alive;
    if (alive.load(std::memory_order_relaxed) == 0) alive.store(1, std::memory_order_relaxed);
}

int CheckWatchdogLiveness() {
    for (WatchdogEntry& e : g_table) {
        if (e.active.load() && e.ownThread.load() && !e.alive.load()) return 0;
        e.alive.store(0, std::memory_order_relaxed);
    }
    return 1;
}
