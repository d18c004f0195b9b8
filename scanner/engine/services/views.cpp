#include "scanner/engine/services/views.h"

#include <cstdio>
#include <cstdlib>

#include "scanner/engine/replaceable.h"

VL_REPLACEABLE int MemoryViewPort = 0;

// Without the operator interface the dialogs have nothing to show.
VL_REPLACEABLE void ShowConfigDialog(void*) {}
VL_REPLACEABLE void ShowWordWriteDialog(void*) {}
VL_REPLACEABLE void ShowBitWriteDialog(void*) {}
VL_REPLACEABLE void ShowVirtualWriteDialog(void*) {}

VL_REPLACEABLE int RoundToInt(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", value);
    // strtol saturates where atoi would overflow on a huge value.
    long parsed = std::strtol(text, nullptr, 10);
    if (parsed > 2147483647L) return 2147483647;
    if (parsed < -2147483647L - 1) return -2147483647 - 1;
    return static_cast<int>(parsed);
}
