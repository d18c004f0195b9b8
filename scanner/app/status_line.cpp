#include "scanner/app/status_line.h"

#include "platform/utf.h"
#include "scanner/host/last_message.h"
#include "scanner/ui/draw/draw_context.h"
#include "scanner/ui/operator_interface.h"

namespace app {

StatusLine::StatusLine() { stopwatch_.Reset(); }

bool StatusLine::Blink() {
    const int32_t counter = LastMessageCounter();
    if (counter == counter_) {
        const draw::COLORREF color = stopwatch_.IsExpired(kStatusRedMs) ? draw::kBlack : draw::kRed;
        if (color == color_) return false;
        color_ = color;
        return true;
    }
    GetLastMessageText(text_);
    counter_ = counter;
    stopwatch_.Reset();
    color_ = draw::kRed;
    return true;
}

void StatusLine::Paint(draw::DrawContext& dc, int32_t width, int32_t height) const {
    const int32_t bottom = height;
    DrawRaisedPanel(&dc, 0, bottom - kStatusLineHeight, width - 1, bottom - 1, draw::kSilver);
    dc.SetTextColor(color_);
    dc.SetBkColor(draw::kSilver);
    dc.SetBkMode(draw::kOpaque);
    const std::u16string wide = plat::Utf8ToUtf16(text_);
    TextOutAt(&dc, 8, bottom - 19, wide.c_str(), static_cast<int32_t>(wide.size()));
}

}  // namespace app
