#pragma once
// Entry points of the duplex link and the network memory server that the port table, the scan step
// and the shell call. The engine carries do-nothing defaults (replaceable, see replaceable.h) until
// the network server subsystem is linked in.
struct ScanPort;

// Duplex link, one per port with ComputerDual on.
void ComputerDualCycle(ScanPort* port);
void OpenComputerDualSocket(int port);
void StartComputerDualThread(int port);
void StopComputerDualThread(int port);
void CloseComputerDualSocket(int port);

// Network memory server instances 0..255.
void LoadAllServerConfigs();
void StartAllMemoryServers(void* mainWindow);
void StopAllMemoryServers();
void RestartMemoryServer(int instance);
int ServiceMemoryServersOnTimer();
// 1: every instance with its own thread pauses (and acknowledges); 0: they run again.
void PauseAllMemoryServers(int flag);
