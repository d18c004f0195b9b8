// Pixel rules of the drawing context, checked on an off-screen surface.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "scanner/ui/draw/draw_context.h"

namespace draw {
namespace {

// The box around every pixel that is not white, or an empty rect when there is none.
Rect InkBox(const OffscreenSurface& s, COLORREF background = kWhite) {
    // The box starts inside out, so the first differing pixel sets all four sides: a lone pixel at
    // (2,3) gives {2, 3, 3, 4}. Right and bottom lie one past the last such pixel. The colour that
    // counts as empty is the background argument, white unless given.
    Rect box{s.width(), s.height(), 0, 0};
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            if (s.Pixel(x, y) == background) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box.IsEmpty() ? Rect{} : box;
}

// Only exact matches count, and the area's right and bottom edges are left out, so a solid area
// answers width times height.
int CountPixels(const OffscreenSurface& s, COLORREF color, const Rect& area) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) n += s.Pixel(x, y) == color;
    return n;
}

TEST(DrawContextShapes, FilledRectangleLeavesRightAndBottomEdgesOut) {
    struct Case {
        Rect rect;
        Rect inked;  // what must be covered, exactly
    } cases[] = {
        {{2, 3, 3, 4}, {2, 3, 3, 4}},          // one pixel: the inclusive (2,3)-(2,3) of the views
        {{0, 0, 5, 2}, {0, 0, 5, 2}},
        {{4, 4, 4, 9}, {}},                    // no width
        {{6, 6, 2, 2}, {}},                    // inverted
        {{-3, -3, 2, 2}, {0, 0, 2, 2}},        // cut at the surface edge
    };
    // Each case gets a new white surface, so ink from one case cannot hide a miss in the next.
    for (const Case& c : cases) {
        OffscreenSurface s(12, 12);
        DrawContext dc(s);
        dc.FillRect(c.rect, kRed);
        const Rect box = InkBox(s);
        EXPECT_EQ(box.left, c.inked.left);
        EXPECT_EQ(box.top, c.inked.top);
        EXPECT_EQ(box.right, c.inked.right);
        EXPECT_EQ(box.bottom, c.inked.bottom);
        // The box alone would not notice a hole inside the rectangle; the count does. For the
        // empty cases both sides are 0.
        EXPECT_EQ(CountPixels(s, kRed, box), box.Width() * box.Height());
    }
}

TEST(DrawContextShapes, RaisedFrameLinesStopOnePixelShortOfEachEnd) {
    // The views' raised frame of (0, 0, 10, 10): one path, white then gray.
    OffscreenSurface s(12, 12);
    // On a new white surface the white half of the frame could not be told from the background.
    s.Clear(kSilver);
    DrawContext dc(s);
    dc.MoveTo(0, 10);
    dc.SetPenColor(kWhite);
    dc.LineTo(0, 0);
    dc.LineTo(10, 0);
    // Changing the pen colour keeps the current position, so the next line starts at (10,0), the
    // very pixel the white line left out as its end.
    dc.SetPenColor(kGray);
    dc.LineTo(10, 10);
    dc.LineTo(0, 10);

    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            COLORREF want = kSilver;
            // The upward line covers (0,10) to (0,1) and leaves (0,0) to the next line, which runs
            // from there to (9,0).
            if ((x == 0 && y >= 1 && y <= 10) || (y == 0 && x <= 9)) want = kWhite;
            // The gray lines cover (10,0) to (10,9), then (10,10) back to (1,10). The path's last
            // point (0,10) is left out and so keeps the white of the first line.
            if ((x == 10 && y <= 9) || (y == 10 && x >= 1 && x <= 10)) want = kGray;
            EXPECT_EQ(s.Pixel(x, y), want) << "pixel " << x << "," << y;
        }
    }
}

TEST(DrawContextShapes, SlantedLinesLeaveTheirEndPointOutInBothDirections) {
    using Pixels = std::set<std::pair<int, int>>;
    // The first two cases cover the same diagonal from opposite ends, and each misses a different
    // corner. In the third, y grows by half a pixel per column, and the halves stay on the upper
    // row: x = 1 gives y = 0, x = 3 gives y = 1. A line without length draws nothing.
    struct Case {
        int x0, y0, x1, y1;
        Pixels drawn;
    } cases[] = {
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {4, 4, 0, 0, {{4, 4}, {3, 3}, {2, 2}, {1, 1}}},
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {5, 5, 5, 5, {}},
    };
    for (const Case& c : cases) {
        OffscreenSurface s(8, 8);
        DrawContext dc(s);
        dc.MoveTo(c.x0, c.y0);
        dc.LineTo(c.x1, c.y1);
        // No pen colour was set, so the lines are expected in black. Only pure black is collected,
        // so a smoothed line would leave points missing from the set.
        Pixels got;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (s.Pixel(x, y) == kBlack) got.insert({x, y});
        EXPECT_EQ(got, c.drawn) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(DrawContextText, MetricsComeFromTheSelectedFont) {
    OffscreenSurface s(10, 10);
    DrawContext dc(s);
    const TextMetrics small = dc.GetTextMetrics();
    // The height is made of ascent and descent alone; leading is not added on top.
    EXPECT_EQ(small.height, small.ascent + small.descent);
    EXPECT_GE(small.height, kDefaultFontPixels);
    EXPECT_GT(small.aveCharWidth, 0);
    EXPECT_GE(small.maxCharWidth, small.aveCharWidth);

    dc.SelectFont(FontSpec{kDefaultFontFamily, 24, false});
    const TextMetrics big = dc.GetTextMetrics();
    EXPECT_GT(big.height, small.height + 8);
    EXPECT_GT(big.aveCharWidth, small.aveCharWidth);

    // Whole-pixel advances: a text measures the sum of its parts.
    const Size w = dc.GetTextExtent(std::string_view("W"));
    // Rounding only the total would break this: a W of 9.4 pixels would measure 9 alone, but four
    // of them 38 instead of 36.
    EXPECT_EQ(dc.GetTextExtent(std::string_view("WWWW")).cx, 4 * w.cx);
    EXPECT_EQ(w.cy, big.height);
    EXPECT_EQ(dc.GetTextExtent(std::string_view("")).cx, 0);
}

TEST(DrawContextText, OpaqueTextFillsExactlyItsExtentAndTransparentTextOnlyInks) {
    const std::string text = "Port 3 time-out";
    for (int mode : {kOpaque, kTransparent}) {
        OffscreenSurface s(200, 40);
        DrawContext dc(s);
        dc.SetBkMode(mode);
        // The background colour is set in both modes, so that the transparent pass can prove it is
        // not used.
        dc.SetBkColor(kSilver);
        dc.SetTextColor(kRed);
        const Size extent = dc.GetTextExtent(text);
        ASSERT_TRUE(dc.TextOut(8, 5, text));

        const Rect box = InkBox(s);
        // TextOut takes the top left corner of the text's box, not its baseline, so the extent is
        // simply added to (8,5).
        const Rect expected{8, 5, 8 + extent.cx, 5 + extent.cy};
        // In either mode no pixel may fall outside the measured extent; only the opaque mode must
        // also reach all four edges, which is checked further down.
        EXPECT_GE(box.left, expected.left);
        EXPECT_GE(box.top, expected.top);
        EXPECT_LE(box.right, expected.right);
        EXPECT_LE(box.bottom, expected.bottom);
        int inked = 0;  // smoothed glyph edges blend; count what is neither paper nor box
        for (int y = expected.top; y < expected.bottom; ++y)
            for (int x = expected.left; x < expected.right; ++x) {
                const COLORREF p = s.Pixel(x, y);
                // Smoothing mixes the red text with white or silver, and every such mix keeps more
                // red than green.
                if (p != kWhite && p != kSilver) {
                    ++inked;
                    EXPECT_GT(RedOf(p), GreenOf(p)) << "glyph pixels lean to the text colour";
                }
            }
        // Without a minimum, text that drew no glyphs at all would pass the transparent pass.
        EXPECT_GT(inked, 20);
        if (mode == kOpaque) {
            EXPECT_EQ(box.left, expected.left);
            EXPECT_EQ(box.top, expected.top);
            EXPECT_EQ(box.right, expected.right);
            EXPECT_EQ(box.bottom, expected.bottom);
            EXPECT_EQ(s.Pixel(expected.left, expected.bottom - 1), kSilver);  // corner under no glyph
        } else {
            EXPECT_EQ(CountPixels(s, kSilver, expected), 0);
        }
    }
}

TEST(DrawContextText, HangulIsDrawnThroughTheFallbackFont) {
    OffscreenSurface s(120, 30);
    DrawContext dc(s);
    // With an opaque background the box would be filled even if no glyph had been drawn.
    dc.SetBkMode(kTransparent);
    const std::u16string korean = u"\uD1B5\uC2E0";  // "통신"
    ASSERT_TRUE(dc.TextOut(2, 2, korean));
    const Rect box = InkBox(s);
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_GT(box.Width(), dc.GetTextMetrics().aveCharWidth);  // two full-width syllables
    // One pixel of slack is allowed below the line height of the selected font, since the glyphs
    // come from another one.
    EXPECT_LE(box.bottom, 2 + dc.GetTextMetrics().height + 1);
}

TEST(DrawContextText, TextIntoARectangleIsAlignedAndClipped) {
    const std::string text = "ABC";
    OffscreenSurface probe(10, 10);
    DrawContext measure(probe);
    // The expected positions are computed from a separate context with the same default font, so
    // the cases do not depend on the font's actual size.
    const Size extent = measure.GetTextExtent(text);
    const int h = measure.GetTextMetrics().height;

    // The rectangle is 100 wide and 40 high. With a text 30 wide and 16 high, centring gives left
    // 10 + 35 = 45 and right alignment 110 - 30 = 80. Centred vertically the top is 10 + 12 = 22
    // and the answer 12 + 16 = 28; at the bottom the top is 34 and the answer 40. The answer is
    // thus the distance from the rectangle's top to the text's bottom.
    struct Case {
        uint32_t format;
        int expectedLeft;   // left edge of the text's background box
        int expectedTop;
        int answer;
    } cases[] = {
        {kDtLeft, 10, 10, h},
        {kDtCenter, 10 + (100 - extent.cx) / 2, 10, h},
        {kDtRight | kDtSingleLine, 110 - extent.cx, 10, h},
        {kDtCenter | kDtVCenter | kDtSingleLine, 10 + (100 - extent.cx) / 2, 10 + (40 - h) / 2, (40 - h) / 2 + h},
        {kDtSingleLine | kDtBottom, 10, 50 - h, 40},
    };
    for (const Case& c : cases) {
        OffscreenSurface s(140, 70);
        DrawContext dc(s);
        // The opaque silver box makes the edges measurable without regard to the shapes of the
        // glyphs.
        dc.SetBkColor(kSilver);
        EXPECT_EQ(dc.DrawText(text, Rect{10, 10, 110, 50}, c.format), c.answer) << c.format;
        const Rect box = InkBox(s);
        EXPECT_EQ(box.left, c.expectedLeft) << c.format;
        EXPECT_EQ(box.top, c.expectedTop) << c.format;
        EXPECT_EQ(box.Width(), extent.cx) << c.format;
    }

    // Too wide for its rectangle: cut at the edge unless told not to clip.
    const std::string wide = "WWWWWWWWWWWW";
    OffscreenSurface clipped(200, 40);
    DrawContext dc(clipped);
    dc.DrawText(wide, Rect{0, 0, 30, 20}, kDtLeft);
    EXPECT_EQ(InkBox(clipped).right, 30);
    OffscreenSurface free(200, 40);
    DrawContext dc2(free);
    dc2.DrawText(wide, Rect{0, 0, 30, 20}, kDtLeft | kDtNoClip);
    EXPECT_GT(InkBox(free).right, 30);
}

TEST(DrawContextText, SeveralLinesStackOneFontHeightApart) {
    OffscreenSurface s(200, 100);
    DrawContext dc(s);
    dc.SetBkColor(kSilver);
    const int h = dc.GetTextMetrics().height;
    // A carriage return with its line feed counts as one break, like the bare line feed, so this
    // text has three lines and not four.
    EXPECT_EQ(dc.DrawText(std::string_view("one\r\ntwo\nthree"), Rect{0, 0, 200, 100}, kDtLeft), 3 * h);
    EXPECT_EQ(InkBox(s).bottom, 3 * h);

    // Word breaks keep every line inside the width.
    OffscreenSurface w(200, 200);
    DrawContext wrap(w);
    wrap.SetBkMode(kTransparent);
    const int height = wrap.DrawText(std::string_view("alpha beta gamma delta epsilon"), Rect{0, 0, 60, 200}, kDtWordBreak);
    // The number of lines depends on the font's widths, so only a lower limit is checked.
    EXPECT_GE(height, 3 * h);
    EXPECT_LE(InkBox(w).right, 60);
}

TEST(DrawContextGeometry, DialogUnitsScaleByTheFontsBaseUnits) {
    OffscreenSurface s(10, 10);
    DrawContext dc(s);
    const DialogBaseUnits base = GetDialogBaseUnits(dc);
    EXPECT_EQ(base.y, dc.GetTextMetrics().height);
    EXPECT_GT(base.x, 2);
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height: 4 * 6 / 4 = 6, 8 * 13 / 8 = 13, 40 * 6 / 4 = 60 and 24 * 13 / 8 = 39.
    const Rect px = MapDialogRect(Rect{4, 8, 40, 24}, DialogBaseUnits{6, 13});
    EXPECT_EQ(px.left, 6);
    EXPECT_EQ(px.top, 13);
    EXPECT_EQ(px.right, 60);
    EXPECT_EQ(px.bottom, 39);
}

TEST(OffscreenSurfaceTest, ResizeStartsWhiteAndContextsFollowTheNewImage) {
    OffscreenSurface s(4, 4);
    DrawContext dc(s);
    dc.FillRect(Rect{0, 0, 4, 4}, kRed);
    // The context made before the resize stays in use afterwards.
    ASSERT_TRUE(s.Resize(30, 20));
    EXPECT_EQ(s.Pixel(0, 0), kWhite);
    // Valid columns are 0 to 29, so x = 30 is the first one outside.
    EXPECT_EQ(s.Pixel(30, 0), kInvalidColor);
    dc.FillRect(Rect{25, 15, 30, 20}, kRed);  // drawn into the new image
    EXPECT_EQ(s.Pixel(29, 19), kRed);
    EXPECT_EQ(s.Pixel(-1, 0), kInvalidColor);
}

}  // namespace
}  // namespace draw
