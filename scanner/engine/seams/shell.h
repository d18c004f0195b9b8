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
