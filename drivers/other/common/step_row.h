#pragma once
// The one-line method row of the PUMPCON controller, which the MultiScan scanner draws too: the
// station, type text, start address, buffer address and read size at 0, 4, 9, 13 and 17 column
// units from x, every number "%3d" (the start address is only shown, so it is never printed in
// hexadecimal). Header only.
#include "drivers/framework/driver.h"

namespace other {

inline void DrawStepRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 4, 9, 13, 17}, drv::StartAddressForm::Decimal});
}

}  // namespace other
