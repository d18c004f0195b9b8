// iEOCR M Series relays: the Modbus master engine in its small form. Two options (CRC check,
// TCP framing), register and coil reads, the "TRANS" status record, single writes.
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/master_engine.h"

namespace {

const mb::EngineConfig kConfig = [] {
    mb::EngineConfig c;
    c.options = mb::OptionSet::CrcAndTcp;
    c.letters.doubles = false;
    c.transIntegers = mb::RecordIntegers::Unsigned;
    c.eventRecord = false;
    c.queuedLists = false;
    c.tcpEcho = mb::TcpEcho::LengthField;
    return c;
}();

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "iEOCR M Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return mb::InitMaster(port, kConfig) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,  type,  address,  buf address,  read size (iEOCR M Series)");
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
