#pragma once
// The watchdog liveness table: one entry per port {active, has its own thread, alive}. The scan
// file's loader records the first two, each port thread marks itself alive on every loop, and the
// main timer's check feeds the panel's watchdog only when every watched thread has looped since
// the previous check. Ports stepped from the main timer are not watched.
#include <cstdint>

void SetWatchdogEntry(int port, uint8_t active, uint8_t ownThread);
// From the port's own scan thread, once per loop.
void MarkPortAlive(int port);
// Ports 0..255 in order: an active port with its own thread that has not looped stops the check
// (later entries keep their marks) and 0 is answered; otherwise the mark is cleared. 1 when all
// passed: the caller (the shell's main timer) then kicks the watchdog.
int CheckWatchdogLiveness();
