#pragma once
// The scan step: one small, non-blocking amount of work for one port per call. On the first call
// it opens the port's device and binds its protocol; on every call it lets the duplex link decide
// whether this panel may talk to the device, runs at most one pass of the write queue when the
// write period allows, and reads at most one read method (or continues the pending read), counts
// the outcome, updates status bits and statistics, and chooses the read method for the next call.
// The same routine serves ports with their own scan thread and ports stepped from the main timer.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

struct ScanPort;

// One scan step: 1 when a read call answered 1 (done) in this step, else 0.
int RunScanCycle(ScanPort* port);

// The period gates: 1 = the read (write) may run now.
int ReadPeriodElapsed(ScanPort* port);
int WritePeriodElapsed(ScanPort* port);

// Read counters of the line in use and of the port (with their SYSTEM words) and of the station.
void CountReadTry(ScanPort* port, int station);
void CountReadTimeOut(ScanPort* port, int station);
void CountReadCodeBad(ScanPort* port, int station);

// Fill of a read method's cells after repeated time-outs (bBufClearOnTimeOut5).
void ClearItemBufferOnTimeOut(ScanPort* port, const SCAN_METHOD_STRUCT* method);
// Fill of every WORD, DWORD and FLOAT cell of the port after OnPortTimeOut_SetValue_TimeOut
// consecutive time-outs.
void ApplyOnPortTimeOut(ScanPort* port);

// The switch between a port's primary (0) and secondary (1) line: 1 when switched.
int CheckDualLineSwitch(ScanPort* port);
int SwitchDualLine(ScanPort* port, int line);
// Opens or closes the device as the duplex link decides which panel is the active one.
void ApplyComputerDual(ScanPort* port);
