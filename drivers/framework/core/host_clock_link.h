#pragma once
// A plug-in carries its own copy of the process clock (platform/clock.h), so a clock a host
// program installs is not seen by the plug-in's timers by itself. A host that wants its plug-ins
// to follow its clock (the driver test kit does, to run time-outs on a fake clock) exports these
// three functions from its executable; the framework finds them when a port binds and takes the
// plug-in's tick, local time and sleeps from them. The scanner program does not export them, so
// its plug-ins keep the system clock.
#include <cstdint>

#include "platform/clock.h"

extern "C" {
typedef uint32_t (*PFN_VlHostClockTick)(void);
typedef void (*PFN_VlHostClockNow)(plat::LocalTime* out);
typedef void (*PFN_VlHostClockSleep)(uint32_t ms);
}

#define VL_HOST_CLOCK_TICK_SYMBOL "VlHostClockTick"
#define VL_HOST_CLOCK_NOW_SYMBOL "VlHostClockNow"
#define VL_HOST_CLOCK_SLEEP_SYMBOL "VlHostClockSleep"

namespace drv {

// Looks the three functions up once per loaded library; installs them when all are present.
void LinkHostClock();

}  // namespace drv
