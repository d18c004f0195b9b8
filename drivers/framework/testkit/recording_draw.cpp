#include <cstring>

#include "drivers/framework/testkit/recording_draw.h"

namespace vl::testkit {

struct DrawOpsAccess {
    static RecordingDraw* Owner(VlDrawContext* dc) {
        return reinterpret_cast<RecordingDraw::Context_*>(dc)->owner;
    }
    static std::string Text(const char* text, int32_t length) {
        if (!text) return std::string();
        return length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    }
    static int GetTextMetrics(VlDrawContext* dc, VL_TEXT_METRICS* out) {
        if (!out) return 0;
        *out = Owner(dc)->metrics_;
        return 1;
    }
    static int TextOut(VlDrawContext* dc, int32_t x, int32_t y, const char* text, int32_t length) {
        RecordingDraw::Call c{RecordingDraw::Call::TextOut, Text(text, length), x, y, {}, 0};
        Owner(dc)->calls_.push_back(c);
        return 1;
    }
    static int DrawText(VlDrawContext* dc, const char* text, int32_t length, const VL_RECT* rect,
                        uint32_t format) {
        RecordingDraw::Call c{RecordingDraw::Call::DrawText, Text(text, length), 0, 0,
                              rect ? *rect : VL_RECT{}, format};
        Owner(dc)->calls_.push_back(c);
        return Owner(dc)->metrics_.height;
    }
    static VL_COLORREF SetColor(VlDrawContext*, VL_COLORREF color) { return color; }
};

const VlDrawOps RecordingDraw::kOps = {
    &DrawOpsAccess::GetTextMetrics, &DrawOpsAccess::TextOut, &DrawOpsAccess::DrawText,
    &DrawOpsAccess::SetColor, &DrawOpsAccess::SetColor,
};

RecordingDraw::RecordingDraw(VL_TEXT_METRICS metrics) : metrics_(metrics) {
    context_.base.ops = &kOps;
    context_.owner = this;
}

VL_TEXT_METRICS RecordingDraw::DefaultMetrics() {
    VL_TEXT_METRICS m{};
    m.height = 16;
    m.ascent = 13;
    m.descent = 3;
    m.externalLeading = 2;
    m.aveCharWidth = 7;
    m.maxCharWidth = 14;
    return m;
}

}  // namespace vl::testkit
