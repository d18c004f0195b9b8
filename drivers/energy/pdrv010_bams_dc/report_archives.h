#pragma once
// The BAMS DC report archives under the driver's data folder: day, month and RMU report files,
// each a fixed table of 32-bit values guarded by their complement, and a ring of 50 event files.
//
//   day    <data>\Day\YYYY\MM\DD.dat          "Day Report Data"  97 entries  888 bytes
//   month  <data>\Month\YYYY\MM.dat           "Mon Report Data"  31 entries  294 bytes
//   RMU    <data>\RMU\YYYY\MM\RR\DD.dat       "RMU Report Data"  96 entries  879 bytes
//   entry i at 15 + 9i: valid flag (1 set, 0 empty), value and its bitwise NOT, low byte first
//   events <data>\Event\Event_00.ini (newest) .. Event_49.ini: "YYYY,MM,DD,hh,mm,ss,code,value,"
//
// A report file counts only with its kind's size and header; a save into any other file makes it
// anew. Folders are panel paths ("\NandFlash\Drovanique\Project\Data"); the files are reached
// without regard to letter case.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bams {

struct ReportEntry {
    uint8_t valid = 0;
    uint32_t value = 0;
    uint32_t complement = 0;
};
constexpr int kReportEntryRoom = 100;
constexpr int kEventFiles = 50;

// Writes the bytes to a file beside the target and then puts it in the target's place, so a
// reader never meets a half-written file. False (the target untouched) when it cannot.
bool ReplaceFile(const std::string& hostPath, const void* bytes, size_t size);

// What the device is sent for an entry: its value when it is set and its complement matches.
uint32_t SentValue(const ReportEntry& entry);

int DaysInMonth(int year, int month);

// Each answers true when the value was saved. Day slots: 100 (the whole day) is entry 0, 0..95
// entries 1..96. Month: the entry of the day. RMU: numbers 1..32, slots 0..95.
bool SaveDayReportValue(const std::string& dataFolder, int year, int month, int day, int slot, uint32_t value);
bool SaveMonthReportValue(const std::string& dataFolder, int year, int month, int day, uint32_t value);
bool SaveRmuReportValue(const std::string& dataFolder, int year, int month, int day, int rmu, int slot,
                        uint32_t value);
// Pushes the ring on (the oldest falls out) and writes the event with the panel's local time.
bool SaveEventRecord(const std::string& dataFolder, uint8_t code, uint16_t value);

// Fill `entries` (room for kReportEntryRoom); whatever cannot be read is left clear.
void ReadDayReport(const std::string& dataFolder, ReportEntry* entries, int year, int month, int day);
void ReadMonthReport(const std::string& dataFolder, ReportEntry* entries, int year, int month);
void ReadRmuReport(const std::string& dataFolder, ReportEntry* entries, int year, int month, int day, int rmu);
// The ten values of event file index mod 100: year, month, day, hour, minute, second, code, value,
// 0, 0; the fields after the first one out of range stay 0.
void ReadEventRecord(const std::string& dataFolder, uint16_t (&record)[10], int index);

}  // namespace bams
