#include "scanner/engine/replaceable.h"
#include "scanner/engine/seams/shell.h"

// Without the shell there is no watchdog table, no view and no main window to post to.
VL_REPLACEABLE void SetWatchdogEntry(int, uint8_t, uint8_t) {}
VL_REPLACEABLE void CloseCurrentView() {}
VL_REPLACEABLE void PostMainWindowCommand(void*, int) {}
