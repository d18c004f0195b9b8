// The hooks the newer card readers (generation 9) share, compiled into each plug-in that lists
// this file in its SOURCES: block writes are refused with the array-type text, and there is no
// option dialog (the hook answers 1).
#include "drivers/framework/driver.h"

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block,
                         int16_t count, uint8_t blockType, const char* extra1, uint16_t extra2,
                         const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) {
    [[maybe_unused]] ResourceHandleGuard guard;
    return 1;
}
