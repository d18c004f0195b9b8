#pragma once
// What the port table needs of the application shell's windows. The engine carries defaults
// (engine_defaults library) that stand in until the shell is linked in.
#include <cstdint>

// Closes the current view, if any.
void CloseCurrentView();
// Posts WM_COMMAND `command` to the main window (32771: open the memory view).
void PostMainWindowCommand(void* mainWindow, int command);
// Kicks the panel's watchdog (kick 1) while the shell has it started.
void WatchDogInfoTimerReset(int kick);
// The wait cursor on the program's windows, from Begin to End, for a long job on the
// user-interface thread (the stop of every network memory server). Calls may nest.
void BeginWaitCursor();
void EndWaitCursor();

// Holds the wait cursor for a scope.
class ScopedWaitCursor {
public:
    ScopedWaitCursor() { BeginWaitCursor(); }
    ~ScopedWaitCursor() { EndWaitCursor(); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};
