#pragma once
// The method row of the drivers that draw seven columns: the five decimal columns of the
// one-line form and the line's sixth and seventh fields ("%3d"), at character-unit positions.
#include <cstdio>

#include "drivers/lighting/common/write_only_display.h"

namespace lighting {

inline void DrawSevenColumnRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                               const drv::OneLineLayout& firstFive, int sixth, int seventh) {
    if (!method) return;
    DrawDecimalRow(dc, x, y, method, firstFive);
    const int32_t unit = drv::CharacterUnit(dc);
    const int positions[2] = {sixth, seventh};
    for (int i = 0; i < 2; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d", static_cast<int>(method->extraParam[i]));
        drv::TextOutString(dc, x + unit * positions[i], y, text);
    }
}

}  // namespace lighting
