#pragma once
// The status line at the bottom of the main window: the last message, red for about a second
// after it changed, then black, on a raised silver bar.
#include <cstdint>
#include <string>

#include "common/timers.h"
#include "scanner/ui/draw/draw_types.h"

namespace draw {
class DrawContext;
}

namespace app {

inline constexpr int kStatusLineHeight = 20;
inline constexpr uint32_t kStatusRedMs = 1000;

class StatusLine {
public:
    StatusLine();
    // One step of the blink, at every working tick of the main timer. A new last message is
    // taken (with its time) and shown red; 1000 ms after it was taken it turns black. Answers
    // true when the text or the colour changed, so the window repaints.
    bool Blink();

    const std::string& text() const { return text_; }
    // Raised with every new message taken (the last message's counter when it was taken).
    int32_t counter() const { return counter_; }
    draw::COLORREF color() const { return color_; }

    // Paints the bar into a client area of width x height: a raised silver panel along the
    // bottom 20 pixels, the text at (8, bottom - 19).
    void Paint(draw::DrawContext& dc, int32_t width, int32_t height) const;

private:
    std::string text_;
    int32_t counter_ = 0;
    TickStopwatch stopwatch_;
    draw::COLORREF color_ = draw::kBlack;
};

}  // namespace app
