// Stand-ins for the scan engine's shared write ring and main-timer scan. This library is linked
// after every subsystem library, so these are used only where the engine has no definition.
#include "scanner/app/seams/engine_seams.h"

__attribute__((weak)) void OpenSharedWriteChannel() {}
__attribute__((weak)) void CloseSharedWriteChannel() {}
__attribute__((weak)) int ScanFromMainTimer() { return 0; }
