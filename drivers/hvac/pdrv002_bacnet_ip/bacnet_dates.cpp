#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_dates.h"

namespace bacnet {

bool IsLeapYear(uint16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint8_t DaysInMonth(uint16_t year, uint8_t month) {
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

uint32_t DayOfEpoch(uint16_t year, uint8_t month, uint8_t day) {
    if (year < 1900 || day < 1 || day > DaysInMonth(year, month)) return 0;
    uint32_t days = 0;
    for (uint16_t y = 1900; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
    for (uint8_t m = 1; m < month; ++m) days += DaysInMonth(year, m);
    return days + day - 1;
}

uint8_t DayOfWeek(uint16_t year, uint8_t month, uint8_t day) {
    return static_cast<uint8_t>(DayOfEpoch(year, month, day) % 7 + 1);
}

void SetDate(BacnetDate* d, uint16_t year, uint8_t month, uint8_t day) {
    *d = BacnetDate{year, month, day, DayOfWeek(year, month, day)};
}

void SetDateTime(BacnetDateTime* dt, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                 uint8_t second, uint8_t hundredths) {
    SetDate(&dt->date, year, month, day);
    dt->time = BacnetTime{hour, minute, second, hundredths};
}

void DateFromDayOfEpoch(uint32_t days, BacnetDate* d) {
    uint16_t year = 1900;
    for (;;) {
        const uint32_t inYear = IsLeapYear(year) ? 366 : 365;
        if (days < inYear) break;
        days -= inYear;
        ++year;
    }
    uint8_t month = 1;
    while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
    SetDate(d, year, month, static_cast<uint8_t>(days + 1));
}

void AddMinutes(BacnetDateTime* dt, int32_t minutes) {
    constexpr int64_t kDay = 24 * 60;
    int64_t ofDay = int64_t{dt->time.hour} * 60 + dt->time.minute + minutes;
    int64_t carried = ofDay / kDay;
    ofDay %= kDay;
    if (ofDay < 0) {
        ofDay += kDay;
        --carried;
    }
    int64_t day = int64_t{DayOfEpoch(dt->date.year, dt->date.month, dt->date.day)} + carried;
    DateFromDayOfEpoch(day < 0 ? 0 : static_cast<uint32_t>(day), &dt->date);
    dt->time.hour = static_cast<uint8_t>(ofDay / 60);
    dt->time.minute = static_cast<uint8_t>(ofDay % 60);
}

uint32_t SecondsOfDay(uint8_t hour, uint8_t minute, uint8_t second) {
    return uint32_t{hour} * 3600 + uint32_t{minute} * 60 + second;
}

void TimeOfSeconds(uint32_t seconds, uint8_t* hour, uint8_t* minute, uint8_t* second) {
    if (hour) *hour = static_cast<uint8_t>(seconds / 3600);
    if (minute) *minute = static_cast<uint8_t>(seconds / 60 % 60);
    if (second) *second = static_cast<uint8_t>(seconds % 60);
}

namespace {
int Compare(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
}  // namespace

int CompareDate(const BacnetDate& a, const BacnetDate& b) {
    if (int c = Compare(a.year, b.year)) return c;
    if (int c = Compare(a.month, b.month)) return c;
    return Compare(a.day, b.day);
}

int CompareTime(const BacnetTime& a, const BacnetTime& b) {
    if (int c = Compare(a.hour, b.hour)) return c;
    if (int c = Compare(a.minute, b.minute)) return c;
    if (int c = Compare(a.second, b.second)) return c;
    return Compare(a.hundredths, b.hundredths);
}

int CompareDateTime(const BacnetDateTime& a, const BacnetDateTime& b) {
    if (int c = CompareDate(a.date, b.date)) return c;
    return CompareTime(a.time, b.time);
}

void SetDateWildcard(BacnetDate* d) { *d = BacnetDate{2155, 255, 255, 255}; }
void SetTimeWildcard(BacnetTime* t) { *t = BacnetTime{255, 255, 255, 255}; }
void SetDateTimeWildcard(BacnetDateTime* dt) {
    SetDateWildcard(&dt->date);
    SetTimeWildcard(&dt->time);
}
bool IsDateTimeWildcard(const BacnetDateTime& dt) {
    return dt.date.year == 2155 && dt.date.month == 255 && dt.date.day == 255 && dt.date.weekday == 255 &&
           dt.time.hour == 255 && dt.time.minute == 255 && dt.time.second == 255 && dt.time.hundredths == 255;
}

}  // namespace bacnet
