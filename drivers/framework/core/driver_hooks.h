#pragma once
// The hooks a driver supplies; the framework's Protocol... exports call them.
//
// Every driver defines DriverInit, DriverGetTitle, DriverDrawMethodTitle, DriverRead,
// DriverWriteBit and DriverWriteWord. The framework carries the usual forms of the others and a
// driver defines one only to replace it:
//   DriverUnInit        FreeDriverState: destroys and frees LOCAL_PORT_STRUCT.driverState
//   DriverDrawMethod    the standard ColumnLayout row, widths 12, 15, 12, 12, 50
//   DriverWriteBlock    WriteBlockNotSupported (2006 with its text); called by minor 8 and 9 only
//   DriverConfigOption  shows nothing, answers 0
#include <cstddef>
#include <cstdint>
#include <new>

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

// ---- The driver's per-port state -----------------------------------------------------------
// LOCAL_PORT_STRUCT.driverState holds one block per port, made by DriverInit and destroyed by
// DriverUnInit (the usual form calls FreeDriverState). NewDriverState constructs a C++ object
// there, so members with constructors and destructors (strings, vectors, timers) can be used;
// AllocDriverState gives a zeroed block of plain bytes. Both answer null, and leave the port
// without a state, when the memory cannot be had; every hook then finds no state and refuses.
namespace drv::detail {
// One header before every state block says how to destroy what follows it.
struct alignas(alignof(std::max_align_t)) StateHeader {
    void (*destroy)(void* object);
};
void* AllocateStateBlock(LOCAL_PORT_STRUCT* port, size_t size, void (*destroy)(void*));
}  // namespace drv::detail

template <typename T, typename... Args>
T* NewDriverState(LOCAL_PORT_STRUCT* port, Args&&... args) {
    static_assert(alignof(T) <= alignof(std::max_align_t), "driver state needs more alignment than malloc gives");
    void* block = drv::detail::AllocateStateBlock(port, sizeof(T), [](void* object) { static_cast<T*>(object)->~T(); });
    if (!block) return nullptr;
    return ::new (block) T(static_cast<Args&&>(args)...);
}

// A zeroed block of size bytes.
void* AllocDriverState(LOCAL_PORT_STRUCT* port, size_t size);

// Destroys and frees the port's state (either form) and sets the pointer to null.
void FreeDriverState(LOCAL_PORT_STRUCT* port);

template <typename T>
T* DriverStateOf(LOCAL_PORT_STRUCT* port) {
    return port ? static_cast<T*>(port->driverState) : nullptr;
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
