// Drawing helpers, the button bar and list scrolling: the pixel rules of the frames and fills, the
// widths and rows of the buttons, and where a scroll request leaves a list's first row.
#include <gtest/gtest.h>

#include "scanner/host/scan_memory.h"
#include "scanner/ui/tests/ui_test_support.h"
#include "scanner/ui/widgets/draw_helpers.h"
#include "scanner/ui/widgets/menu_button.h"
#include "scanner/ui/widgets/scroll_bars.h"

namespace {

using ui::kGray;
using ui::kWhite;

TEST(DrawHelpers, RectangleIncludesBothCornersAndFrameEdgesLeaveTheirEndPointsOut) {
    draw::OffscreenSurface surface(20, 20);
    draw::DrawContext dc(surface);
    ui::DrawRectangle(dc, 2, 3, 2, 3, ui::kRed);
    EXPECT_EQ(surface.Pixel(2, 3), ui::kRed);
    EXPECT_EQ(surface.Pixel(3, 3), kWhite);
    EXPECT_EQ(surface.Pixel(2, 4), kWhite);

    surface.Clear(ui::kNavy);
    ui::Draw3dFrame(dc, 0, 0, 10, 10);
    for (int i = 0; i <= 10; ++i) {
        // Left column rows 1..10 and top row columns 0..9 white; right column rows 0..9 and
        // bottom row columns 1..10 grey.
        if (i >= 1) {
            EXPECT_EQ(surface.Pixel(0, i), kWhite) << i;
            EXPECT_EQ(surface.Pixel(i, 10), kGray) << i;
        }
        if (i <= 9) {
            EXPECT_EQ(surface.Pixel(i, 0), kWhite) << i;
            EXPECT_EQ(surface.Pixel(10, i), kGray) << i;
        }
    }
    EXPECT_EQ(surface.Pixel(5, 5), ui::kNavy);

    surface.Clear(ui::kNavy);
    ui::DrawSunkenPanel(dc, 0, 0, 10, 10, ui::kYellow);
    EXPECT_EQ(surface.Pixel(0, 5), kGray);
    EXPECT_EQ(surface.Pixel(10, 5), kWhite);
    EXPECT_EQ(surface.Pixel(5, 5), ui::kYellow);

    surface.Clear(ui::kNavy);
    ui::DrawRaisedPanel(dc, 0, 0, 10, 10, ui::kYellow);
    EXPECT_EQ(surface.Pixel(0, 5), kWhite);
    EXPECT_EQ(surface.Pixel(9, 9), ui::kYellow);
    EXPECT_EQ(surface.Pixel(10, 5), kGray);
}

TEST(DrawHelpers, RoundToIntRoundsAndHoldsTheRange) {
    EXPECT_EQ(RoundToInt(12.4), 12);
    EXPECT_EQ(RoundToInt(12.6), 13);
    EXPECT_EQ(RoundToInt(-7.6), -8);
    EXPECT_EQ(RoundToInt(1e12), 2147483647);
    EXPECT_EQ(RoundToInt(-1e12), -2147483647 - 1);
}

TEST(ListScrolling, LinesAndPagesStayWithinTheRowsAndTheThumbIsTakenAsGiven) {
    struct Case {
        int top, code, thumb, expected;
    };
    // 20 rows, 6 a page.
    const Case cases[] = {
        {0, ui::kSbLineUp, 0, 0},         {5, ui::kSbLineUp, 0, 4},         {18, ui::kSbLineDown, 0, 19},
        {19, ui::kSbLineDown, 0, 19},     {0, ui::kSbPageUp, 0, 0},         {4, ui::kSbPageUp, 0, 0},
        {10, ui::kSbPageUp, 0, 4},        {10, ui::kSbPageDown, 0, 16},     {16, ui::kSbPageDown, 0, 19},
        {19, ui::kSbPageDown, 0, 19},     {3, ui::kSbThumbPosition, 12, 12}, {3, ui::kSbThumbTrack, 12, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::ScrolledTop(c.top, c.code, c.thumb, 20, 6), c.expected) << c.top << " code " << c.code;
    }
}

TEST(MenuButtons, WidthsCountCaptionBytesAndRowsWrapAtTheWidth) {
    ui::RecordingButtonHost host;
    ui::MenuButtonClass bar;
    bar.Init(&host);
    bar.Insert("ViewMain", 7000);
    bar.Insert("Close", 7001);
    bar.Insert("Prev Port", 7002);
    bar.SetMetrics(8, 14);
    EXPECT_EQ(bar.ButtonWidth(0), 86);
    EXPECT_EQ(bar.ButtonWidth(1), 62);
    EXPECT_EQ(bar.ButtonWidth(2), 94);

    EXPECT_EQ(bar.MeasureRows(150), 2 * (14 + 10));
    bar.Layout(0, 100);
    const auto& b = host.buttons();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].rect.x, 0);
    EXPECT_EQ(b[0].rect.y, 100);
    EXPECT_EQ(b[1].rect.x, 86);
    EXPECT_EQ(b[1].rect.y, 100);
    EXPECT_EQ(b[2].rect.x, 0);
    EXPECT_EQ(b[2].rect.y, 124);
    EXPECT_EQ(b[2].rect.width, 94);
    EXPECT_EQ(b[2].rect.height, 24);

    // A first button wider than the bar still opens the first row.
    EXPECT_EQ(bar.MeasureRows(10), 3 * 24);
    EXPECT_EQ(bar.MeasureRows(1000), 24);
}

TEST(MenuButtons, KoreanSyllablesCountTwoBytes) {
    EXPECT_EQ(ui::Cp949ByteLength("ViewMain"), 8);
    EXPECT_EQ(ui::Cp949ByteLength("감시 프로그램"), 13);
    EXPECT_EQ(ui::Cp949ByteLength("16진수/ASCII"), 12);
    ui::RecordingButtonHost host;
    ui::MenuButtonClass bar;
    bar.Init(&host);
    bar.Insert("닫기[ESC]", 7001);
    bar.SetMetrics(7, 14);
    EXPECT_EQ(bar.entry(0).textLength, 7);
    EXPECT_EQ(bar.ButtonWidth(0), (9 + 2) * 7 + 6);
}

TEST(MenuButtons, TwentyButtonsFitTheTwentyFirstIsRefusedAndUnknownIdsDoNothing) {
    uitest::MessageBoxRecorder boxes;
    ui::RecordingButtonHost host;
    ui::MenuButtonClass bar;
    bar.Init(&host);
    for (int i = 0; i < 20; ++i) bar.Insert("B", 100 + i);
    EXPECT_TRUE(boxes.boxes().empty());
    bar.Insert("C", 200);
    EXPECT_EQ(bar.count(), 20);
    EXPECT_EQ(host.buttons().size(), 20u);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Too many button.");
    EXPECT_EQ(boxes.boxes()[0].caption, "MenuButtonClass :: Insert");

    EXPECT_EQ(bar.Enable(999, false), 0);
    for (const auto& b : host.buttons()) EXPECT_TRUE(b.enabled);
    EXPECT_EQ(bar.Enable(105, false), 0);  // was enabled
    EXPECT_EQ(bar.Enable(105, true), 1);   // was disabled
    bar.DisableAll();
    for (const auto& b : host.buttons()) EXPECT_FALSE(b.enabled);
}

}  // namespace
