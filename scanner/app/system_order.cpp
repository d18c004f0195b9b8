#include "scanner/app/app_shell.h"

#include "scanner/app/watchdog_service.h"
#include "scanner/engine/duplex_stop.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/shared_write_ring.h"
#include "scanner/host/system_status_memory.h"
#include "scanner/netserver/server_instance.h"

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
    // Nothing hands the ports writes any more but their duplex peers: what waits is carried out
    // or handed over while the ports still run.
    FinishDuplexWritesBeforeStop();
    CloseAllPorts();
}
