#pragma once
// Calendar arithmetic on BACnet dates and times: leap years, month lengths, days since
// 1 January 1900 (a Monday, weekday 1), adding minutes, comparisons and the wildcard values.
//
//   bacnet::BacnetDateTime t;
//   bacnet::SetDateTime(&t, 2016, 6, 27, 23, 30, 0, 0);
//   bacnet::AddMinutes(&t, 45);   // 2016-06-28 00:15, weekday 2
#include <cstdint>

#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_values.h"

namespace bacnet {

bool IsLeapYear(uint16_t year);
uint8_t DaysInMonth(uint16_t year, uint8_t month);  // 0 outside 1 to 12
// 0 for a year before 1900 or an invalid month or day.
uint32_t DayOfEpoch(uint16_t year, uint8_t month, uint8_t day);
uint8_t DayOfWeek(uint16_t year, uint8_t month, uint8_t day);  // 1 Monday .. 7 Sunday
void SetDate(BacnetDate* d, uint16_t year, uint8_t month, uint8_t day);
void SetDateTime(BacnetDateTime* dt, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                 uint8_t second, uint8_t hundredths);
void DateFromDayOfEpoch(uint32_t days, BacnetDate* d);
void AddMinutes(BacnetDateTime* dt, int32_t minutes);
uint32_t SecondsOfDay(uint8_t hour, uint8_t minute, uint8_t second);
void TimeOfSeconds(uint32_t seconds, uint8_t* hour, uint8_t* minute, uint8_t* second);
int CompareDate(const BacnetDate& a, const BacnetDate& b);  // <0, 0, >0
int CompareTime(const BacnetTime& a, const BacnetTime& b);
int CompareDateTime(const BacnetDateTime& a, const BacnetDateTime& b);
inline void CopyDate(BacnetDate* d, const BacnetDate& s) { *d = s; }
inline void CopyTime(BacnetTime* d, const BacnetTime& s) { *d = s; }
inline void CopyDateTime(BacnetDateTime* d, const BacnetDateTime& s) { *d = s; }
void SetDateWildcard(BacnetDate* d);  // 2155, 255, 255, 255
void SetTimeWildcard(BacnetTime* t);  // 255 in all four
void SetDateTimeWildcard(BacnetDateTime* dt);
bool IsDateTimeWildcard(const BacnetDateTime& dt);

}  // namespace bacnet
