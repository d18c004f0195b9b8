#pragma once
// The panel's watchdog is fed only while every port that has its own scan thread keeps looping.
//
// One entry per port {active, has own thread, alive}: the first two come from the port's scan
// file (SetWatchdogEntry), alive is set by the port's thread on every loop (MarkPortAlive) and
// cleared by each check. Ports stepped from the main timer are not watched.
#include <cstdint>

// Written when a port's scan file is loaded (user-interface thread).
void SetWatchdogEntry(int port, uint8_t active, uint8_t ownThread);
// Called by a port's scan thread on every loop.
void MarkPortAlive(int port);
// From the main timer: walks ports 0..255; at the first watched port that has not looped since
// the last check it stops without kicking (the ports after it keep their marks); otherwise it
// clears each mark and, when all passed, kicks the watchdog. Answers whether it kicked.
bool CheckWatchdogLiveness();
// Forgets every entry (start-up state; tests).
void ResetWatchdogTable();

// The panel's watchdog (the service manager's, through sd_notify, when one watches us):
// started once at start, kicked by the check above, ended once at stop. Kicks outside that
// window do nothing.
void WatchDogInfoInit();
void WatchDogInfoTimerReset(int kick);
void WatchDogInfoUnInit();
