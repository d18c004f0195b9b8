#pragma once
// Texts of system errors, and where the platform layer reports its own failures (a damaged
// settings store, a lock folder it cannot create). The default sink writes one line to stderr;
// the program installs its log instead.
#include <functional>
#include <string>

namespace plat {

// strerror text of an errno value; "Unknown error N" for an unknown one.
std::string ErrorText(int errnum);
// errno of the calling thread.
int LastErrorCode();

using DiagnosticHandler = std::function<void(const std::string& text)>;
// Replaces the sink (an empty handler restores stderr). Thread-safe.
void SetDiagnosticHandler(DiagnosticHandler handler);
void ReportPlatformError(const std::string& text);

}  // namespace plat
