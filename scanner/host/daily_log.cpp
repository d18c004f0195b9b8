#include "scanner/host/daily_log.h"

#include <cstdio>
#include <filesystem>

#include "platform/clock.h"
#include "platform/language.h"
#include "platform/paths.h"
#include "scanner/host/port_table.h"
#include "scanner/host/project_paths.h"

namespace {

// Only the user-interface thread checks the day.
plat::LocalTime g_lastCheck{};
bool g_checked = false;

std::string LogFolder() { return EngineCatDataFolder(EngineProjectFolder()) + "\\Tarvisk"; }

std::string LogFileFor(const plat::LocalTime& t) {
    char name[32];
    std::snprintf(name, sizeof name, "\\%04d%02d%02d.log", t.year, t.month, t.day);
    return LogFolder() + name;
}

}  // namespace

std::string DailyLogPath() { return LogFileFor(plat::GetLocalTime()); }

void AppendDailyLog(const std::string& text) {
    std::string folder = ProjectFileHostPath(LogFolder());
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) return;
    }
    plat::LocalTime now = plat::GetLocalTime();
    std::FILE* file = std::fopen(ProjectFileHostPath(LogFileFor(now)).c_str(), "a");
    if (file == nullptr) return;
    std::fprintf(file, "%2d:%02d:%02d, %s\n", now.hour, now.minute, now.second, text.c_str());
    std::fclose(file);
}

void CheckDayChange() {
    plat::LocalTime now = plat::GetLocalTime();
    if (!g_checked) {
        g_lastCheck = now;
        g_checked = true;
        return;
    }
    if (now.day == g_lastCheck.day) return;
    bool korean = plat::UiPrimaryLanguage() == plat::kLangKorean;
    int inUse = PortsInUse();
    for (int n = 0; n < inUse; ++n) {
        ScanPort* port = GetScanPort(n);
        if (port == nullptr) continue;
        const StatBlock& total = port->portStats[kStatTotal];
        long tries = total.tries.load(std::memory_order_relaxed);
        long timeOuts = total.timeOuts.load(std::memory_order_relaxed);
        long codeBads = total.codeBads.load(std::memory_order_relaxed);
        char line[256];
        if (korean) {
            std::snprintf(line, sizeof line,
                          "전날의 Port:%d 통신(총횟수-%ld, 시간초과-%ld, 코드불량-%ld)",
                          n, tries, timeOuts, codeBads);
        } else {
            std::snprintf(line, sizeof line, "Scan memory status  Port:%d (Total-%ld, TimeOver-%ld, CodeBad-%ld)",
                          n, tries, timeOuts, codeBads);
        }
        AppendDailyLog(line);
        port->portStats.Clear();
        port->lineStats[0].Clear();
        port->lineStats[1].Clear();
    }
    g_lastCheck = now;
}

void ResetDayChangeState() {
    g_checked = false;
    g_lastCheck = plat::LocalTime{};
}
