// Yokogawa FA-M3 controllers over Ethernet, the 2010 build: no device F, the old framework
// (no block write) and its stores of cells 0 to 65535. The driver itself is shared with the
// current build, pdrv090, in the family library.
#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/fa_m3_ethernet.h"

namespace {
constexpr fa_m3::EthernetBuild kBuild{.title = "YOKOGAWA FA-M3 Ethernet", .hasDeviceF = false,
                                      .cellsCutTo16Bits = true};
}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, kBuild.title); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return fa_m3::EthernetInit(port); }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) { fa_m3::DrawEthernetMethodTitle(dc, x, y); }

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    return fa_m3::EthernetRead(port, methodIndex, kBuild);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    return fa_m3::EthernetWriteWord(port, address, value, extra1, kBuild);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return fa_m3::EthernetWriteBit(port, address, value, extra1, kBuild);
}
