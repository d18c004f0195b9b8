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

void* AllocDriverState(LOCAL_PORT_STRUCT* port, size_t size) {
    if (!port) return nullptr;
    void* state = std::calloc(1, size ? size : 1);
    port->driverState = state;
    return state;
}
