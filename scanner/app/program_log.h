#pragma once
// The program's log: platform failures, and message boxes shown to no one, as time-stamped lines
// on standard error (which the service manager keeps).
#include <string>

namespace app {

// Makes the log the platform's diagnostic sink.
void InstallProgramLog();
// One line: "YYYY-MM-DD hh:mm:ss Vantorelisk: <text>".
void LogLine(const std::string& text);
// true when text is one of the last few lines the platform's sink wrote: a message that went both
// to the log and to the status line is not written twice without a window.
bool RecentlyLogged(const std::string& text);

}  // namespace app
