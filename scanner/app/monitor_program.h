#pragma once
// The monitoring program Orvellinade beside this one: its lock blocks our exit, and the View menu
// starts it.
#include <string>

// true while the monitoring program holds its lock "HalvorenLocalMainMutex". The test holds no
// lock of its own afterwards, so the monitoring program can start while we shut down.
bool IsMonitorProgramRunning();

namespace app {

// Path of the monitoring program: "<program folder>/Orvellinade".
std::string MonitorProgramPath();
// Starts it with an empty command line, as a process of its own (not waited for). A failure is
// not reported to the operator; false then.
bool StartMonitorProgram();
// Collects the exit of monitoring programs started here that have ended (no zombies are left
// while this program runs); called from the main timer.
void ReapMonitorPrograms();

}  // namespace app
