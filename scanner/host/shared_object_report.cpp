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
    plat::ReportNamedObjectStatus(status, lost);
}

void InstallSharedObjectReports() { plat::SetNamedObjectNoticeHandler(&SayNotice); }
