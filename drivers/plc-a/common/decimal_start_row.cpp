#include "drivers/plc-a/common/decimal_start_row.h"

namespace plca {

void DrawDecimalStartRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                         const drv::OneLineLayout& layout) {
    if (!method) return;
    SCAN_METHOD_STRUCT decimal = *method;
    decimal.hexFlags[1] = 0;
    drv::DrawOneLineRow(dc, x, y, &decimal, layout);
}

}  // namespace plca
