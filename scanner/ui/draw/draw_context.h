#pragma once
// The host's drawing context: what the views, the status line, the built-in protocols and the
// plug-ins draw with. It keeps the panel's pixel rules so layouts computed for the panel come out
// the same:
//   - a filled rectangle covers left..right-1 and top..bottom-1 (right and bottom edges outside);
//   - a line is one pixel wide and leaves its end point out (MoveTo / LineTo);
//   - text is placed by its top-left corner, in the text colour, on a box of the background colour
//     when the background mode is opaque; its height is the font's ascent + descent;
//   - geometry comes from the font's metrics (line height, average width, dialog units).
// Drawing goes into an OffscreenSurface; nothing here needs a display. One context is used on one
// thread (the user-interface thread).
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/framework/abi/draw_context.h"
#include "scanner/ui/draw/draw_types.h"
#include "scanner/ui/draw/offscreen_surface.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace draw {

// Latin text from DejaVu Sans; Hangul falls back to Nanum Gothic.
inline constexpr const char* kDefaultFontFamily = "DejaVu Sans,NanumGothic";
inline constexpr int32_t kDefaultFontPixels = 12;

struct FontSpec {
    std::string family = kDefaultFontFamily;
    int32_t pixelSize = kDefaultFontPixels;  // em size in pixels
    bool bold = false;
};

class DrawContext {
public:
    explicit DrawContext(OffscreenSurface& target);
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    OffscreenSurface& target() { return target_; }

    // Colours and modes; each setter answers the previous value. Start: black text on an opaque
    // white background, black pen.
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int mode);
    COLORREF SetPenColor(COLORREF color);
    COLORREF TextColor() const { return textColor_; }
    COLORREF BkColor() const { return bkColor_; }
    int BkMode() const { return bkMode_; }

    void SelectFont(const FontSpec& font);
    const FontSpec& Font() const { return font_; }

    // Fills left..right-1, top..bottom-1. An empty rectangle fills nothing.
    void FillRect(const Rect& rect, COLORREF color);
    // Moves the current position without drawing.
    void MoveTo(int32_t x, int32_t y);
    // A one-pixel line in the pen colour from the current position to (x, y), the end point left
    // out; the current position becomes (x, y).
    void LineTo(int32_t x, int32_t y);

    // The metrics of the selected font.
    TextMetrics GetTextMetrics();
    // Width and height (ascent + descent) of one line of text.
    Size GetTextExtent(std::string_view utf8);
    Size GetTextExtent(std::u16string_view text);

    // One line of text with its top-left corner at (x, y). Line ends are drawn as characters,
    // not followed. Answers false only for a context that cannot draw.
    bool TextOut(int32_t x, int32_t y, std::string_view utf8);
    bool TextOut(int32_t x, int32_t y, std::u16string_view text);

    // Text into a rectangle with format flags (kDtLeft/Center/Right, kDtVCenter/Bottom with
    // kDtSingleLine, kDtWordBreak, kDtNoClip); drawing is clipped to the rectangle unless
    // kDtNoClip. Answers the height of the text, or with kDtVCenter / kDtBottom the offset from
    // rect.top to the bottom of the drawn text.
    int32_t DrawText(std::string_view utf8, const Rect& rect, uint32_t format);
    int32_t DrawText(std::u16string_view text, const Rect& rect, uint32_t format);

    // The context as a plug-in sees it (drivers/framework/abi/draw_context.h).
    VlDrawContext* PluginContext() { return &plugin_.base; }
    // The host context behind a plug-in context, or null when it is not one of ours.
    static DrawContext* FromPlugin(VlDrawContext* dc);

private:
    struct PluginHeader {
        VlDrawContext base;  // first member: what the plug-in holds
        DrawContext* owner;
    };

    void SetSource(COLORREF color);
    void Attach();  // (re)creates cr_ and layout_ when the target's image changed
    void ApplyFont();
    // Puts the text into the layout: one line (line ends drawn as characters) or paragraphs
    // wrapped at wrapWidth pixels (< 0: no wrapping). Bad UTF-8 is drawn as U+FFFD.
    void PrepareLayout(std::string_view utf8, bool singleLine, int32_t wrapWidth, int alignment);
    // Draws the prepared layout with its first line's top at y.
    void ShowLayout(int32_t x, int32_t y);

    OffscreenSurface& target_;
    cairo_surface_t* drawnSurface_ = nullptr;  // the image cr_ was made for
    cairo_t* cr_ = nullptr;
    PangoLayout* layout_ = nullptr;
    FontSpec font_;
    COLORREF textColor_ = kBlack;
    COLORREF bkColor_ = kWhite;
    int bkMode_ = kOpaque;
    COLORREF penColor_ = kBlack;
    int32_t curX_ = 0;
    int32_t curY_ = 0;
    TextMetrics metrics_;
    PluginHeader plugin_;
};

// Dialog-unit geometry: base units from the font (the average width of the Latin alphabet and the
// font height), and a rectangle in dialog units mapped to pixels (x * baseX / 4, y * baseY / 8).
struct DialogBaseUnits {
    int32_t x = 0;
    int32_t y = 0;
};
DialogBaseUnits GetDialogBaseUnits(DrawContext& dc);
Rect MapDialogRect(const Rect& dialogUnits, DialogBaseUnits base);

}  // namespace draw

