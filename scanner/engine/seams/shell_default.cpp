#include "scanner/engine/replaceable.h"
#include "scanner/engine/seams/shell.h"

// Without the shell there is no view and no main window to post to.
VL_REPLACEABLE void CloseCurrentView() {}
VL_REPLACEABLE void PostMainWindowCommand(void*, int) {}
