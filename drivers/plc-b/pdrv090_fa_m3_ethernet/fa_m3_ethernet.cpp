// Yokogawa FA-M3 controllers over Ethernet with the binary command set (the driver itself is
// shared with the 2010 build, pdrv098, in the family library). A block write is refused: the
// driver has no block command, and a block that is not sent is not reported as written.
#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/fa_m3_ethernet.h"

namespace {
constexpr fa_m3::EthernetBuild kBuild{.title = "YOKOGAWA FA-M3 Ethernet2", .hasDeviceF = true,
                                      .cellsCutTo16Bits = false};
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
