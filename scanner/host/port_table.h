#pragma once
// The port table: 256 port records allocated at start-up, and the operations that initialise,
// close and restart ports.
//
// Starting and stopping a port also starts and stops what runs it in the libraries above this one
// (its scan thread, its duplex link) and, on a restart, the main window's views. The application
// shell hands the port table those parts at start (SetPortScanHandlers and the like); a part left
// unset is skipped, so the tests of a lower library run ports without threads, links or windows.
#include "scanner/host/scan_port.h"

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

// The port whose memory the scan memory view shows; a port restart points it at the restarted port.
extern int MemoryViewPort;

// The scan engine's part: a port's scan thread, and the protocol and device of a port that the
// main timer steps (a thread releases its port's itself when it ends).
struct PortScanHandlers {
    // Starts the port's scan thread when the port is active and has ActiveThread on.
    void (*startThread)(int port) = nullptr;
    // Stops it and waits for it: false when it was set aside, still running on the port's record
    // (see ClosePort); true when it ended or there was none.
    bool (*stopThread)(int port) = nullptr;
    // Tells every thread to end, waiting for none (the closes that follow wait).
    void (*stopEveryThread)() = nullptr;
    // Unbinds the protocol and closes the device of a port without a thread of its own.
    void (*releaseLine)(ScanPort* port) = nullptr;
};
void SetPortScanHandlers(const PortScanHandlers& handlers);

// The network server's part: the port's duplex link, opened and started with the port and
// stopped and closed with it, and the memory servers, held still while a port restarts.
struct PortLinkHandlers {
    void (*openDuplexLink)(int port) = nullptr;
    void (*closeDuplexLink)(int port) = nullptr;
    // 1: every instance with its own thread pauses (and acknowledges); 0: they run again.
    void (*pauseMemoryServers)(int flag) = nullptr;
};
void SetPortLinkHandlers(const PortLinkHandlers& handlers);

// The main window's part in a restart: its current view closed, then a command posted to it
// (32771: open the memory view, which by then shows the restarted port).
struct PortRestartWindowHandlers {
    void (*closeCurrentView)() = nullptr;
    // Hands a command to the main window; it runs on the user-interface thread. Any thread.
    void (*postMainWindowCommand)(void* mainWindow, int command) = nullptr;
    // The same with the command's value (a port restart: 849, 5000 + port number).
    void (*postMainWindowCommandValue)(void* mainWindow, int command, int32_t value) = nullptr;
};
void SetPortRestartWindowHandlers(const PortRestartWindowHandlers& handlers);
// A driver asks for a port restart (the window command 849 with 5000 + port number); a value
// outside 5000..5255 is ignored, as the window ignores it. Any thread.
void PostPortResetCommand(int32_t value);
