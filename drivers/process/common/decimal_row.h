#pragma once
// A one-line read-method row whose start address is always drawn in decimal ("%3d"), also when
// it was typed in hexadecimal: station, type text, start address, buffer address and read size at
// their positions in character units right of x (a negative position leaves the cell out).
#include <cstdio>

#include "drivers/framework/driver.h"

namespace proc {

inline void DrawDecimalRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                           const int (&positions)[5]) {
    if (!method) return;
    const int32_t unit = drv::CharacterUnit(dc);
    char cells[5][48];
    std::snprintf(cells[0], sizeof cells[0], "%3d", method->station);
    std::snprintf(cells[1], sizeof cells[1], "%.*s", static_cast<int>(sizeof method->typeText), method->typeText);
    std::snprintf(cells[2], sizeof cells[2], "%3d", method->startAddress);
    std::snprintf(cells[3], sizeof cells[3], "%3d", method->bufferAddress);
    std::snprintf(cells[4], sizeof cells[4], "%3d", method->readSize);
    for (int i = 0; i < 5; ++i) {
        if (positions[i] >= 0) drv::TextOutString(dc, x + unit * positions[i], y, cells[i]);
    }
}

}  // namespace proc
