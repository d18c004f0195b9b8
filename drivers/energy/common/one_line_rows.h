#pragma once
// The one-line port view several old-framework energy drivers draw: the caption as one text
// line at (x, y), and each read method's row with the station number ("%3d"), the type text, the
// start address (decimal), the buffer address and the read size at 0, 8, 15, 23 and 33 units
// right of x (a unit is half of the font's height plus its external leading).
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

namespace energy {

void DrawOneLineMethodRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method);

}  // namespace energy
