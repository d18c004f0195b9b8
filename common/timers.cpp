#include "common/timers.h"

#include <cstdint>

#include "platform/clock.h"

namespace {

// Elapsed counts saturate instead of wrapping: a timer that has expired stays expired, even one
// started near the top of its range.
int32_t AddSeconds(int32_t elapsed, int32_t seconds) {
    const int64_t sum = static_cast<int64_t>(elapsed) + seconds;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

}  // namespace

SecondTimer::SecondTimer() { Reset(); }

void SecondTimer::Start(int32_t startValue) {
    lastSecond_ = static_cast<int8_t>(plat::GetWallSecond());
    elapsed_ = startValue;
}

void SecondTimer::Reset() { Start(0); }

int SecondTimer::IsExpired(int32_t limitSeconds) {
    const int8_t now = static_cast<int8_t>(plat::GetWallSecond());
    if (now != lastSecond_) {
        const int32_t moved = now > lastSecond_ ? now - lastSecond_ : now + 60 - lastSecond_;
        elapsed_ = AddSeconds(elapsed_, moved);
        lastSecond_ = now;
    }
    return elapsed_ >= limitSeconds ? 1 : 0;
}

TickStopwatch::TickStopwatch() { Reset(); }

void TickStopwatch::Start(uint32_t startValue) {
    lastTick_ = plat::TickCount();
    accumulated_ = startValue;
}

void TickStopwatch::Reset() { Start(0); }

bool TickStopwatch::IsExpired(uint32_t limitMs) {
    const uint32_t now = plat::TickCount();
    if (now >= lastTick_) {
        const uint32_t moved = now - lastTick_;
        accumulated_ = accumulated_ > UINT32_MAX - moved ? UINT32_MAX : accumulated_ + moved;
    }
    lastTick_ = now;
    return accumulated_ >= limitMs;
}
