#include "scanner/ui/draw/draw_context.h"

#include <algorithm>
#include <cairo.h>
#include <map>
#include <mutex>
#include <utility>
#include <pango/pangocairo.h>

#include "platform/utf.h"
#include "scanner/ui/draw/plugin_draw_ops.h"

namespace draw {
namespace {

PangoFontDescription* MakeDescription(const FontSpec& font) {
    PangoFontDescription* desc = pango_font_description_from_string(font.family.c_str());
    pango_font_description_set_absolute_size(desc, static_cast<double>(std::max(font.pixelSize, 1)) * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return desc;
}

// Grey-scale smoothing with metrics hinting: glyph advances land on whole pixels, so widths
// measured once hold wherever the text is drawn.
void SetFontOptions(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

int32_t LogicalWidth(PangoLayout* layout, const char* text) {
    pango_layout_set_text(layout, text, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return logical.width;
}

// Metrics take a few dozen layouts to measure; every context with the same font shares them.
TextMetrics MeasureFont(PangoLayout* layout, const FontSpec& font) {
    static std::mutex mutex;
    static std::map<std::string, TextMetrics> cache;
    const std::string key = font.family + '|' + std::to_string(font.pixelSize) + (font.bold ? "|b" : "|n");
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;

    TextMetrics m;
    PangoFontDescription* desc = MakeDescription(font);
    PangoFontMetrics* pm = pango_context_get_metrics(pango_layout_get_context(layout), desc,
                                                     pango_language_from_string("en"));
    m.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(pm));
    m.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(pm));
    m.height = m.ascent + m.descent;
    const int32_t lineHeight = PANGO_PIXELS_CEIL(pango_font_metrics_get_height(pm));
    m.externalLeading = std::max(0, lineHeight - m.height);
    m.internalLeading = std::max(0, m.height - std::max(font.pixelSize, 1));
    m.aveCharWidth = std::max(1, PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(pm)));
    pango_font_metrics_unref(pm);
    pango_font_description_free(desc);

    char one[2] = {0, 0};
    for (char c = 0x20; c < 0x7F; ++c) {
        one[0] = c;
        m.maxCharWidth = std::max(m.maxCharWidth, LogicalWidth(layout, one));
    }
    cache.emplace(key, m);
    return m;
}

}  // namespace

DrawContext::DrawContext(OffscreenSurface& target) : target_(target) {
    plugin_.base.ops = HostDrawOps();
    plugin_.owner = this;
    Attach();
}

DrawContext::~DrawContext() {
    if (layout_) g_object_unref(layout_);
    if (cr_) cairo_destroy(cr_);
}

void DrawContext::Attach() {
    if (cr_ != nullptr && drawnSurface_ == target_.surface()) return;
    if (layout_) g_object_unref(layout_);
    if (cr_) cairo_destroy(cr_);
    drawnSurface_ = target_.surface();
    cr_ = cairo_create(drawnSurface_);
    // Fills and lines cover whole pixels: no smoothing across pixel edges.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    layout_ = pango_cairo_create_layout(cr_);
    SetFontOptions(pango_layout_get_context(layout_));
    pango_layout_context_changed(layout_);
    ApplyFont();
}

void DrawContext::ApplyFont() {
    PangoFontDescription* desc = MakeDescription(font_);
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    metrics_ = MeasureFont(layout_, font_);
}

COLORREF DrawContext::SetTextColor(COLORREF color) { return std::exchange(textColor_, color); }
COLORREF DrawContext::SetBkColor(COLORREF color) { return std::exchange(bkColor_, color); }
COLORREF DrawContext::SetPenColor(COLORREF color) { return std::exchange(penColor_, color); }

int DrawContext::SetBkMode(int mode) {
    if (mode != kTransparent && mode != kOpaque) return 0;  // the panel answers 0 to a bad mode
    return std::exchange(bkMode_, mode);
}

void DrawContext::SelectFont(const FontSpec& font) {
    font_ = font;
    Attach();
    ApplyFont();
}

void DrawContext::SetSource(COLORREF color) {
    cairo_set_source_rgb(cr_, RedOf(color) / 255.0, GreenOf(color) / 255.0, BlueOf(color) / 255.0);
}

void DrawContext::FillRect(const Rect& rect, COLORREF color) {
    if (rect.IsEmpty()) return;
    Attach();
    SetSource(color);
    cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_fill(cr_);
}

void DrawContext::MoveTo(int32_t x, int32_t y) {
    curX_ = x;
    curY_ = y;
}

void DrawContext::LineTo(int32_t x, int32_t y) {
    Attach();
    const int32_t x0 = curX_;
    const int32_t y0 = curY_;
    curX_ = x;
    curY_ = y;
    const int64_t dx = std::abs(static_cast<int64_t>(x) - x0);
    const int64_t dy = std::abs(static_cast<int64_t>(y) - y0);
    if (dx == 0 && dy == 0) return;
    SetSource(penColor_);
    if (dy == 0) {  // one run of pixels, the end column left out
        const int32_t from = x > x0 ? x0 : x + 1;
        cairo_rectangle(cr_, from, y0, static_cast<double>(dx), 1);
    } else if (dx == 0) {
        const int32_t from = y > y0 ? y0 : y + 1;
        cairo_rectangle(cr_, x0, from, 1, static_cast<double>(dy));
    } else {
        // Bresenham from the start point; the last step (the end point) is not drawn.
        const int32_t sx = x > x0 ? 1 : -1;
        const int32_t sy = y > y0 ? 1 : -1;
        int64_t err = dx - dy;
        int64_t px = x0;
        int64_t py = y0;
        const int64_t steps = std::max(dx, dy);
        for (int64_t i = 0; i < steps; ++i) {
            cairo_rectangle(cr_, static_cast<double>(px), static_cast<double>(py), 1, 1);
            const int64_t e2 = 2 * err;
            if (e2 > -dy) {
                err -= dy;
                px += sx;
            }
            if (e2 < dx) {
                err += dx;
                py += sy;
            }
        }
    }
    cairo_fill(cr_);
}

TextMetrics DrawContext::GetTextMetrics() {
    Attach();
    return metrics_;
}

void DrawContext::PrepareLayout(std::string_view utf8, bool singleLine, int32_t wrapWidth, int alignment) {
    const char* end = nullptr;
    if (g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), &end)) {
        pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
    } else {
        gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
        pango_layout_set_text(layout_, valid, -1);
        g_free(valid);
    }
    pango_layout_set_single_paragraph_mode(layout_, singleLine);
    pango_layout_set_width(layout_, wrapWidth < 0 ? -1 : wrapWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout_, static_cast<PangoAlignment>(alignment));
}

void DrawContext::ShowLayout(int32_t x, int32_t y) {
    // The first line's baseline sits one ascent below y, whatever fallback font a character needed.
    const int32_t baseline = PANGO_PIXELS(pango_layout_get_baseline(layout_));
    SetSource(textColor_);
    cairo_move_to(cr_, x, y + metrics_.ascent - baseline);
    pango_cairo_show_layout(cr_, layout_);
}

Size DrawContext::GetTextExtent(std::string_view utf8) {
    Attach();
    PrepareLayout(utf8, true, -1, PANGO_ALIGN_LEFT);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    return Size{logical.width, metrics_.height};
}

Size DrawContext::GetTextExtent(std::u16string_view text) { return GetTextExtent(plat::Utf16ToUtf8(text)); }

bool DrawContext::TextOut(int32_t x, int32_t y, std::string_view utf8) {
    Attach();
    if (utf8.empty()) return true;
    PrepareLayout(utf8, true, -1, PANGO_ALIGN_LEFT);
    if (bkMode_ == kOpaque) {
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout_, nullptr, &logical);
        FillRect(Rect{x, y, x + logical.width, y + metrics_.height}, bkColor_);
    }
    ShowLayout(x, y);
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

bool DrawContext::TextOut(int32_t x, int32_t y, std::u16string_view text) {
    return TextOut(x, y, plat::Utf16ToUtf8(text));
}

int32_t DrawContext::DrawText(std::string_view utf8, const Rect& rect, uint32_t format) {
    Attach();
    if (utf8.empty()) return 0;
    int alignment = PANGO_ALIGN_LEFT;
    if (format & kDtCenter) alignment = PANGO_ALIGN_CENTER;
    else if (format & kDtRight) alignment = PANGO_ALIGN_RIGHT;

    cairo_save(cr_);
    if (!(format & kDtNoClip)) {
        cairo_rectangle(cr_, rect.left, rect.top, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
        cairo_clip(cr_);
    }
    int32_t result = 0;
    if (format & kDtSingleLine) {
        const Size extent = GetTextExtent(utf8);  // leaves the text in the layout
        int32_t x = rect.left;
        if (alignment == PANGO_ALIGN_CENTER) x = rect.left + (rect.Width() - extent.cx) / 2;
        else if (alignment == PANGO_ALIGN_RIGHT) x = rect.right - extent.cx;
        int32_t y = rect.top;
        if (format & kDtVCenter) y = rect.top + (rect.Height() - extent.cy) / 2;
        else if (format & kDtBottom) y = rect.bottom - extent.cy;
        if (bkMode_ == kOpaque) FillRect(Rect{x, y, x + extent.cx, y + extent.cy}, bkColor_);
        ShowLayout(x, y);
        result = (format & (kDtVCenter | kDtBottom)) ? y + extent.cy - rect.top : extent.cy;
    } else if ((format & kDtWordBreak) && rect.Width() > 0) {
        // Paragraphs wrapped between words to the rectangle's width, each line aligned in it.
        PrepareLayout(utf8, false, rect.Width(), alignment);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout_, nullptr, &logical);
        const int32_t lines = std::max(pango_layout_get_line_count(layout_), 1);
        const int32_t height = std::max(logical.height, metrics_.height * lines);
        if (bkMode_ == kOpaque) {
            FillRect(Rect{rect.left + logical.x, rect.top, rect.left + logical.x + logical.width, rect.top + height},
                     bkColor_);
        }
        ShowLayout(rect.left, rect.top);
        result = height;
    } else {
        // Lines break only at line ends; each is placed like a single line, one font height apart.
        int32_t y = rect.top;
        size_t start = 0;
        while (start <= utf8.size()) {
            size_t stop = utf8.find('\n', start);
            if (stop == std::string_view::npos) stop = utf8.size();
            std::string_view line = utf8.substr(start, stop - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const Size extent = GetTextExtent(line);
            int32_t x = rect.left;
            if (alignment == PANGO_ALIGN_CENTER) x = rect.left + (rect.Width() - extent.cx) / 2;
            else if (alignment == PANGO_ALIGN_RIGHT) x = rect.right - extent.cx;
            if (!line.empty()) {
                if (bkMode_ == kOpaque) FillRect(Rect{x, y, x + extent.cx, y + extent.cy}, bkColor_);
                ShowLayout(x, y);
            }
            y += metrics_.height;
            if (stop == utf8.size()) break;
            start = stop + 1;
        }
        result = y - rect.top;
    }
    cairo_restore(cr_);
    return result;
}

int32_t DrawContext::DrawText(std::u16string_view text, const Rect& rect, uint32_t format) {
    return DrawText(plat::Utf16ToUtf8(text), rect, format);
}

DrawContext* DrawContext::FromPlugin(VlDrawContext* dc) {
    if (dc == nullptr || dc->ops != HostDrawOps()) return nullptr;
    return reinterpret_cast<PluginHeader*>(dc)->owner;
}

DialogBaseUnits GetDialogBaseUnits(DrawContext& dc) {
    const Size alphabet = dc.GetTextExtent(std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits base;
    base.x = (alphabet.cx / 26 + 1) / 2;
    base.y = dc.GetTextMetrics().height;
    return base;
}

Rect MapDialogRect(const Rect& du, DialogBaseUnits base) {
    auto scale = [](int32_t v, int32_t num, int32_t den) {
        // Rounded to the nearest pixel, halves away from zero.
        const int64_t p = static_cast<int64_t>(v) * num;
        return static_cast<int32_t>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
    };
    return Rect{scale(du.left, base.x, 4), scale(du.top, base.y, 8), scale(du.right, base.x, 4),
                scale(du.bottom, base.y, 8)};
}

}  // namespace draw

