// PVZ108-MODBUS: the Modbus master engine for PVZ108 devices. Seven options, no double types,
// and the device's user function 44h: a read method with function number 68 asks for a count of
// data bytes in one byte instead of a register quantity.
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/master_engine.h"

namespace {

const mb::EngineConfig kConfig = [] {
    mb::EngineConfig c;
    c.options = mb::OptionSet::Master7;
    c.letters.doubles = false;
    c.userFunction44 = true;
    c.tcpEcho = mb::TcpEcho::LengthField;
    return c;
}();

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PVZ108-MODBUS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return mb::InitMaster(port, kConfig) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,  type,  address,  buf address,  read size (PVZ108-MODBUS)");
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

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t size,
                         uint8_t blockType, const char* extra1, uint16_t, const char*) {
    return mb::MasterWriteBlock(port, station, address, block, size, blockType, extra1);
}
