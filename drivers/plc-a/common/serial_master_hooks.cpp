#include "drivers/plc-a/common/serial_master_hooks.h"

#include "common/timers.h"
#include "platform/clock.h"

namespace plca {

void ReadOnAtStop(LOCAL_PORT_STRUCT* port, int32_t (*read)(LOCAL_PORT_STRUCT*, int32_t), int32_t seconds) {
    if (!port || !read || port->readMethodCount <= 0) return;
    const int32_t index = port->currentMethod < 0 ? 0 : port->currentMethod % port->readMethodCount;
    SecondTimer limit;
    limit.Reset();
    while (read(port, index) == PROTOCOL_PENDING && !limit.IsExpired(seconds)) plat::SleepMs(1);
}

drv::ColumnLayout SerialMasterColumns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(12, 12, 12, 12, 40);
    l.lastCellStart = 2;
    l.lastCellEnd = 42;
    l.dwordRowShift = 6;
    return l;
}

void DrawSerialMasterTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* lastCaption) {
    const char* const captions[] = {"Station,", "Data Type,", "Read Address,", "buf address,", lastCaption};
    drv::DrawCaptionRow(dc, x, y, captions, SerialMasterColumns());
}

}  // namespace plca
