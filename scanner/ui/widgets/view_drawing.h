#pragma once
// What the views draw with: the host's drawing context (DrawContext over an off-screen surface,
// with the panel's pixel rules), the colours of the views, and the two ways the views put text on
// it. Every view text goes through TextOutAt or DrawTextIn, so a TextTrace can follow what a view
// wrote where (the layout tests read it alongside the pixels).
#include <string>
#include <string_view>
#include <vector>

#include "scanner/ui/draw/draw_context.h"

namespace ui {

using draw::DrawContext;
using draw::Rect;
using Color = draw::COLORREF;
using draw::Rgb;

inline constexpr Color kBlack = draw::kBlack;
inline constexpr Color kWhite = draw::kWhite;
inline constexpr Color kGray = draw::kGray;
inline constexpr Color kLightGray = draw::kSilver;
inline constexpr Color kRed = draw::kRed;
inline constexpr Color kNavy = Rgb(0, 0, 128);
inline constexpr Color kYellow = Rgb(255, 255, 0);
inline constexpr Color kCyan = Rgb(0, 255, 255);

using draw::kOpaque;
using draw::kTransparent;
using draw::kDtCenter;
using draw::kDtLeft;
using draw::kDtRight;
using draw::kDtSingleLine;
using draw::kDtVCenter;

// The text at (x, y) in the context's current text colour, background colour and mode (the
// panel's text output without options, clipping or spacing). Answers 1, 0 when nothing could be
// drawn.
int TextOutAt(DrawContext& dc, int x, int y, std::string_view text);
// The text into the rectangle by the format flags, clipped to it.
int DrawTextIn(DrawContext& dc, std::string_view text, const Rect& rect, unsigned format);

// Line height h = font height + external leading.
inline int LineHeight(DrawContext& dc) {
    const draw::TextMetrics m = dc.GetTextMetrics();
    return m.height + m.externalLeading;
}

// Moves the pixels of the area up by dy within it; what scrolls out is lost, what is uncovered
// keeps its old pixels (the caller paints it).
void ScrollAreaUp(DrawContext& dc, const Rect& area, int dy);

// One text a view drew.
struct TracedText {
    int x = 0;
    int y = 0;
    Rect rect;              // DrawTextIn only
    bool inRect = false;
    unsigned format = 0;
    std::string text;
    Color textColor = 0;
    Color bkColor = 0;
    int bkMode = 0;
};

// While one exists, the texts drawn on this thread are recorded in it.
class TextTrace {
public:
    TextTrace();
    ~TextTrace();
    TextTrace(const TextTrace&) = delete;
    TextTrace& operator=(const TextTrace&) = delete;

    std::vector<TracedText> texts;
    // The first text equal to the given one, or null.
    const TracedText* Find(std::string_view text) const;
    void Clear() { texts.clear(); }

private:
    TextTrace* previous_;
};

}  // namespace ui
