#pragma once
// The daily log: "<catalogue folder>\Tarvisk\YYYYMMDD.log", one line "%2d:%02d:%02d, <text>" per
// entry, UTF-8 (Korean lines included).
#include <string>

// Appends one line to today's log; a folder or file that cannot be made loses the line silently.
void AppendDailyLog(const std::string& text);
// The panel path of today's log file.
std::string DailyLogPath();
// At a change of date: one line per port in use with the day's Total counts, then the port's
// statistics sets are cleared. The first call after start only remembers the date.
void CheckDayChange();
// Forgets the remembered date (start-up state; tests).
void ResetDayChangeState();
