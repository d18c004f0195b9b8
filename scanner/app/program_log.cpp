#include "scanner/app/program_log.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/diagnostics.h"

namespace app {

void LogLine(const std::string& text) {
    static std::mutex mutex;
    const plat::LocalTime t = plat::GetLocalTime();
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%04d-%02d-%02d %02d:%02d:%02d Vantorelisk: %s\n", t.year, t.month, t.day, t.hour,
                 t.minute, t.second, text.c_str());
    std::fflush(stderr);
}

namespace {

constexpr size_t kRecentLines = 16;

std::mutex& RecentMutex() {
    static std::mutex m;
    return m;
}
std::deque<std::string>& Recent() {
    static std::deque<std::string> lines;
    return lines;
}

void LogDiagnostic(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(RecentMutex());
        Recent().push_back(text);
        if (Recent().size() > kRecentLines) Recent().pop_front();
    }
    LogLine(text);
}

}  // namespace

void InstallProgramLog() { plat::SetDiagnosticHandler(&LogDiagnostic); }

bool RecentlyLogged(const std::string& text) {
    std::lock_guard<std::mutex> lock(RecentMutex());
    for (const std::string& line : Recent()) {
        if (line == text) return true;
    }
    return false;
}

}  // namespace app
