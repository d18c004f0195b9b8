#pragma once
// What the shell uses of the scan engine beyond its published headers (the shared write ring and
// the main-timer scan). Fallbacks stand in, linked after every subsystem library, for as long as
// the engine does not provide them.

// Opens the shared write ring other programs hand writes in through (and its drain thread).
void OpenSharedWriteChannel();
// Closes it; first thing at stop.
void CloseSharedWriteChannel();
// Up to two scan steps of the ports without their own thread (every second main-timer tick).
int ScanFromMainTimer();
