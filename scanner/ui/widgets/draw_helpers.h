#pragma once
// The small drawing pieces every view shares: solid fills, raised and sunken 3-D frames (white
// and grey edges) and panels made of both, and a scoped wait cursor. Text output (TextOutAt) is
// in view_drawing.h.
#include "scanner/ui/widgets/view_drawing.h"

namespace ui {

// Fills the rectangle, right and bottom edges left out.
void FillRectSolid(DrawContext& dc, const Rect& rect, Color color);
// Fills from (x, y) to (x2, y2), both corners included.
void DrawRectangle(DrawContext& dc, int x, int y, int x2, int y2, Color color);
// Raised frame: white left and top edges, grey right and bottom edges, drawn as one path from
// (left, bottom) up, right, down and back, each segment without its end point.
void Draw3dFrame(DrawContext& dc, int left, int top, int right, int bottom);
void Draw3dFrame(DrawContext& dc, const Rect& rect);
// The same path with grey left and top edges and white right and bottom edges.
void DrawSunkenFrame(DrawContext& dc, int left, int top, int right, int bottom);
// The inside (left + 1, top + 1)..(right - 1, bottom - 1) filled, then the raised frame.
void DrawRaisedPanel(DrawContext& dc, int left, int top, int right, int bottom, Color color);
// The whole rectangle filled (right and bottom left out), then the raised frame on its edges.
void DrawRaisedPanel(DrawContext& dc, const Rect& rect, Color color);
// (left, top)..(right, bottom) filled, corners included, then the sunken frame.
void DrawSunkenPanel(DrawContext& dc, int left, int top, int right, int bottom, Color color);

// Shows the wait cursor on the program's windows for as long as it is held.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    // Puts the former cursors back; a second call does nothing.
    void Restore();

private:
    void* held_ = nullptr;  // the windows and the cursors they had
};

}  // namespace ui
