#pragma once
// The C function table behind every DrawContext's plug-in face (VlDrawContext.ops).
#include "drivers/framework/abi/draw_context.h"

namespace draw {

const VlDrawOps* HostDrawOps();

}  // namespace draw
