#pragma once
// What the RK512 and GE CCM serial drivers share besides their links: the stop that carries a read
// still in its exchange to its end, and the columns of their read-method list.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/draw.h"

namespace plca {

// When the port stops, its current read method is read on (at most `seconds`) while the read
// answers 2: a read still in its exchange is carried to its end so the controller is not left in
// the middle of a transfer, and a port with no read in progress makes one more read of that
// method. A port without read methods sends nothing.
void ReadOnAtStop(LOCAL_PORT_STRUCT* port, int32_t (*read)(LOCAL_PORT_STRUCT*, int32_t), int32_t seconds = 2);

// Five columns of 12, 12, 12, 12 and 40 units; in a row the last cell starts 2 units further
// right and a DWORD method's row 6 units further right.
drv::ColumnLayout SerialMasterColumns();

// "Station,", "Data Type,", "Read Address,", "buf address," and the driver's last caption.
void DrawSerialMasterTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* lastCaption);

}  // namespace plca
