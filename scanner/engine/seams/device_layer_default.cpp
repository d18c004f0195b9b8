// Stand-in for the device layer's close until the device layer is linked in: a port that was never
// opened has nothing to close.
#include "scanner/devices/device_layer.h"
#include "scanner/engine/replaceable.h"

VL_REPLACEABLE int ClosePortDevice(DEVICE_STRUCT*) { return 0; }
