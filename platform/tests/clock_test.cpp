/*
 * Checks the tick count, the local time and the wall second, on the real clock and on a
 * ScopedFakeClock whose time the tests set and move themselves.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, RealTickMovesForward) {
    uint32_t a = plat::TickCount();
    plat::SleepMs(5);
    uint32_t b = plat::TickCount();
    // Unsigned subtraction stays right across a wrap of the counter; 4 rather than 5 leaves room
    // for tick rounding.
    EXPECT_GE(static_cast<uint32_t>(b - a), 4u);
}

TEST(Clock, FakeClockWrapsTickAndRollsTheDate) {
    plat::ScopedFakeClock clock;
    clock->SetTick(0xFFFFFFF0u);
    plat::LocalTime t;
    t.year = 2023; t.month = 12; t.day = 31; t.hour = 23; t.minute = 59; t.second = 59; t.millisecond = 990;
    clock->SetLocalTime(t);
    plat::SleepMs(0x20);
    // A sleep moves the fake tick and date together: 0xFFFFFFF0 + 0x20 wraps to 0x10, and 990 + 32
    // ms gives 1022, so 22 ms into the new year.
    EXPECT_EQ(plat::TickCount(), 0x10u);
    plat::LocalTime n = plat::GetLocalTime();
    EXPECT_EQ(n.year, 2024);
    EXPECT_EQ(n.month, 1);
    EXPECT_EQ(n.day, 1);
    EXPECT_EQ(n.second, 0);
    EXPECT_EQ(n.millisecond, 22);
    EXPECT_EQ(n.dayOfWeek, 1);  // 2024-01-01 was a Monday
}

TEST(Clock, WallSecondIsTheLocalTimesSecond) {
    // Read both on either side of the local time; a second boundary between the reads is retried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int before = plat::GetWallSecond();
        int local = plat::GetLocalTime().second;
        int after = plat::GetWallSecond();
        if (before == after) {
            EXPECT_EQ(local, before);
            return;
        }
    }
    FAIL() << "the second kept changing between reads";
}

TEST(Clock, FakeWallSecondFollowsItsLocalTime) {
    plat::ScopedFakeClock clock;
    plat::LocalTime t;
    t.year = 2024; t.month = 3; t.day = 1; t.hour = 5; t.minute = 6; t.second = 58; t.millisecond = 500;
    clock->SetLocalTime(t);
    EXPECT_EQ(plat::GetWallSecond(), 58);
    // 58.500 s plus 1.600 s is 60.100 s, so the second wraps to 0 in the next minute.
    clock->Advance(1600);
    EXPECT_EQ(plat::GetWallSecond(), 0);
}

TEST(Clock, LeapDayExists) {
    plat::ScopedFakeClock clock;
    plat::LocalTime t;
    t.year = 2024; t.month = 2; t.day = 28; t.hour = 23; t.minute = 59; t.second = 59; t.millisecond = 999;
    clock->SetLocalTime(t);
    // One millisecond crosses midnight; 2024 is a leap year, so the 29th follows rather than
    // March.
    clock->Advance(1);
    EXPECT_EQ(plat::GetLocalTime().month, 2);
    EXPECT_EQ(plat::GetLocalTime().day, 29);
}

}  // namespace
