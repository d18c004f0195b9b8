#pragma once
// One clock for the whole process: the 32-bit millisecond tick the scan engine and the drivers
// measure time-outs with, the local wall-clock time the log and the calendar helpers read, and
// sleeps. Tests replace the source with a FakeClock so second boundaries, minute wraps and the
// 49.7-day tick wrap run instantly.
#include <cstdint>

namespace plat {

struct LocalTime {
    int year = 1970;      // four digits
    int month = 1;        // 1..12
    int day = 1;          // 1..31
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int millisecond = 0;  // 0..999
    int dayOfWeek = 4;    // 0 = Sunday .. 6 = Saturday
};

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual uint32_t Tick() = 0;            // milliseconds, wraps after 2^32
    virtual LocalTime Now() = 0;            // local time
    virtual void Sleep(uint32_t ms) = 0;
    // The seconds field (0..59) of the local time. Time zones differ from UTC by whole minutes,
    // so the system clock answers it without the time-zone conversion that Now() needs (which
    // takes a process-wide lock in the C library); second timers poll it on every scan step.
    virtual int WallSecond() { return Now().second; }
};

// Milliseconds since an arbitrary start; wraps like the panel's tick count.
uint32_t TickCount();
LocalTime GetLocalTime();
int GetWallSecond();
void SleepMs(uint32_t ms);

// Replaces the process clock (nullptr restores the system clock). The caller keeps ownership.
void SetClockSource(ClockSource* source);
ClockSource& SystemClock();

// A clock that only moves when told to. Sleep advances the tick and the time by the sleep, so
// code that waits in a loop still ends; set realSleep to also yield the thread.
class FakeClock : public ClockSource {
public:
    FakeClock();
    uint32_t Tick() override;
    LocalTime Now() override;
    void Sleep(uint32_t ms) override;

    void SetTick(uint32_t tick);
    void Advance(uint32_t ms);                  // moves tick and local time together
    void SetLocalTime(const LocalTime& t);      // wall clock only; the tick keeps running
    void SetRealSleep(bool on) { realSleep_ = on; }

private:
    struct State;
    State* state_;
    bool realSleep_ = false;
public:
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
};

// Installs a FakeClock for the life of a scope (tests).
class ScopedFakeClock {
public:
    ScopedFakeClock() { SetClockSource(&clock_); }
    ~ScopedFakeClock() { SetClockSource(nullptr); }
    FakeClock* operator->() { return &clock_; }
    FakeClock& get() { return clock_; }
private:
    FakeClock clock_;
};

}  // namespace plat
