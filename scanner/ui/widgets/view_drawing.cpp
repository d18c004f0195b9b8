#include "scanner/ui/widgets/view_drawing.h"

#include <cairo.h>

#include <algorithm>

namespace ui {

namespace {

thread_local TextTrace* t_trace = nullptr;

void Trace(DrawContext& dc, int x, int y, const Rect* rect, unsigned format, std::string_view text) {
    if (t_trace == nullptr) return;
    TracedText t;
    t.x = x;
    t.y = y;
    if (rect != nullptr) {
        t.rect = *rect;
        t.inRect = true;
    }
    t.format = format;
    t.text = std::string(text);
    t.textColor = dc.TextColor();
    t.bkColor = dc.BkColor();
    t.bkMode = dc.BkMode();
    t_trace->texts.push_back(std::move(t));
}

}  // namespace

int TextOutAt(DrawContext& dc, int x, int y, std::string_view text) {
    Trace(dc, x, y, nullptr, 0, text);
    return dc.TextOut(x, y, text) ? 1 : 0;
}

int DrawTextIn(DrawContext& dc, std::string_view text, const Rect& rect, unsigned format) {
    Trace(dc, rect.left, rect.top, &rect, format, text);
    return dc.DrawText(text, rect, format);
}

void ScrollAreaUp(DrawContext& dc, const Rect& area, int dy) {
    cairo_surface_t* surface = dc.target().surface();
    if (surface == nullptr || dy <= 0 || area.IsEmpty()) return;
    const int left = std::max(area.left, 0);
    const int top = std::max(area.top, 0);
    const int right = std::min(area.right, dc.target().width());
    const int bottom = std::min(area.bottom, dc.target().height());
    if (right <= left || bottom - top <= dy) return;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (data == nullptr) return;
    const std::size_t bytes = static_cast<std::size_t>(right - left) * 4;
    for (int row = top; row < bottom - dy; ++row) {
        std::copy_n(data + static_cast<std::size_t>(row + dy) * stride + left * 4, bytes,
                    data + static_cast<std::size_t>(row) * stride + left * 4);
    }
    cairo_surface_mark_dirty(surface);
}

TextTrace::TextTrace() : previous_(t_trace) { t_trace = this; }
TextTrace::~TextTrace() { t_trace = previous_; }

const TracedText* TextTrace::Find(std::string_view text) const {
    for (const TracedText& t : texts) {
        if (t.text == text) return &t;
    }
    return nullptr;
}

}  // namespace ui
