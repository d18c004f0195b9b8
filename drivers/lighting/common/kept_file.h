#pragma once
// Side files that keep a port's values across restarts are written whole, through the toolkit's
// drv::WriteFileWhole (a file beside the old one takes its place once every byte is written).
#include "drivers/framework/support/whole_file.h"

namespace lighting {

using drv::WriteFileWhole;

}  // namespace lighting
