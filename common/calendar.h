#pragma once
// Date and time records shared by the tokenizer, the ini files and several file formats, and the
// running day, hour and minute numbers of the proleptic Gregorian calendar (0001-01-01 is day 1).
#include <cstdint>

struct DateRecord {
    uint16_t year = 0;
    uint8_t day = 0;
    uint8_t month = 0;
};
static_assert(sizeof(DateRecord) == 4);

struct TimeRecord {
    uint8_t minute = 0;
    uint8_t hour = 0;
    uint8_t hundredths = 0;
    uint8_t second = 0;
};
static_assert(sizeof(TimeRecord) == 4);

// The panel's broken-down system time: eight 16-bit fields.
struct SYSTEMTIME {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// The local time as the panel's SYSTEMTIME record.
SYSTEMTIME GetLocalSystemTime();

// Minute, hour and second of the local time; hundredths = milliseconds / 10.
void GetTimeRecord(TimeRecord& out);

// Month 1..12; day is not checked against the month's length (0 or 32 count on from its start).
int32_t DayNumber(int year, int month, int day);
int32_t DayNumberOfDate(const DateRecord& date);
int32_t HourNumber(int year, int month, int day, int hour);
int32_t HourNumberOfDateTime(const DateRecord& date, const TimeRecord& time);
int32_t MinuteNumber(int year, int month, int day, int hour, int minute);
int32_t MinuteNumberOfDateTime(const DateRecord& date, const TimeRecord& time);
int32_t MinuteNumberOfSystemTime(const SYSTEMTIME& time);
