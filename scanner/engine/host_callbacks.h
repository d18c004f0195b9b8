#pragma once
// The host functions every driver library is handed when a port binds it: device calls, stores
// and peeks of scan memory, code display, messages and queued writes.
#include "drivers/framework/abi/plugin_interface.h"

HostCallbackTable EngineHostCallbacks();
// Gives the plug-in loader the host functions and the Network Client Multi start (once; the
// first binding does it when start-up has not).
void InstallHostCallbacks();
