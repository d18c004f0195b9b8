#include "scanner/app/monitor_program.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "platform/named_sync.h"
#include "platform/paths.h"
#include "scanner/app/command_ids.h"

extern char** environ;

bool IsMonitorProgramRunning() { return plat::NamedMutexExists(app::kMonitorMutexName); }

namespace app {
namespace {
std::vector<pid_t> g_started;  // user-interface thread only
}  // namespace

std::string MonitorProgramPath() { return plat::JoinPath(plat::ProgramFolder(), kMonitorProgramName); }

bool StartMonitorProgram() {
    const std::string path = MonitorProgramPath();
    // The child starts with default signal handling and nothing blocked: this program blocks
    // SIGINT/SIGTERM (they arrive through a descriptor) and ignores SIGPIPE.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    g_started.push_back(pid);
    return true;
}

void ReapMonitorPrograms() {
    for (auto it = g_started.begin(); it != g_started.end();) {
        int status = 0;
        const pid_t done = waitpid(*it, &status, WNOHANG);
        if (done == *it || (done < 0 && errno != EINTR)) {
            it = g_started.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace app
