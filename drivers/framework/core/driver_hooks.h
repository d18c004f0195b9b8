#pragma once
// The hooks a driver supplies; the framework's Protocol... exports call them.
//
// Every driver defines DriverInit, DriverGetTitle, DriverDrawMethodTitle, DriverRead,
// DriverWriteBit and DriverWriteWord. The framework carries the usual forms of the others and a
// driver defines one only to replace it:
//   DriverUnInit        frees LOCAL_PORT_STRUCT.driverState (allocated with malloc/calloc)
//   DriverDrawMethod    the standard ColumnLayout row, widths 12, 15, 12, 12, 50
//   DriverWriteBlock    WriteBlockNotSupported (2006 with its text); called by minor 8 and 9 only
//   DriverConfigOption  shows nothing, answers 0
#include <cstdint>

#include "drivers/framework/abi/plugin_interface.h"

int32_t DriverInit(VlHostWindow* mainWindow, LOCAL_PORT_STRUCT* port);
int32_t DriverUnInit(LOCAL_PORT_STRUCT* port);
// out holds VL_DRIVER_TITLE_SIZE bytes; use CopyDriverTitle.
void DriverGetTitle(char* out);
void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y);
void DriverDrawMethod(LOCAL_PORT_STRUCT* port, VlDrawContext* dc, int32_t x, int32_t y,
                      const SCAN_METHOD_STRUCT* method);
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex);
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char* addressHex);
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char* addressHex);
int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                         const void* block, int16_t count, uint8_t blockType, const char* extra1,
                         uint16_t extra2, const char* addressHex);
int32_t DriverConfigOption(VlHostWindow* parent, intptr_t a, intptr_t b, intptr_t c);

// Copies a driver title into the host's 80-byte title buffer (at most 79 characters kept).
void CopyDriverTitle(char* out, const char* title);

// The read method at index, or null when the port has no such method.
const SCAN_METHOD_STRUCT* MethodAt(const LOCAL_PORT_STRUCT* port, int32_t index);

// Allocates a zeroed DriverState of the given size into port->driverState (freeing nothing);
// returns it, or null when the allocation failed. DriverUnInit's usual form frees it.
void* AllocDriverState(LOCAL_PORT_STRUCT* port, size_t size);
template <typename T>
T* DriverStateOf(LOCAL_PORT_STRUCT* port) {
    return static_cast<T*>(port->driverState);
}

// Stands where a driver shows dialogs or loads resources of its own; plug-ins here carry no
// resources, so it only marks the span.
class ResourceHandleGuard {
public:
    ResourceHandleGuard() = default;
    ~ResourceHandleGuard() = default;
    ResourceHandleGuard(const ResourceHandleGuard&) = delete;
    ResourceHandleGuard& operator=(const ResourceHandleGuard&) = delete;
};
