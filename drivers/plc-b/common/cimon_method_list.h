#pragma once
// The method-list row of the CIMON drivers: station, type, address, buffer and size at steps of
// ten character units, and a sixth column, the first extra field, for the EXTEND types only.
#include <cstdint>

#include "drivers/framework/abi/plugin_interface.h"

namespace cimon {

void DrawMethodRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m);

}  // namespace cimon
