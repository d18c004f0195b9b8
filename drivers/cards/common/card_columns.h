#pragma once
// The five-column read-method list of the card readers and units: columns 15, 15, 12, 14 and 50
// units of half the font's height plus its leading, the first four captions centred and the last
// left-aligned. In a row the last cell starts 4 units into its column; it is 50 units wide in the
// printers' and units' lists and 54 in the RFID readers'.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace cards {

void DrawCardCaptions(VlDrawContext* dc, int32_t x, int32_t y, const char* const (&captions)[5]);
void DrawCardRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method, int lastWidth);

}  // namespace cards
