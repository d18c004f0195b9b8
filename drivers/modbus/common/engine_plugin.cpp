// The hooks of a plug-in that is the master engine under its own configuration (engine_plugin.h).
#include "drivers/modbus/common/engine_plugin.h"

#include <string>

#include "drivers/framework/driver.h"

void DriverGetTitle(char* out) { CopyDriverTitle(out, mb::kEnginePlugin.title); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    return mb::InitMaster(port, mb::kEnginePlugin.config) ? 1 : 0;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const std::string caption =
        std::string("station,  type,  address,  buf address,  read size (") + mb::kEnginePlugin.title + ")";
    drv::DrawOneLineTitle(dc, x, y, caption.c_str());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 8, 14, 22, 32}});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) { return mb::MasterRead(port, methodIndex); }

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return mb::MasterWriteBit(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return mb::MasterWriteWord(port, station, address, value, extra1, extra2);
}

// Called by the block-write generations only; the first generation has no block writes.
int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t size,
                         uint8_t blockType, const char* extra1, uint16_t, const char*) {
    return mb::MasterWriteBlock(port, station, address, block, size, blockType, extra1);
}
