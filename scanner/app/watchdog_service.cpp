#include "scanner/app/watchdog_service.h"

#include <atomic>

#include "platform/watchdog.h"

namespace {
std::atomic<bool> g_started{false};
}  // namespace

void WatchDogInfoInit() { g_started = true; }

void WatchDogInfoTimerReset(int kick) {
    if (kick && g_started) plat::WatchdogKick();
}

void WatchDogInfoUnInit() { g_started = false; }
