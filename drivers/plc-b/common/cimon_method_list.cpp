#include "drivers/plc-b/common/cimon_method_list.h"

#include <cstdio>
#include <strings.h>

#include "drivers/framework/support/draw.h"

namespace cimon {

void DrawMethodRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    drv::DrawOneLineRow(dc, x, y, m);
    char type[sizeof m->typeText + 1] = {};
    std::snprintf(type, sizeof type, "%.*s", static_cast<int>(sizeof m->typeText), m->typeText);
    if (strncasecmp(type, "EXTEND", 6) != 0) return;
    char text[16];
    std::snprintf(text, sizeof text, "%3d", static_cast<int32_t>(m->extraParam[0]));
    drv::TextOutString(dc, x + 50 * drv::CharacterUnit(dc), y, text);
}

}  // namespace cimon
