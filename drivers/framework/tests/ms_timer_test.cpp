// The drivers' millisecond stopwatch on the process clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/support/ms_timer.h"
#include "platform/clock.h"

namespace {

plat::LocalTime At(int minute, int second, int ms) {
    plat::LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 7;
    t.hour = 12;
    t.minute = minute;
    t.second = second;
    t.millisecond = ms;
    return t;
}

// One step: move the clock (advance both tick and wall clock, or set the wall clock back
// alone), then check against a limit.
struct Step {
    uint32_t advanceMs;
    int setBackMs;  // the wall clock only; the tick runs on
    uint32_t limit;
    int expected;
    bool resetFirst = false;
};

struct Case {
    std::string name;
    plat::LocalTime startAt;
    int32_t startValue;
    std::vector<Step> steps;
};

TEST(MsTimer, CountsOnTheTickAcrossSecondsMinutesAndClockChanges) {
    const Case cases[] = {
        {"two checks 250 ms apart", At(0, 10, 100), 0, {{250, 0, 251, 0}, {0, 0, 250, 1}}},
        {"across the minute", At(0, 59, 900), 0, {{200, 0, 200, 1}, {0, 0, 201, 0}}},
        {"a minute between two checks is counted", At(0, 10, 0), 0, {{61000, 0, 61000, 1}}},
        {"a limit of 0 is reached at the first check", At(0, 0, 0), 0, {{0, 0, 0, 1}}},
        {"a negative start is already expired", At(0, 0, 0), -5, {{0, 0, 60000, 1}}},
        {"expiry stays until a reset", At(0, 0, 0), 0,
         {{100, 0, 100, 1}, {0, 0, 100, 1}, {0, 0, 100, 0, true}, {100, 0, 100, 1}}},
        {"a clock set back does not end the wait", At(0, 10, 500), 0, {{0, 300, 1000, 0}, {400, 0, 400, 1}}},
        {"another limit reuses the count", At(0, 0, 0), 1000, {{500, 0, 2000, 0}, {0, 0, 1500, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ScopedFakeClock clock;
        clock->SetLocalTime(c.startAt);
        MsTimer timer;
        MsTimerInit(timer);
        MsTimerStart(timer, c.startValue);
        for (const Step& s : c.steps) {
            if (s.resetFirst) MsTimerReset(timer);
            clock->Advance(s.advanceMs);
            if (s.setBackMs) {
                plat::LocalTime now = plat::GetLocalTime();
                now.millisecond -= s.setBackMs;
                clock->SetLocalTime(now);
            }
            EXPECT_EQ(MsTimerElapsed(timer, s.limit), s.expected);
        }
    }
}

}  // namespace
