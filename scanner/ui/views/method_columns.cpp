#include "scanner/ui/views/method_columns.h"

#include "scanner/engine/protocol_dispatch.h"
#include "scanner/host/scan_port.h"
#include "scanner/ui/draw/draw_context.h"
#include "scanner/ui/views/scan_cells.h"

namespace ui {

namespace {

bool DriverBusy(const ScanPort& port) {
    return ReadShared(port.protocolType) == PROTOCOL_TYPE_DRIVER && port.driverBusy.load(std::memory_order_acquire) != 0;
}

}  // namespace

bool DrawMethodTitleColumns(ScanPort& port, draw::DrawContext& dc, int x, int y) {
    if (DriverBusy(port)) return false;
    DispatchDrawMethodTitle(&port, dc.PluginContext(), x, y);
    return true;
}

bool DrawMethodColumns(ScanPort& port, draw::DrawContext& dc, int x, int y, const SCAN_METHOD_STRUCT& method) {
    if (DriverBusy(port)) return false;
    DispatchDrawMethod(dc.PluginContext(), x, y, &port, &method);
    return true;
}

}  // namespace ui
