#pragma once
// The read-method columns of a port, drawn by its protocol through the engine's dispatch: a
// built-in protocol's own drawing, or a plug-in's through the plug-in drawing table.
//
// A plug-in is drawn only while the port's driver-busy byte is free. The dispatch would wait up
// to 30 s for it (a line switch rebinding the driver holds it), and the user interface must not
// stop for that long: a busy driver's columns are skipped and shown again at the next paint.
struct ScanPort;
struct SCAN_METHOD_STRUCT;

namespace draw {
class DrawContext;
}

namespace ui {

// false when the columns were skipped because the driver was busy.
bool DrawMethodTitleColumns(ScanPort& port, draw::DrawContext& dc, int x, int y);
bool DrawMethodColumns(ScanPort& port, draw::DrawContext& dc, int x, int y, const SCAN_METHOD_STRUCT& method);

}  // namespace ui
