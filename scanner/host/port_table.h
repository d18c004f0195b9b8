#pragma once
// The port table: 256 port records allocated at start-up, and the operations that initialise,
// close and restart ports.
#include "scanner/engine/scan_port.h"

// Allocates the table and initialises ports 0..255 in turn.
void InitAllPorts(void* mainWindow);
// Sets up one port from its files and starts it.
void InitPort(void* mainWindow, int port);
// Stops one port and releases what it holds. A port whose thread does not end within the stop
// limit keeps its record with that thread, and the port number gets a fresh record.
void ClosePort(int port);
// What a closed port's record still holds (read methods, scan memory, queue, station table,
// secure channel), released; and that plus the record itself.
void ReleasePortResources(ScanPort* port);
void FreePortRecord(ScanPort* port);
// Stops every port (all thread run flags cleared first) and frees the table.
void CloseAllPorts();
// Closes the port and sets it up again from its files.
void RestartPort(int port);
// Highest active port number plus 1, or 0: a bound, not a tally.
int CountActivePorts();
// 1 when version a1.a2.a3.a4 is the same as or later than b1.b2.b3.b4.
bool IsVersionAtLeast(int a1, int a2, int a3, int a4, int b1, int b2, int b3, int b4);

// The record of port n, or null when there is no table or n is outside 0..255.
ScanPort* GetScanPort(int port);
// The number of ports in use (CountActivePorts as last recomputed by InitPort); 0 without a table.
int PortsInUse();
// The main window the table was initialised with (RestartPort posts to it).
void* PortTableMainWindow();
