#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/core/driver_hooks.h"

void CopyDriverTitle(char* out, const char* title) {
    if (!out) return;
    if (!title) title = "";
    size_t n = strnlen(title, VL_DRIVER_TITLE_SIZE - 1);
    std::memcpy(out, title, n);
    out[n] = '\0';
}

const SCAN_METHOD_STRUCT* MethodAt(const LOCAL_PORT_STRUCT* port, int32_t index) {
    if (!port || !port->readMethods || index < 0 || index >= port->readMethodCount) return nullptr;
    return &port->readMethods[index];
}

namespace drv::detail {

void* AllocateStateBlock(LOCAL_PORT_STRUCT* port, size_t size, void (*destroy)(void*)) {
    if (!port) return nullptr;
    port->driverState = nullptr;
    if (size > SIZE_MAX - sizeof(StateHeader)) return nullptr;
    void* raw = std::calloc(1, sizeof(StateHeader) + (size ? size : 1));
    if (!raw) return nullptr;
    auto* header = static_cast<StateHeader*>(raw);
    header->destroy = destroy;
    void* object = header + 1;
    port->driverState = object;
    return object;
}

}  // namespace drv::detail

void* AllocDriverState(LOCAL_PORT_STRUCT* port, size_t size) {
    return drv::detail::AllocateStateBlock(port, size, nullptr);
}

void FreeDriverState(LOCAL_PORT_STRUCT* port) {
    if (!port || !port->driverState) return;
    auto* header = static_cast<drv::detail::StateHeader*>(port->driverState) - 1;
    // Cleared first, so a destructor that reaches the port again finds no half-destroyed state.
    void* object = port->driverState;
    port->driverState = nullptr;
    if (header->destroy) header->destroy(object);
    std::free(header);
}
