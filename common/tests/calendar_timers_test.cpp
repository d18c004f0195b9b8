/*
 * Checks the two elapsed-time counters and the calendar numbering. The timers run on a fake clock,
 * so time moves only where a test moves it. Both counters add up the differences between
 * successive clock readings, and IsExpired takes such a reading itself, so the number and place of
 * these calls matter. The calendar part turns dates into running day, hour and minute numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "common/calendar.h"
#include "common/timers.h"
#include "platform/clock.h"

namespace {

// A time on a fixed day, 7 March 2024, whose day number the calendar tests use as well.
plat::LocalTime At(int hour, int minute, int second, int ms = 0) {
    plat::LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 7;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millisecond = ms;
    return t;
}

TEST(SecondTimer, CountsSecondChangesAcrossTheMinute) {
    // Installed before the timer is made, because the timer takes its first reading on
    // construction.
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(At(10, 0, 58));
    SecondTimer timer;
    EXPECT_EQ(timer.IsExpired(0), 1);  // a limit of 0 is expired at once
    EXPECT_EQ(timer.IsExpired(1), 0);
    clock->SetLocalTime(At(10, 1, 3));
    EXPECT_EQ(timer.IsExpired(5), 1);  // 58 -> 3 adds 5
    // The count is 5: a limit is reached when the count equals it, so 5 is expired and 6 is not.
    EXPECT_EQ(timer.IsExpired(6), 0);
    EXPECT_EQ(timer.IsExpired(6), 0);  // same second again adds nothing
}

TEST(SecondTimer, FirstSecondMayComeAtOnce) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(At(10, 0, 10, 999));
    SecondTimer timer;
    clock->Advance(1);  // the seconds field turns: one whole second counted after 1 ms
    EXPECT_EQ(timer.IsExpired(1), 1);
    clock->Advance(998);
    // The clock stands at 11.998 s, still in second 11, so the count stays 1 although 999 ms have
    // passed.
    EXPECT_EQ(timer.IsExpired(2), 0);
}

TEST(SecondTimer, GapOfAWholeMinuteCountsModuloSixty) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(At(10, 0, 20));
    SecondTimer timer;
    clock->Advance(60000);
    // 10:00:20 to 10:01:20 leaves the seconds field at 20, a difference of 0.
    EXPECT_EQ(timer.IsExpired(1), 0);
    clock->Advance(61000);
    // 61 seconds later the field is 21, so 1 is added instead of 61.
    EXPECT_EQ(timer.IsExpired(1), 1);
    EXPECT_EQ(timer.IsExpired(2), 0);
}

TEST(SecondTimer, StartValueAndResetAndSaturation) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(At(10, 0, 0));
    SecondTimer timer;
    timer.Start(9);
    // Start sets the count itself: 9 now, 10 after the next second change.
    EXPECT_EQ(timer.IsExpired(10), 0);
    clock->Advance(1000);
    EXPECT_EQ(timer.IsExpired(10), 1);
    timer.Reset();
    EXPECT_EQ(timer.IsExpired(1), 0);

    // A timer started at the top of its range stays expired instead of wrapping negative.
    timer.Start(INT32_MAX);
    clock->Advance(5000);
    EXPECT_EQ(timer.IsExpired(INT32_MAX), 1);
}

TEST(TickStopwatch, CountsMillisecondsAndSkipsTheWrapInterval) {
    plat::ScopedFakeClock clock;
    clock->SetTick(1000);
    TickStopwatch watch;
    clock->Advance(250);
    EXPECT_TRUE(watch.IsExpired(250));
    EXPECT_FALSE(watch.IsExpired(251));

    clock->SetTick(0xFFFFFF00u);
    // Takes 0xFFFFFF00 as the last reading, 0x100 ms before the tick wraps to 0.
    watch.Reset();
    clock->Advance(0x200);  // wraps to 0x100: this interval adds nothing
    // This call also makes 0x100 the last reading, from which the next 100 ms are counted.
    EXPECT_FALSE(watch.IsExpired(1));
    clock->Advance(100);  // and counting resumes after it
    EXPECT_TRUE(watch.IsExpired(100));
    EXPECT_FALSE(watch.IsExpired(101));
}

TEST(TickStopwatch, StartValueAndSaturation) {
    plat::ScopedFakeClock clock;
    TickStopwatch watch;
    watch.Start(0xFFFFFFF0u);
    EXPECT_FALSE(watch.IsExpired(0xFFFFFFFFu));
    // 0xFFFFFFF0 + 0x100 would wrap to 0xF0; the count stops at 0xFFFFFFFF instead.
    clock->Advance(0x100);
    EXPECT_TRUE(watch.IsExpired(0xFFFFFFFFu));  // saturates, does not wrap to a small count
}

TEST(Calendar, DayNumbers) {
    EXPECT_EQ(DayNumber(1, 1, 1), 1);
    // 2023 full years give 2023 * 365 + 490 leap days = 738885, and 31 + 29 + 7 more days make
    // 738952.
    EXPECT_EQ(DayNumber(2024, 3, 7), 738952);
    struct Leap {
        int year;
        bool leap;
    } years[] = {{2000, true}, {2024, true}, {1900, false}, {2100, false}, {2023, false}};
    // 1900 and 2100 divide by 100 but not by 400 and are common years; 2000 divides by 400 and is
    // a leap year.
    for (const auto& y : years) {
        EXPECT_EQ(DayNumber(y.year, 3, 1) - DayNumber(y.year, 2, 28), y.leap ? 2 : 1) << y.year;
        EXPECT_EQ(DayNumber(y.year + 1, 1, 1) - DayNumber(y.year, 1, 1), y.leap ? 366 : 365) << y.year;
    }
    // Day is not checked: day 0 and day 32 count on from the month's start.
    EXPECT_EQ(DayNumber(2024, 3, 0), DayNumber(2024, 2, 29));
    EXPECT_EQ(DayNumber(2024, 1, 32), DayNumber(2024, 2, 1));
    // A month outside 1..12 never reads past the month table.
    EXPECT_EQ(DayNumber(2023, 13, 1), DayNumber(2024, 1, 1));
    // Month 0 adds no days and so counts like January, while month 13 above adds the whole year.
    EXPECT_EQ(DayNumber(2023, 0, 1), DayNumber(2023, 1, 1));

    DateRecord d;
    d.year = 2024;
    d.month = 3;
    d.day = 7;
    EXPECT_EQ(DayNumberOfDate(d), 738952);
}

TEST(Calendar, HourAndMinuteNumbers) {
    EXPECT_EQ(HourNumber(2024, 3, 7, 13), 738952 * 24 + 13);
    // (738952 * 24 + 13) * 60 + 45.
    EXPECT_EQ(MinuteNumber(2024, 3, 7, 13, 45), 1064091705);
    // The value is 2147451839, about 22 days of minutes below the int32 limit, so the numbering
    // ends early in 4084.
    EXPECT_GT(MinuteNumber(4083, 12, 31, 23, 59), 0);  // still within int32

    DateRecord d;
    d.year = 2024;
    d.month = 3;
    d.day = 7;
    TimeRecord t;
    t.hour = 13;
    t.minute = 45;
    EXPECT_EQ(HourNumberOfDateTime(d, t), 738952 * 24 + 13);
    EXPECT_EQ(MinuteNumberOfDateTime(d, t), 1064091705);
    SYSTEMTIME st;
    st.year = 2024;
    st.month = 3;
    st.day = 7;
    st.hour = 13;
    st.minute = 45;
    EXPECT_EQ(MinuteNumberOfSystemTime(st), 1064091705);
}

TEST(Calendar, TimeRecordFromTheLocalClock) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime(At(13, 45, 7, 891));
    TimeRecord t;
    GetTimeRecord(t);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.hour, 13);
    // 891 ms are 89 whole hundredths.
    EXPECT_EQ(t.hundredths, 89);
    EXPECT_EQ(t.second, 7);
}

}  // namespace
