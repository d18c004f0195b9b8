#include "scanner/app/program_log.h"

#include <cstdio>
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

void InstallProgramLog() { plat::SetDiagnosticHandler(&LogLine); }

}  // namespace app
