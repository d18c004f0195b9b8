#pragma once
// The read-method row of the drivers that draw the start address in decimal however the scan file
// wrote it: the one-line row of the toolkit with the hexadecimal form left out.
#include <cstdint>

#include "drivers/framework/support/draw.h"

namespace plca {

void DrawDecimalStartRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                         const drv::OneLineLayout& layout);

}  // namespace plca
