#pragma once
// Drawing of a built-in protocol's read-method list: one fixed title line, and one row per read
// method in columns measured from the font (station, type text, start address, buffer address,
// read size). A long type text runs on into the next column; nothing is clipped.
#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

namespace builtin {

// Draws the text at (x, y) with the context's current colours. (The driver framework has its own
// routine of this name for the plug-ins; the two live in their own namespaces.)
void TextOutString(VlDrawContext* dc, int x, int y, const char* text);

enum class RowColumns { kFive, kFourNoReadSize };

void DrawMethodRow(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method, RowColumns columns);

}  // namespace builtin
