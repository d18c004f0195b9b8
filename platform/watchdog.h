#pragma once
// The service manager's watchdog: sd_notify datagrams on $NOTIFY_SOCKET (a path, or an abstract
// name written with a leading '@'). Without NOTIFY_SOCKET every call does nothing.
#include <string>

namespace plat {

// Sends one notification line such as "READY=1" or "WATCHDOG=1". true when sent.
bool ServiceNotify(const std::string& state);
// Kicks the watchdog ("WATCHDOG=1").
bool WatchdogKick();
// True when a service manager listens (NOTIFY_SOCKET set).
bool ServiceWatchdogPresent();

}  // namespace plat
