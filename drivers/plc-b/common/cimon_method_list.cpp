#include "drivers/plc-b/common/cimon_method_list.h"

#include <cstdio>
#include <strings.h>

#include "drivers/framework/support/draw.h"
#include "drivers/framework/support/port_texts.h"

namespace cimon {

void DrawMethodRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    drv::DrawOneLineRow(dc, x, y, m);
    // The read writes the type text back upper-cased meanwhile: it is loaded atomically.
    if (strncasecmp(drv::TypeText(m).c_str(), "EXTEND", 6) != 0) return;
    char text[16];
    std::snprintf(text, sizeof text, "%3d", static_cast<int32_t>(m->extraParam[0]));
    drv::TextOutString(dc, x + 50 * drv::CharacterUnit(dc), y, text);
}

}  // namespace cimon
