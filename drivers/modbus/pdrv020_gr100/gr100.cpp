// HanYoung GR100 recorders over Modbus. The recorder's RTU read replies count registers in their
// byte-count field, so a frame is twice that field plus five bytes long; a stray first byte is
// dropped; five options; single writes and the "TRANS" status record.
//
// Over TCP the reply length comes from the MBAP length field as for any Modbus TCP device: a
// doubled length field could never match the reply check.
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/master_engine.h"

namespace {

const mb::EngineConfig kConfig = [] {
    mb::EngineConfig c;
    c.options = mb::OptionSet::Five;
    c.letters.doubles = false;
    c.transIntegers = mb::RecordIntegers::Unsigned;
    c.eventRecord = false;
    c.queuedLists = false;
    c.registerCountByte = true;
    c.resync = true;
    c.coilOnStart = 1;
    return c;
}();

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HanYoung GR100 Modbus"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return mb::InitMaster(port, kConfig) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,  type,  address,  buf address,  read size (HanYoung GR100 Modbus)");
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
