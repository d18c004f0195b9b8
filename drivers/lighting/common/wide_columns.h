#pragma once
// The caption and row columns of the relay controllers that count their cells in average
// character widths: 12, 20, 17, 17 and 60 units.
#include "drivers/framework/driver.h"

namespace lighting {

inline drv::ColumnLayout WideColumns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(12, 20, 17, 17, 60);
    l.unit = drv::UnitRule::AveWidthPlusLeading;
    return l;
}

}  // namespace lighting
