#include "scanner/engine/replaceable.h"
#include "scanner/engine/seams/shell.h"

// Without the shell there is no view, no main window to post to, no cursor and no watchdog started.
VL_REPLACEABLE void CloseCurrentView() {}
VL_REPLACEABLE void PostMainWindowCommand(void*, int) {}
VL_REPLACEABLE void WatchDogInfoTimerReset(int) {}
VL_REPLACEABLE void BeginWaitCursor() {}
VL_REPLACEABLE void EndWaitCursor() {}
