#pragma once
// Port threads and main-timer scheduling. Each port is stepped by exactly one thread: a port with
// "ActiveThread" on gets a scan thread of its own that loops mark alive, sleep the thread cycle
// (at least 20 ms), scan step; every other active port is stepped in turn from the main window's
// timer on the user-interface thread.
#include <cstdint>

struct ScanPort;

inline constexpr int kMinThreadCycleMs = 20;
// How long a stop waits for a port's thread to end.
inline constexpr uint32_t kPortStopLimitMs = 30000;

// Hands the port table the scan engine's part in starting and stopping ports (the threads below,
// and the release of a main-timer port's protocol and device). The shell calls it at start.
void ConnectScanEngineToPortTable();

// Starts the port's scan thread when the port is active and has ActiveThread on.
void StartPortScanThread(int port);
// Asks the port's thread to end and waits for it, at most kPortStopLimitMs: the thread unbinds the
// protocol and closes the device itself. true when it ended (or there was none). false when it
// was set aside: it still runs on the port's record, which from now on is the thread's own (it
// frees it when it ends); the caller must neither free nor reuse that record.
bool StopPortScanThread(int port);
// Clears the run flag of all 256 thread slots (CloseAllPorts, so every thread winds down at once).
void ClearAllPortThreadRunFlags();
// Threads set aside by a stop that are still running.
int PortThreadsSetAside();
// Tests: another stop limit (0: back to kPortStopLimitMs), and a call just before each port
// thread is started, with the record it will step.
void SetPortStopLimitForTest(uint32_t ms);
void SetPortThreadStartHookForTest(void (*hook)(ScanPort* port));

// User-interface thread, every second main-timer tick: up to two scan steps of ports without a
// thread of their own, the second only after a step that completed a read.
int ScanFromMainTimer();
// Chooses the next port without a thread and steps it; its result, 0 when no step ran.
int ScanNextMainThreadPort();
// Main-timer scheduling back to its start (tests).
void ResetMainTimerScheduling();
