#pragma once
// The program's entry, its start order and its stop order.

// The program: one instance per name prefix. A second start hands its command line to the
// running instance and ends; the first runs until its main window is destroyed. Answers the
// exit code.
int WinMainBody(int argc, char** argv);

// Starts the subsystems in order: system status memory, options, protocol list and plug-in
// scan, port table (the port threads start scanning), shared write ring, network memory server
// settings and servers, watchdog.
void StartSystem(void* mainWindow);
// Stops them in order: shared write ring, watchdog, network memory servers, every port (their
// threads first told to stop, then awaited). The system status memory stays open.
void StopSystem();

namespace app {
// True once the toolkit (GTK) was started for a display.
bool ToolkitStarted();
// The leak check's suppressions for a program that may run the toolkit: with a display its
// libraries keep caches for the life of the process that they never free (font configuration,
// the accessibility bus connection and its GLib records). Empty when the toolkit did not start,
// so a headless run is checked in full.
const char* ToolkitLeakSuppressions();
}  // namespace app
