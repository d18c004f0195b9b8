#pragma once
// What the RK512 and GE CCM serial drivers share besides their links: the stop that carries a read
// still in its exchange to its end, and the columns of their read-method list.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/draw.h"

namespace plca {

// A read still in its exchange when the port stops is stepped on (at most `seconds`) so the
// controller is not left in the middle of a transfer; a port with no read in progress sends
// nothing more.
void FinishPendingRead(LOCAL_PORT_STRUCT* port, int32_t (*read)(LOCAL_PORT_STRUCT*, int32_t), int32_t seconds = 2);

// Five columns of 12, 12, 12, 12 and 40 units; in a row the last cell starts 2 units further
// right and a DWORD method's row 6 units further right.
drv::ColumnLayout SerialMasterColumns();

// "Station,", "Data Type,", "Read Address,", "buf address," and the driver's last caption.
void DrawSerialMasterTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* lastCaption);

}  // namespace plca
