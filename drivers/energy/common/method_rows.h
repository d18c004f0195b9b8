#pragma once
// The port view of the energy drivers whose read methods are drawn in five columns 15, 15, 12,
// 14 and 50 units wide (a unit is half of the font's height plus its external leading): the
// caption line "Station,", "read type,", "start address,", "buf address," and the driver's own
// read-size caption, the first four centred and the last left-aligned, and each method's row in
// the same cells, its read size starting 4 units into the last one.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

namespace energy {

void DrawMethodCaptions(VlDrawContext* dc, int32_t x, int32_t y, const char* readSizeCaption);
void DrawMethodCells(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method);

}  // namespace energy
