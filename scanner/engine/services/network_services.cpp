#include "scanner/engine/services/network_services.h"

#include "scanner/engine/replaceable.h"

// Without the network server there is no link socket and no server instance: every entry point
// finds nothing to do.
VL_REPLACEABLE void ComputerDualCycle(ScanPort*) {}
VL_REPLACEABLE void OpenComputerDualSocket(int) {}
VL_REPLACEABLE void StartComputerDualThread(int) {}
VL_REPLACEABLE void StopComputerDualThread(int) {}
VL_REPLACEABLE void CloseComputerDualSocket(int) {}
VL_REPLACEABLE void LoadAllServerConfigs() {}
VL_REPLACEABLE void StartAllMemoryServers(void*) {}
VL_REPLACEABLE void StopAllMemoryServers() {}
VL_REPLACEABLE void RestartMemoryServer(int) {}
VL_REPLACEABLE int ServiceMemoryServersOnTimer() { return 0; }
VL_REPLACEABLE void PauseAllMemoryServers(int) {}
