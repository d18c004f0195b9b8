#pragma once
// The caption line most single-command energy drivers draw over their read methods: "Station,",
// "read Command,", "start address,", "buf address," and the driver's own read-size caption, the
// first four centred and the last left-aligned, in the cells of the driver's layout (the
// framework's standard cells, or the same cells counted in average character width for the
// old-framework drivers).
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/support/draw.h"

namespace energy {

void DrawCommandCaptions(VlDrawContext* dc, int32_t x, int32_t y, const char* readSizeCaption,
                         const drv::ColumnLayout& layout);

}  // namespace energy
