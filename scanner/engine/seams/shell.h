#pragma once
// What the port table needs of the application shell. Replaceable defaults (replaceable.h) stand
// in until the shell is linked in.
#include <cstdint>

// The watchdog table entry of a port: active, and whether it has its own scan thread.
void SetWatchdogEntry(int port, uint8_t active, uint8_t ownThread);
// Closes the current view, if any.
void CloseCurrentView();
// Posts WM_COMMAND `command` to the main window (32771: open the memory view).
void PostMainWindowCommand(void* mainWindow, int command);
