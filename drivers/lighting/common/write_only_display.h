#pragma once
// What the write-only display drivers of the family share: the frame sent with no answer awaited
// and the method row drawn in decimal columns.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace lighting {

// Clears the device's input, sends the frame and ends the code view's send line; the work area
// is left holding no pending reply (receivedCount 0, replyLength as the device's old hosts set
// it). Nothing received afterwards is read.
inline void SendUnanswered(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, int32_t replyLength) {
    drv::SendFrame(port, frame, length, true);
    port->replyLength = replyLength;
    port->receivedCount = 0;
}

// The row of a read method: station, type text, start address (decimal however it was written),
// buffer address and read size at the given character-unit positions right of x.
inline void DrawDecimalRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                           const drv::OneLineLayout& layout = drv::OneLineLayout{{0, 4, 7, 11, 15}}) {
    if (!method) return;
    SCAN_METHOD_STRUCT decimal = *method;
    decimal.hexFlags[1] = 0;
    drv::DrawOneLineRow(dc, x, y, &decimal, layout);
}

}  // namespace lighting
