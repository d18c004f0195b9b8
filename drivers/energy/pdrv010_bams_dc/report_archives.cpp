#include "drivers/energy/pdrv010_bams_dc/report_archives.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/comma_block_string.h"
#include "drivers/framework/support/project_files.h"
#include "platform/clock.h"

namespace bams {

namespace {

constexpr int32_t kHeaderSize = 15;
constexpr int32_t kEntrySize = 9;

struct ReportKind {
    const char* header;
    int entries;
    int32_t Size() const { return kHeaderSize + kEntrySize * entries; }
};
constexpr ReportKind kDay{"Day Report Data", 97};
constexpr ReportKind kMonth{"Mon Report Data", 31};
constexpr ReportKind kRmu{"RMU Report Data", 96};

std::string Panel(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Panel(const char* format, ...) {
    char text[600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Host(const std::string& panelPath) { return drv::HostFilePath(panelPath); }

bool IsFolder(const std::string& hostPath) {
    struct stat s {};
    return ::stat(hostPath.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool EnsureDirectory(const std::string& panelPath) {
    const std::string host = Host(panelPath);
    return IsFolder(host) || ::mkdir(host.c_str(), 0777) == 0 || IsFolder(host);
}

bool IsFile(const std::string& hostPath) {
    struct stat s {};
    return ::stat(hostPath.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The file's bytes when it has the kind's size and header.
bool ReadValidReport(const std::string& hostPath, const ReportKind& kind, uint8_t* bytes) {
    struct stat s {};
    if (::stat(hostPath.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_size != kind.Size()) return false;
    std::FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (!f) return false;
    const bool read = std::fread(bytes, 1, static_cast<size_t>(kind.Size()), f) == static_cast<size_t>(kind.Size());
    std::fclose(f);
    return read && std::memcmp(bytes, kind.header, kHeaderSize) == 0;
}

void PutEntry(uint8_t* at, uint8_t valid, uint32_t value, uint32_t complement) {
    at[0] = valid;
    for (int i = 0; i < 4; ++i) {
        at[1 + i] = static_cast<uint8_t>(value >> (8 * i));
        at[5 + i] = static_cast<uint8_t>(complement >> (8 * i));
    }
}

uint32_t GetLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Sets one entry of a valid file in place, or makes the file anew with that entry alone.
bool SaveEntry(const std::string& panelPath, const ReportKind& kind, int entry, uint32_t value) {
    const std::string host = Host(panelPath);
    uint8_t bytes[kHeaderSize + kEntrySize * kReportEntryRoom];
    if (ReadValidReport(host, kind, bytes)) {
        std::FILE* f = std::fopen(host.c_str(), "r+b");
        if (!f) return false;
        uint8_t record[kEntrySize];
        PutEntry(record, 1, value, ~value);
        const bool ok = std::fseek(f, kHeaderSize + kEntrySize * entry, SEEK_SET) == 0 &&
                        std::fwrite(record, 1, sizeof record, f) == sizeof record;
        return std::fclose(f) == 0 && ok;
    }
    std::memcpy(bytes, kind.header, kHeaderSize);
    for (int i = 0; i < kind.entries; ++i) {
        uint8_t* at = bytes + kHeaderSize + kEntrySize * i;
        if (i == entry) {
            PutEntry(at, 1, value, ~value);
        } else {
            PutEntry(at, 0, 0, 0xFFFFFFFFu);
        }
    }
    return ReplaceFile(host, bytes, static_cast<size_t>(kind.Size()));
}

void ReadReport(const std::string& panelPath, const ReportKind& kind, ReportEntry* entries) {
    uint8_t bytes[kHeaderSize + kEntrySize * kReportEntryRoom];
    if (!ReadValidReport(Host(panelPath), kind, bytes)) return;
    for (int i = 0; i < kind.entries; ++i) {
        const uint8_t* at = bytes + kHeaderSize + kEntrySize * i;
        entries[i] = {at[0], GetLe32(at + 1), GetLe32(at + 5)};
    }
}

void Clear(ReportEntry* entries, int count) {
    for (int i = 0; i < count; ++i) entries[i] = ReportEntry{};
}

bool DateValid(int year, int month, int day) { return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month); }

std::string DayPath(const std::string& data, int year, int month, int day) {
    return Panel("%s\\Day\\%04d\\%02d\\%02d.dat", data.c_str(), year, month, day);
}
std::string MonthPath(const std::string& data, int year, int month) {
    return Panel("%s\\Month\\%04d\\%02d.dat", data.c_str(), year, month);
}
std::string RmuPath(const std::string& data, int year, int month, int day, int rmu) {
    return Panel("%s\\RMU\\%04d\\%02d\\%02d\\%02d.dat", data.c_str(), year, month, rmu, day);
}
std::string EventPath(const std::string& data, int index) { return Panel("%s\\Event\\Event_%02d.ini", data.c_str(), index); }

}  // namespace

bool ReplaceFile(const std::string& hostPath, const void* bytes, size_t size) {
    const std::string temp = hostPath + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), hostPath.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

uint32_t SentValue(const ReportEntry& e) { return e.valid == 1 && e.complement == ~e.value ? e.value : 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool SaveDayReportValue(const std::string& data, int year, int month, int day, int slot, uint32_t value) {
    const int entry = slot == 100 ? 0 : slot >= 0 && slot <= 95 ? slot + 1 : -1;
    if (entry < 0 || !DateValid(year, month, day)) return false;
    if (!EnsureDirectory(data) || !EnsureDirectory(data + "\\Day") || !EnsureDirectory(Panel("%s\\Day\\%04d", data.c_str(), year)) ||
        !EnsureDirectory(Panel("%s\\Day\\%04d\\%02d", data.c_str(), year, month))) {
        return false;
    }
    return SaveEntry(DayPath(data, year, month, day), kDay, entry, value);
}

bool SaveMonthReportValue(const std::string& data, int year, int month, int day, uint32_t value) {
    if (!DateValid(year, month, day)) return false;
    if (!EnsureDirectory(data) || !EnsureDirectory(data + "\\Month") ||
        !EnsureDirectory(Panel("%s\\Month\\%04d", data.c_str(), year))) {
        return false;
    }
    return SaveEntry(MonthPath(data, year, month), kMonth, day - 1, value);
}

bool SaveRmuReportValue(const std::string& data, int year, int month, int day, int rmu, int slot, uint32_t value) {
    if (slot < 0 || slot > 95 || rmu < 1 || rmu > 32 || !DateValid(year, month, day)) return false;
    if (!EnsureDirectory(data) || !EnsureDirectory(data + "\\RMU") || !EnsureDirectory(Panel("%s\\RMU\\%04d", data.c_str(), year)) ||
        !EnsureDirectory(Panel("%s\\RMU\\%04d\\%02d", data.c_str(), year, month)) ||
        !EnsureDirectory(Panel("%s\\RMU\\%04d\\%02d\\%02d", data.c_str(), year, month, rmu))) {
        return false;
    }
    return SaveEntry(RmuPath(data, year, month, day, rmu), kRmu, slot, value);
}

bool SaveEventRecord(const std::string& data, uint8_t code, uint16_t value) {
    if (!EnsureDirectory(data) || !EnsureDirectory(data + "\\Event")) return false;
    std::remove(Host(EventPath(data, kEventFiles - 1)).c_str());
    for (int i = kEventFiles - 2; i >= 0; --i) {
        const std::string from = Host(EventPath(data, i));
        if (IsFile(from)) std::rename(from.c_str(), Host(EventPath(data, i + 1)).c_str());
    }
    const plat::LocalTime t = plat::GetLocalTime();
    char line[80];
    const int n = std::snprintf(line, sizeof line, "%04d,%02d,%02d,%02d,%02d,%02d,%d,%d,", t.year, t.month, t.day, t.hour,
                                t.minute, t.second, code, value);
    return ReplaceFile(Host(EventPath(data, 0)), line, static_cast<size_t>(n));
}

void ReadDayReport(const std::string& data, ReportEntry* entries, int year, int month, int day) {
    Clear(entries, kDay.entries);
    if (DateValid(year, month, day)) ReadReport(DayPath(data, year, month, day), kDay, entries);
}

void ReadMonthReport(const std::string& data, ReportEntry* entries, int year, int month) {
    Clear(entries, kMonth.entries);
    if (month >= 1 && month <= 12) ReadReport(MonthPath(data, year, month), kMonth, entries);
}

void ReadRmuReport(const std::string& data, ReportEntry* entries, int year, int month, int day, int rmu) {
    Clear(entries, kRmu.entries);
    if (DateValid(year, month, day)) ReadReport(RmuPath(data, year, month, day, rmu), kRmu, entries);
}

void ReadEventRecord(const std::string& data, uint16_t (&record)[10], int index) {
    for (uint16_t& v : record) v = 0;
    std::FILE* f = std::fopen(Host(EventPath(data, index % 100)).c_str(), "rb");
    if (!f) return;
    char line[150] = {};
    const int got = ReadTextLine(f, line, sizeof line);
    std::fclose(f);
    if (!got) return;
    CommaBlockString fields(line);
    // Limits of year, month, day, hour, minute, second, code, value (0: any).
    for (int i = 0; i < 8 && !fields.IsEnd(); ++i) {
        int16_t v = 0;
        fields.GetShort(v);
        const int value = v;
        const bool fits = i == 1   ? value >= 1 && value <= 12
                          : i == 2 ? value >= 1 && value <= DaysInMonth(record[0], record[1])
                          : i == 3 ? value >= 0 && value < 24
                          : i == 4 || i == 5 ? value >= 0 && value < 60
                                             : true;
        if (!fits) return;
        record[i] = static_cast<uint16_t>(v);
    }
}

}  // namespace bams
