#pragma once
// The two polled time-out measures of host and drivers. Both read the process clock
// (platform/clock.h), so tests move them with a fake clock.
#include <cstdint>

// Counts changes of the local clock's seconds field while it is polled: a limit of n expires
// between n - 1 and n seconds after the start when polled at least once a second. A gap of a
// minute or more between two polls counts modulo 60.
struct SecondTimer {
public:
    SecondTimer();
    void Start(int32_t startValue);   // remembers the current second; elapsed := startValue
    void Reset();                     // Start(0)
    int IsExpired(int32_t limitSeconds);  // 1 when elapsed >= limit, else 0

private:
    int8_t lastSecond_ = 0;
    int32_t elapsed_ = 0;
};

// Counts milliseconds of the 32-bit tick while it is polled; an interval in which the tick
// wrapped adds nothing.
struct TickStopwatch {
public:
    TickStopwatch();
    void Start(uint32_t startValue);  // remembers the tick; accumulated := startValue
    void Reset();                     // Start(0)
    bool IsExpired(uint32_t limitMs);

private:
    uint32_t accumulated_ = 0;
    uint32_t lastTick_ = 0;
};
