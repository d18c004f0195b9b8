#pragma once
// The panel's watchdog: the service manager's, through sd_notify ("WATCHDOG=1" on NOTIFY_SOCKET),
// when one watches this program; otherwise nothing. Started once at start, ended once at stop;
// kicks outside that window do nothing. The main timer's liveness check (the watchdog table of
// the host services) decides when to kick.
void WatchDogInfoInit();
void WatchDogInfoTimerReset(int kick);
void WatchDogInfoUnInit();
