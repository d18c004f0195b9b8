#include "drivers/energy/common/method_rows.h"

#include "drivers/framework/support/draw.h"

namespace energy {

namespace {

drv::ColumnLayout Columns() { return drv::ColumnLayout::Widths(15, 15, 12, 14, 50); }

}  // namespace

void DrawMethodCaptions(VlDrawContext* dc, int32_t x, int32_t y, const char* readSizeCaption) {
    const char* const captions[] = {"Station,", "read type,", "start address,", "buf address,", readSizeCaption};
    drv::DrawCaptionRow(dc, x, y, captions, Columns());
}

void DrawMethodCells(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}

}  // namespace energy
