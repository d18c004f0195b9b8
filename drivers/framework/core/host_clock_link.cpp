#include "drivers/framework/core/host_clock_link.h"

#include <dlfcn.h>

#include <mutex>

namespace drv {
namespace {

class HostClock final : public plat::ClockSource {
public:
    HostClock(PFN_VlHostClockTick tick, PFN_VlHostClockNow now, PFN_VlHostClockSleep sleep)
        : tick_(tick), now_(now), sleep_(sleep) {}
    uint32_t Tick() override { return tick_(); }
    plat::LocalTime Now() override {
        plat::LocalTime t;
        now_(&t);
        return t;
    }
    void Sleep(uint32_t ms) override { sleep_(ms); }

private:
    PFN_VlHostClockTick tick_;
    PFN_VlHostClockNow now_;
    PFN_VlHostClockSleep sleep_;
};

}  // namespace

void LinkHostClock() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto tick = reinterpret_cast<PFN_VlHostClockTick>(dlsym(RTLD_DEFAULT, VL_HOST_CLOCK_TICK_SYMBOL));
        auto now = reinterpret_cast<PFN_VlHostClockNow>(dlsym(RTLD_DEFAULT, VL_HOST_CLOCK_NOW_SYMBOL));
        auto sleep = reinterpret_cast<PFN_VlHostClockSleep>(dlsym(RTLD_DEFAULT, VL_HOST_CLOCK_SLEEP_SYMBOL));
        if (!tick || !now || !sleep) return;
        // Linked into the host program itself (framework unit tests): the functions are our own
        // clock already, and forwarding to them would loop.
        Dl_info self{}, found{};
        if (dladdr(reinterpret_cast<void*>(&LinkHostClock), &self) &&
            dladdr(reinterpret_cast<void*>(tick), &found) && self.dli_fbase == found.dli_fbase) {
            return;
        }
        // Lives as long as the library: the clock source must outlast every timer that reads it.
        static HostClock clock(tick, now, sleep);
        plat::SetClockSource(&clock);
    });
}

}  // namespace drv
