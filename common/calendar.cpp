/*
 * Reads the local clock into the two time records and turns calendar dates into running day, hour
 * and minute numbers. The number functions all rest on DayNumber64, scale its 64-bit result and
 * cut it to 32 bits as the last step. Only the month is bounded; day, hour and minute values
 * simply count on past their usual ranges.
 */
#include "common/calendar.h"

#include "platform/clock.h"

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int64_t y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

// Day numbers wrap in 32 bits like the panel's, but are computed wide so that no year overflows.
int64_t DayNumber64(int64_t y, int month, int day) {
    // Whole years before y, with their leap days. For 2024-03-01 this gives 738885; January and
    // the leap February add 60 and the day adds 1, so the result is 738946.
    int64_t n = (y - 1) * 365 + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400;
    // The month table has twelve entries: a month outside 1..12 adds none or all of them rather
    // than reading past it.
    int monthsBefore = month - 1;
    if (monthsBefore < 0) monthsBefore = 0;
    if (monthsBefore > 12) monthsBefore = 12;
    for (int m = 0; m < monthsBefore; ++m) n += kMonthDays[m] + (m == 1 && IsLeapYear(y) ? 1 : 0);
    return n + day;
}

// Keeps the low 32 bits as a two's complement value: 2147483648 becomes -2147483648.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

SYSTEMTIME GetLocalSystemTime() {
    // One clock reading fills every field, so they all belong to the same instant.
    const plat::LocalTime now = plat::GetLocalTime();
    SYSTEMTIME t;
    t.year = static_cast<uint16_t>(now.year);
    t.month = static_cast<uint16_t>(now.month);
    t.dayOfWeek = static_cast<uint16_t>(now.dayOfWeek);
    t.day = static_cast<uint16_t>(now.day);
    t.hour = static_cast<uint16_t>(now.hour);
    t.minute = static_cast<uint16_t>(now.minute);
    t.second = static_cast<uint16_t>(now.second);
    t.milliseconds = static_cast<uint16_t>(now.millisecond);
    return t;
}

void GetTimeRecord(TimeRecord& out) {
    const plat::LocalTime now = plat::GetLocalTime();
    out.minute = static_cast<uint8_t>(now.minute);
    out.hour = static_cast<uint8_t>(now.hour);
    out.second = static_cast<uint8_t>(now.second);
    out.hundredths = static_cast<uint8_t>(now.millisecond / 10);
}

int32_t DayNumber(int year, int month, int day) { return Low32(DayNumber64(year, month, day)); }

int32_t DayNumberOfDate(const DateRecord& date) { return DayNumber(date.year, date.month, date.day); }

int32_t HourNumber(int year, int month, int day, int hour) {
    return Low32(DayNumber64(year, month, day) * 24 + hour);
}

int32_t HourNumberOfDateTime(const DateRecord& date, const TimeRecord& time) {
    return HourNumber(date.year, date.month, date.day, time.hour);
}

int32_t MinuteNumber(int year, int month, int day, int hour, int minute) {
    // Scaled in 64 bits because the minute count outgrows int32_t during the year 4084, and signed
    // overflow would be undefined.
    return Low32((DayNumber64(year, month, day) * 24 + hour) * 60 + minute);
}

int32_t MinuteNumberOfDateTime(const DateRecord& date, const TimeRecord& time) {
    return MinuteNumber(date.year, date.month, date.day, time.hour, time.minute);
}

int32_t MinuteNumberOfSystemTime(const SYSTEMTIME& time) {
    return MinuteNumber(time.year, time.month, time.day, time.hour, time.minute);
}
