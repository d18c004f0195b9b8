// The status line: a new last message red for about a second, then black; painted as a raised
// silver bar with the text in its colour.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "scanner/app/status_line.h"
#include "scanner/host/last_message.h"
#include "scanner/ui/draw/draw_context.h"

namespace app {
namespace {

TEST(StatusLine, ANewMessageIsRedForOneSecond) {
    plat::ScopedFakeClock clock;
    ClearLastMessage();
    StatusLine line;
    clock->Advance(5000);
    line.Blink();
    line.Blink();
    ASSERT_EQ(line.color(), draw::kBlack);
    EXPECT_FALSE(line.Blink());

    MessageDisplay("Port 3 time-out");
    EXPECT_TRUE(line.Blink());
    EXPECT_EQ(line.color(), draw::kRed);
    EXPECT_NE(line.text().find(" - Port 3 time-out"), std::string::npos) << line.text();
    clock->Advance(999);
    EXPECT_FALSE(line.Blink());
    clock->Advance(1);
    EXPECT_TRUE(line.Blink());
    EXPECT_EQ(line.color(), draw::kBlack);

    // A second message within the red second starts the second anew.
    MessageDisplay("first");
    line.Blink();
    clock->Advance(600);
    MessageDisplay("second");
    EXPECT_TRUE(line.Blink());
    EXPECT_NE(line.text().find("second"), std::string::npos);
    clock->Advance(600);
    line.Blink();
    EXPECT_EQ(line.color(), draw::kRed);
    clock->Advance(400);
    line.Blink();
    EXPECT_EQ(line.color(), draw::kBlack);
}

TEST(StatusLine, PaintsARaisedSilverBarAlongTheBottom) {
    plat::ScopedFakeClock clock;
    ClearLastMessage();
    StatusLine line;
    MessageDisplay("Port 0 time-out");
    line.Blink();

    draw::OffscreenSurface surface(300, 50);
    draw::DrawContext dc(surface);
    line.Paint(dc, 300, 50);
    EXPECT_EQ(surface.Pixel(0, 29), draw::kWhite) << "above the bar: untouched";
    EXPECT_EQ(surface.Pixel(0, 30), draw::kWhite);    // frame, left and top
    EXPECT_EQ(surface.Pixel(298, 30), draw::kWhite);
    EXPECT_EQ(surface.Pixel(299, 30), draw::kGray);   // frame, right and bottom
    EXPECT_EQ(surface.Pixel(1, 49), draw::kGray);
    EXPECT_EQ(surface.Pixel(0, 49), draw::kWhite);
    EXPECT_EQ(surface.Pixel(4, 40), draw::kSilver);   // inside, left of the text
    EXPECT_EQ(surface.Pixel(297, 40), draw::kSilver); // inside, right of the text
    int red = 0;
    for (int y = 31; y < 49; ++y)
        for (int x = 8; x < 297; ++x) {
            const draw::COLORREF p = surface.Pixel(x, y);
            red += draw::RedOf(p) > 200 && draw::GreenOf(p) < 100;
        }
    EXPECT_GT(red, 30) << "the new message in red";
}

}  // namespace
}  // namespace app
