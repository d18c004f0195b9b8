#pragma once
// What the engine needs of the operator interface's views and dialogs.

// The port whose memory the scan memory view shows; a port restart points it at the restarted port.
extern int MemoryViewPort;

// Modal dialogs of the main window (each returns when it closes).
void ShowConfigDialog(void* mainWindow);
void ShowWordWriteDialog(void* mainWindow);
void ShowBitWriteDialog(void* mainWindow);
void ShowVirtualWriteDialog(void* mainWindow);

// Rounds like the panel's "%.0f" and reads back as a decimal integer ("#MEM#" word writes).
int RoundToInt(double value);
