#include "drivers/cards/common/card_columns.h"

namespace cards {

namespace {
drv::ColumnLayout CardColumns(int lastWidth) {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
    layout.lastCellEnd = layout.lastCellStart + lastWidth;
    return layout;
}
}  // namespace

void DrawCardCaptions(VlDrawContext* dc, int32_t x, int32_t y, const char* const (&captions)[5]) {
    drv::DrawCaptionRow(dc, x, y, captions, CardColumns(50));
}

void DrawCardRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method, int lastWidth) {
    drv::DrawMethodRow(dc, x, y, method, CardColumns(lastWidth));
}

}  // namespace cards
