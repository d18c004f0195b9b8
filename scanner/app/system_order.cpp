#include "scanner/app/app_shell.h"

#include "scanner/app/watchdog_service.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/engine/port_table.h"
#include "scanner/engine/scan_options.h"
#include "scanner/engine/services/network_services.h"
#include "scanner/engine/shared_write_ring.h"
#include "scanner/engine/system_status_memory.h"

void StartSystem(void* mainWindow) {
    OpenSystemStatusMemory();
    LoadScanOptions();
    Loader().LoadProtocolList(static_cast<VlHostWindow*>(mainWindow));
    InitAllPorts(mainWindow);
    OpenSharedWriteChannel();
    LoadAllServerConfigs();
    StartAllMemoryServers(mainWindow);
    WatchDogInfoInit();
    WatchDogInfoTimerReset(1);
}

void StopSystem() {
    CloseSharedWriteChannel();
    WatchDogInfoUnInit();
    StopAllMemoryServers();
    CloseAllPorts();
}
