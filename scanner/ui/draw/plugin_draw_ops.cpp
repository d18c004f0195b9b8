// The drawing functions a plug-in calls through VlDrawOps, over the host's DrawContext. A plug-in
// hands back whatever it was given, so each call first checks that the context is one of ours and
// that the text and lengths are usable; a bad call draws nothing and answers 0.
#include "scanner/ui/draw/plugin_draw_ops.h"

#include <cstring>
#include <string_view>

#include "scanner/ui/draw/draw_context.h"

namespace draw {
namespace {

// A plug-in's text: length -1 means up to the terminating zero; any other negative length is bad.
bool PluginText(const char* text, int32_t length, std::string_view& out) {
    if (text == nullptr || length < -1) return false;
    out = length == -1 ? std::string_view(text, std::strlen(text))
                       : std::string_view(text, static_cast<size_t>(length));
    return true;
}

int OpGetTextMetrics(VlDrawContext* dc, VL_TEXT_METRICS* out) {
    DrawContext* host = DrawContext::FromPlugin(dc);
    if (host == nullptr || out == nullptr) return 0;
    const TextMetrics m = host->GetTextMetrics();
    out->height = m.height;
    out->ascent = m.ascent;
    out->descent = m.descent;
    out->internalLeading = m.internalLeading;
    out->externalLeading = m.externalLeading;
    out->aveCharWidth = m.aveCharWidth;
    out->maxCharWidth = m.maxCharWidth;
    return 1;
}

int OpTextOut(VlDrawContext* dc, int32_t x, int32_t y, const char* text, int32_t length) {
    DrawContext* host = DrawContext::FromPlugin(dc);
    std::string_view view;
    if (host == nullptr || !PluginText(text, length, view)) return 0;
    return host->TextOut(x, y, view) ? 1 : 0;
}

int OpDrawText(VlDrawContext* dc, const char* text, int32_t length, const VL_RECT* rect, uint32_t format) {
    DrawContext* host = DrawContext::FromPlugin(dc);
    std::string_view view;
    if (host == nullptr || rect == nullptr || !PluginText(text, length, view)) return 0;
    return host->DrawText(view, Rect{rect->left, rect->top, rect->right, rect->bottom}, format);
}

VL_COLORREF OpSetTextColor(VlDrawContext* dc, VL_COLORREF color) {
    DrawContext* host = DrawContext::FromPlugin(dc);
    return host ? host->SetTextColor(color) : kInvalidColor;
}

VL_COLORREF OpSetBkColor(VlDrawContext* dc, VL_COLORREF color) {
    DrawContext* host = DrawContext::FromPlugin(dc);
    return host ? host->SetBkColor(color) : kInvalidColor;
}

const VlDrawOps kOps = {&OpGetTextMetrics, &OpTextOut, &OpDrawText, &OpSetTextColor, &OpSetBkColor};

}  // namespace

const VlDrawOps* HostDrawOps() { return &kOps; }

}  // namespace draw
