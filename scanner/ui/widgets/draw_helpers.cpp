#include "scanner/ui/widgets/draw_helpers.h"

#include "platform/utf.h"
#include "scanner/ui/operator_interface.h"

namespace ui {

namespace {

// The panel's frames are one MoveTo and four LineTo, each leaving its end point out.
void FramePath(DrawContext& dc, int left, int top, int right, int bottom, Color topLeft, Color bottomRight) {
    const Color pen = dc.SetPenColor(topLeft);
    dc.MoveTo(left, bottom);
    dc.LineTo(left, top);
    dc.LineTo(right, top);
    dc.SetPenColor(bottomRight);
    dc.LineTo(right, bottom);
    dc.LineTo(left, bottom);
    dc.SetPenColor(pen);
}

}  // namespace

void FillRectSolid(DrawContext& dc, const Rect& rect, Color color) { dc.FillRect(rect, color); }

void DrawRectangle(DrawContext& dc, int x, int y, int x2, int y2, Color color) {
    FillRectSolid(dc, Rect{x, y, x2 + 1, y2 + 1}, color);
}

void Draw3dFrame(DrawContext& dc, int left, int top, int right, int bottom) {
    FramePath(dc, left, top, right, bottom, kWhite, kGray);
}

void Draw3dFrame(DrawContext& dc, const Rect& rect) {
    Draw3dFrame(dc, rect.left, rect.top, rect.right, rect.bottom);
}

void DrawSunkenFrame(DrawContext& dc, int left, int top, int right, int bottom) {
    FramePath(dc, left, top, right, bottom, kGray, kWhite);
}

void DrawRaisedPanel(DrawContext& dc, int left, int top, int right, int bottom, Color color) {
    DrawRectangle(dc, left + 1, top + 1, right - 1, bottom - 1, color);
    Draw3dFrame(dc, left, top, right, bottom);
}

void DrawRaisedPanel(DrawContext& dc, const Rect& rect, Color color) {
    FillRectSolid(dc, rect, color);
    Draw3dFrame(dc, rect);
}

void DrawSunkenPanel(DrawContext& dc, int left, int top, int right, int bottom, Color color) {
    DrawRectangle(dc, left, top, right, bottom, color);
    DrawSunkenFrame(dc, left, top, right, bottom);
}

}  // namespace ui

// The forms the application shell draws its status line with.
int TextOutAt(draw::DrawContext* dc, int32_t x, int32_t y, const char16_t* text, int32_t length) {
    if (dc == nullptr || text == nullptr || length < 0) return 0;
    return ui::TextOutAt(*dc, x, y, plat::Utf16ToUtf8(std::u16string_view(text, static_cast<std::size_t>(length))));
}

void DrawRaisedPanel(draw::DrawContext* dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) {
    if (dc != nullptr) ui::DrawRaisedPanel(*dc, left, top, right, bottom, color);
}
