#include "scanner/host/shared_object_report.h"

#include "platform/diagnostics.h"
#include "scanner/host/last_message.h"

namespace {

void SayNotice(const std::string& text) {
    MessageDisplay(text.c_str());
    // The status line keeps only the latest message; the log keeps every one.
    plat::ReportPlatformError(text);
}

}  // namespace

void ReportSharedObject(const plat::NamedObjectStatus& status, const std::string& lost) {
    if (!plat::NamedObjectWorthSaying(status)) return;
    std::string text = status.text;
    if (status.problem != plat::NamedObjectProblem::None && !lost.empty()) text += "; " + lost;
    const std::string key = "object:" + status.name + ":" + std::to_string(static_cast<int>(status.problem)) +
                            (status.replaced ? ":replaced" : "");
    plat::ReportNamedObjectNotice(key, text);
}

void InstallSharedObjectReports() { plat::SetNamedObjectNoticeHandler(&SayNotice); }
