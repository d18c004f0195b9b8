#include "scanner/engine/replaceable.h"
#include "scanner/engine/scan_port.h"
#include "scanner/engine/seams/port_threads.h"
#include "scanner/engine/seams/scan_cycle.h"

VL_REPLACEABLE void SelectPortLine(ScanPort* port, int line) {
    if (port == nullptr) return;
    port->lineInUse = static_cast<int8_t>(line);
    SetPortStatusBit(port, 32, static_cast<uint8_t>(line != 0));
}

// Without the dispatch no protocol is ever bound.
VL_REPLACEABLE void UnbindPortProtocol(ScanPort*) {}
