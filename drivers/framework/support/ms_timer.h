#pragma once
// The drivers' millisecond stopwatch (poll periods, pauses and time-outs finer than the host's
// seconds timer) under the names the drivers use: MsTimerInit, MsTimerStart, MsTimerReset and
// MsTimerElapsed over the process tick (TickStopwatch, common/timers.h).
//
// The panel's stopwatch added the difference of the local clock's second and millisecond fields
// at each check. Counted on the tick instead, it keeps what the drivers rely on (every check
// advances the count, expiry is not latched but stays until a start, a check with another limit
// reuses the count, a limit of 0 is reached at once, a negative start value reads as a very large
// count and so is already expired) and drops two faults of that arithmetic: whole minutes between
// two checks were lost, and a clock set back (by the operator, or by a driver that sets the
// panel's clock) made the count negative, so a time-out ended at once.
#include <cstdint>

#include "common/timers.h"

using MsTimer = TickStopwatch;

// Construction: the stopwatch starts at 0 now.
inline MsTimer& MsTimerInit(MsTimer& timer) {
    timer.Reset();
    return timer;
}
// Starts counting now from startMs (a negative value reads as a very large count).
inline void MsTimerStart(MsTimer& timer, int32_t startMs) { timer.Start(static_cast<uint32_t>(startMs)); }
inline void MsTimerReset(MsTimer& timer) { timer.Reset(); }
// 1 when the count, advanced by the milliseconds since the last start or check, has reached the
// limit; else 0.
inline int MsTimerElapsed(MsTimer& timer, uint32_t limitMs) { return timer.IsExpired(limitMs) ? 1 : 0; }
