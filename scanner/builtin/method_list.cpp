#include "scanner/builtin/method_list.h"

#include <cstdio>
#include <cstring>

#include "drivers/framework/support/method_fields.h"

namespace builtin {

void TextOutString(VlDrawContext* dc, int x, int y, const char* text) {
    if (!dc || !dc->ops || !dc->ops->TextOut || !text) return;
    dc->ops->TextOut(dc, x, y, text, static_cast<int32_t>(std::strlen(text)));
}

void DrawMethodRow(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method, RowColumns columns) {
    if (!dc || !dc->ops || !method) return;
    VL_TEXT_METRICS metrics{};
    if (dc->ops->GetTextMetrics) dc->ops->GetTextMetrics(dc, &metrics);
    const int u = (metrics.height + metrics.externalLeading) / 2;

    // The row is drawn on the user-interface thread while a protocol may write the read size back
    // on the port's thread (PCD lowers it to what one request carries): the fields a read writes
    // are loaded atomically.
    char cell[64];
    std::snprintf(cell, sizeof cell, "%3d", method->station);
    TextOutString(dc, x, y, cell);
    // The type text field need not end in a zero byte.
    char type[sizeof method->typeText + 1];
    drv::LoadMethodText(method->typeText, type);
    TextOutString(dc, x + 4 * u, y, type);
    std::snprintf(cell, sizeof cell, "%3d", drv::LoadMethodField(method->startAddress));
    TextOutString(dc, x + 7 * u, y, cell);
    std::snprintf(cell, sizeof cell, "%3d", method->bufferAddress);
    TextOutString(dc, x + 11 * u, y, cell);
    if (columns == RowColumns::kFive) {
        std::snprintf(cell, sizeof cell, "%3d", drv::LoadMethodField(method->readSize));
        TextOutString(dc, x + 15 * u, y, cell);
    }
}

}  // namespace builtin
