#pragma once
// What the program says when a named object it shares with other programs (the write ring, the
// scan memory, an event, a mailbox) exists but cannot be used, or had to be made anew: once per
// object in the program's life, in the status line and in the log (standard error, which a
// service manager keeps), with what is lost. A port that restarts does not say it again.
#include <string>

#include "platform/named_object_status.h"

// Says status when it is worth saying (an object that does not exist is not), followed by lost
// ("writes from other programs are not taken").
void ReportSharedObject(const plat::NamedObjectStatus& status, const std::string& lost);
// The platform's own notices (a lock folder or lock file another user made) go the same way.
void InstallSharedObjectReports();
