// The two drawing helpers of the operator interface that the status line uses, drawn to the same
// rules. Weak: the operator interface's own definitions take their place wherever they are linked.
#include "scanner/app/seams/ui_seams.h"

#include <string_view>

#include "scanner/ui/draw/draw_context.h"

__attribute__((weak)) int TextOutAt(draw::DrawContext* dc, int32_t x, int32_t y, const char16_t* text,
                                    int32_t length) {
    if (dc == nullptr || text == nullptr || length < 0) return 0;
    return dc->TextOut(x, y, std::u16string_view(text, static_cast<size_t>(length))) ? 1 : 0;
}

__attribute__((weak)) void DrawRaisedPanel(draw::DrawContext* dc, int32_t left, int32_t top, int32_t right,
                                           int32_t bottom, uint32_t color) {
    if (dc == nullptr) return;
    dc->FillRect(draw::Rect{left + 1, top + 1, right, bottom}, color);
    const draw::COLORREF pen = dc->SetPenColor(draw::kWhite);
    dc->MoveTo(left, bottom);
    dc->LineTo(left, top);
    dc->LineTo(right, top);
    dc->SetPenColor(draw::kGray);
    dc->LineTo(right, bottom);
    dc->LineTo(left, bottom);
    dc->SetPenColor(pen);
}
