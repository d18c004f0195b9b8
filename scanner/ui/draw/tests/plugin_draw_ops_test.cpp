// The C table plug-ins draw through: the same pixels as the host's own calls, and bad calls from
// a plug-in draw nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "scanner/ui/draw/draw_context.h"

namespace draw {
namespace {

// Sizes are compared first, so the loops read inside both images. The colours must match exactly,
// smoothed glyph edges included.
bool SameImage(const OffscreenSurface& a, const OffscreenSurface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

// White is the state of a new surface, so this tells whether anything visible was drawn.
bool Blank(const OffscreenSurface& s) {
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.Pixel(x, y) != kWhite) return false;
    return true;
}

TEST(PluginDrawOps, DrawLikeTheHostContext) {
    OffscreenSurface hostImage(220, 60);
    DrawContext host(hostImage);
    host.SetTextColor(Rgb(0, 0, 128));
    host.SetBkColor(kSilver);
    host.TextOut(4, 2, std::string_view("station,  type"));
    host.DrawText(std::string_view("12"), Rect{0, 30, 100, 50}, kDtCenter);

    OffscreenSurface pluginImage(220, 60);
    DrawContext ours(pluginImage);
    VlDrawContext* dc = ours.PluginContext();
    // The setters answer the previous colour, which shows that a new context starts with black
    // text on white.
    EXPECT_EQ(dc->ops->SetTextColor(dc, Rgb(0, 0, 128)), kBlack);
    EXPECT_EQ(dc->ops->SetBkColor(dc, kSilver), kWhite);
    // The first 14 bytes are "station,  type", the text the host drew; the rest must be left out.
    EXPECT_EQ(dc->ops->TextOut(dc, 4, 2, "station,  type, and more", 14), 1);  // length in bytes
    const VL_RECT rect{0, 30, 100, 50};
    // Length -1 reads up to the terminating zero, and a single line at the top answers one font
    // height.
    EXPECT_EQ(dc->ops->DrawText(dc, "12", -1, &rect, VL_DT_CENTER), ours.GetTextMetrics().height);
    EXPECT_TRUE(SameImage(hostImage, pluginImage));

    VL_TEXT_METRICS m{};
    ASSERT_EQ(dc->ops->GetTextMetrics(dc, &m), 1);
    const TextMetrics t = ours.GetTextMetrics();
    EXPECT_EQ(m.height, t.height);
    EXPECT_EQ(m.ascent, t.ascent);
    EXPECT_EQ(m.externalLeading, t.externalLeading);
    EXPECT_EQ(m.aveCharWidth, t.aveCharWidth);
    EXPECT_EQ(DrawContext::FromPlugin(dc), &ours);
}

TEST(PluginDrawOps, BadCallsDrawNothing) {
    OffscreenSurface image(100, 30);
    DrawContext ours(image);
    VlDrawContext* dc = ours.PluginContext();
    const VlDrawOps* ops = dc->ops;
    const VL_RECT rect{0, 0, 100, 30};
    // Null text must be refused before its length is looked for, which -1 would otherwise require.
    EXPECT_EQ(ops->TextOut(dc, 0, 0, nullptr, -1), 0);
    EXPECT_EQ(ops->TextOut(dc, 0, 0, "abc", -2), 0);
    EXPECT_EQ(ops->DrawText(dc, "abc", 3, nullptr, 0), 0);
    EXPECT_EQ(ops->GetTextMetrics(dc, nullptr), 0);

    // A context that is not the host's (a plug-in's own struct) is refused, not looked into.
    struct Foreign {
        VlDrawContext base;
        char junk[64];
    } foreign{};
    // The foreign context carries the host's own function table, so a matching ops pointer is not
    // enough to be accepted.
    foreign.base.ops = ops;
    VL_TEXT_METRICS m{};
    EXPECT_EQ(ops->TextOut(&foreign.base, 0, 0, "abc", -1), 0);
    EXPECT_EQ(ops->GetTextMetrics(&foreign.base, &m), 0);
    EXPECT_EQ(ops->SetTextColor(&foreign.base, kRed), kInvalidColor);
    EXPECT_EQ(DrawContext::FromPlugin(nullptr), nullptr);
    // Checked once after all the refused calls, so a stray pixel from one of them would show here.
    EXPECT_TRUE(Blank(image));

    // Malformed UTF-8 still draws (as replacement characters) without upsetting the layout.
    const char bad[] = {'A', static_cast<char>(0xC3), static_cast<char>(0x28), 'B', 0};
    // 0xC3 opens a two-byte sequence, but 0x28 is a plain parenthesis and cannot continue it. The
    // answer must still be the height of one line.
    EXPECT_EQ(ops->DrawText(dc, bad, -1, &rect, VL_DT_LEFT), ours.GetTextMetrics().height);
    EXPECT_FALSE(Blank(image));
}

}  // namespace
}  // namespace draw
