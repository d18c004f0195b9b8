#pragma once
// The protocol dispatch: every read, write and draw of a port goes through here and is switched on
// the port's protocol type to a built-in protocol (1..14), the port's bound driver library (15),
// Network Client Multi (16) or the forwarding of Network Client Virtual (17).
//
// Reads and writes come only from the port's own scan step. Draws come from the user-interface
// thread; the port's driver-busy byte keeps them apart from a binding, a line switch and an
// unbinding, so no draw ever runs inside a library that is being released.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

struct ScanPort;

int DispatchRead(ScanPort* port, int32_t methodIndex);
// requestPort: the port field of the write entry (Network Client Multi sends it along).
int DispatchWriteWord(ScanPort* port, int32_t requestPort, int32_t station, int32_t address,
                      const char* typeText, uint16_t subValue, double value);
int DispatchWriteBit(ScanPort* port, int32_t requestPort, int32_t station, int32_t address,
                     const char* typeText, uint16_t subValue, uint16_t value);
// block holds kWriteBlockBytes (512) bytes; a size that would run past them is refused (2003).
int DispatchWriteBlock(ScanPort* port, int32_t requestPort, int32_t station, int32_t address,
                       const char* typeText, uint16_t subValue, const void* block, int16_t blockSize,
                       uint8_t blockType);

// User-interface thread. A row at y below -30000 is not drawn.
void DispatchDrawMethodTitle(ScanPort* port, VlDrawContext* dc, int x, int y);
void DispatchDrawMethod(VlDrawContext* dc, int x, int y, ScanPort* port, const SCAN_METHOD_STRUCT* method);

// Takes the port's driver-busy byte, polling every millisecond. bounded: gives up after 30 s and
// answers false without it (a draw then skips its call); unbounded: waits until it is free.
bool WaitDriverIdle(ScanPort* port, bool bounded);
void ReleaseDriverBusy(ScanPort* port);

// Binds the protocol of `line` (0 primary, 1 secondary) through the plug-in loader. The caller
// holds the driver-busy byte.
void BindPortProtocol(void* mainWindow, ScanPort* port, int line);
// ProtocolUnInit and release of a driver library (type 15), the Network Client Multi clean-up
// (16). Afterwards the port has no protocol (type 0, empty function table), so nothing can call
// into a library that is gone and a second unbinding does nothing. Takes the busy byte itself.
void UnbindPortProtocol(ScanPort* port);
// The same for a caller that already holds the busy byte (a line switch).
void UnbindPortProtocolHeld(ScanPort* port);

// Tests: binds ports through `binder` instead of the loader (null: the loader again).
using ProtocolBinder = void (*)(void* mainWindow, ScanPort& port, int line);
void SetProtocolBinderForTest(ProtocolBinder binder);
