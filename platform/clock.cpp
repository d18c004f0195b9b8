/*
 * Routes the process-wide time calls through one atomic pointer, which starts at the system clock
 * and can be swapped for another source while the program runs. The fake clock keeps a tick and a
 * wall time in milliseconds behind one mutex, and a sleep on it moves both. Its wall time is one
 * linear count, so calendar dates are turned into days since 1970 and back by the integer helpers
 * here. No time zone enters that arithmetic.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace plat {

namespace {

class RealClock final : public ClockSource {
public:
    uint32_t Tick() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
        // The cast keeps the low 32 bits, so the tick wraps to 0; an unsigned difference of two
        // ticks stays right across one wrap.
        return static_cast<uint32_t>(ms);
    }
    LocalTime Now() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        localtime_r(&ts.tv_sec, &tm);
        LocalTime t;
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        // A leap second can arrive as 60, while LocalTime promises 0..59.
        t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
        t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
        t.dayOfWeek = tm.tm_wday;
        return t;
    }
    void Sleep(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    int WallSecond() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // The remainder is negative before 1970: -1 gives -1, then 59.
        return static_cast<int>(((ts.tv_sec % 60) + 60) % 60);
    }
};

RealClock g_real;
std::atomic<ClockSource*> g_source{&g_real};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
    // January and February count as the end of the year before, which puts a leap day last in its
    // year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March: April gives (153 + 2) / 5 = 31. For 2024-01-01, doy is 306, doe 8706,
    // and the result 19723.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days, so the last day of an era, 146096, gives 399 and not
    // 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Ignores dayOfWeek and checks no range: an hour of 24 carries into the next day.
int64_t ToMillis(const LocalTime& t) {
    int64_t days = DaysFromCivil(t.year, t.month, t.day);
    return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 + t.millisecond;
}

LocalTime FromMillis(int64_t ms) {
    // Rounds down, so -1 gives day -1 and a rest of 86399999, which is 23:59:59.999.
    int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    int64_t rest = ms - days * 86400000;
    LocalTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millisecond = static_cast<int>(rest % 1000);
    t.dayOfWeek = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    return t;
}

}  // namespace

uint32_t TickCount() { return g_source.load(std::memory_order_acquire)->Tick(); }
LocalTime GetLocalTime() { return g_source.load(std::memory_order_acquire)->Now(); }
int GetWallSecond() { return g_source.load(std::memory_order_acquire)->WallSecond(); }
void SleepMs(uint32_t ms) { g_source.load(std::memory_order_acquire)->Sleep(ms); }

void SetClockSource(ClockSource* source) {
    // Release pairs with the acquire loads, so a thread that sees the new pointer also sees the
    // object built before it.
    g_source.store(source ? source : &g_real, std::memory_order_release);
}

ClockSource& SystemClock() { return g_real; }

struct FakeClock::State {
    std::mutex mutex;
    uint32_t tick = 1000;
    int64_t wallMs = 0;
};

FakeClock::FakeClock() : state_(new State) {
    LocalTime t;
    t.year = 2024;
    t.month = 1;
    t.day = 1;
    state_->wallMs = ToMillis(t);
}

FakeClock::~FakeClock() { delete state_; }

uint32_t FakeClock::Tick() {
    std::lock_guard lock(state_->mutex);
    return state_->tick;
}

LocalTime FakeClock::Now() {
    std::lock_guard lock(state_->mutex);
    return FromMillis(state_->wallMs);
}

void FakeClock::Sleep(uint32_t ms) {
    // Advance takes and releases the mutex itself; holding it here would deadlock.
    Advance(ms);
    if (realSleep_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms ? 1 : 0));
    } else {
        std::this_thread::yield();
    }
}

void FakeClock::SetTick(uint32_t tick) {
    std::lock_guard lock(state_->mutex);
    state_->tick = tick;
}

void FakeClock::Advance(uint32_t ms) {
    std::lock_guard lock(state_->mutex);
    // The tick wraps at 2^32 while the 64-bit wall time runs on.
    state_->tick += ms;
    state_->wallMs += ms;
}

void FakeClock::SetLocalTime(const LocalTime& t) {
    std::lock_guard lock(state_->mutex);
    state_->wallMs = ToMillis(t);
}

}  // namespace plat
