#include "drivers/energy/common/one_line_rows.h"

#include "drivers/framework/support/draw.h"

namespace energy {

// The start address is drawn in decimal even when it was written in hexadecimal.
void DrawOneLineMethodRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 8, 15, 23, 33}, drv::StartAddressForm::Decimal});
}

}  // namespace energy
