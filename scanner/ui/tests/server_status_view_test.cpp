// The network memory server window: the line of each instance state, the painted lines and the
// scrolling that changes nothing at the ends.
#include <gtest/gtest.h>

#include "scanner/netserver/server_instance.h"
#include "scanner/ui/tests/ui_test_support.h"
#include "scanner/ui/views/server_status_view.h"
#include "scanner/ui/widgets/scroll_bars.h"

namespace {

ServerInstanceStatus Status(int method, bool linkUp, bool hasGate, bool streaming) {
    ServerInstanceStatus s;
    s.connectMethod = method;
    s.linkUp = linkUp;
    s.hasGate = hasGate;
    s.streaming = streaming;
    s.tcpPort = 6003;
    s.retryCount = 4;
    s.gateText = "TCPIP, 10.0.0.9, 50123,";
    return s;
}

TEST(ServerStatusLines, EachStateHasItsTextAndColour) {
    ServerInstanceStatus one = Status(kConnectTcp, true, true, true);
    one.portMask[0] = 1 << 5;
    ServerInstanceStatus two = Status(kConnectTcp, true, true, true);
    two.portMask[0] = 0x3;
    ServerInstanceStatus far = Status(kConnectUdp, true, true, true);
    far.portMask[15] = 0x8000;
    struct Case {
        ServerInstanceStatus status;
        const char* english;
        const char* korean;
        ui::Color color;
    };
    const Case cases[] = {
        {Status(kConnectNone, true, true, true), "Connect  3: Not used", "접속  3: 사용안함", ui::Rgb(192, 192, 192)},
        {Status(kConnectNull, false, false, false), "Connect  3: Connection initial failed",
         "접속  3: 접속 초기화 실패 (Try Count=4)", ui::Rgb(128, 0, 0)},
        {Status(kConnectTcp, true, false, false), "Connect  3: Ready (TCP/IP Port:6003 listen)",
         "접속  3: 접속 대기 (TCP/IP Port:6003 listen)", ui::Rgb(128, 128, 128)},
        {Status(kConnectTcp, true, true, false), "Connect  3: Ready(TCPIP, 10.0.0.9, 50123,)",
         "접속  3: 접속 대기 중(TCPIP, 10.0.0.9, 50123,)", ui::Rgb(0, 0, 0)},
        {one, "Connect  3: Connecting(TCPIP, 10.0.0.9, 50123,) BroadCastPort=5",
         "접속  3: 접속 중 (TCPIP, 10.0.0.9, 50123,) BroadCastPort=5", ui::Rgb(0, 0, 255)},
        {two, "Connect  3: Connecting(TCPIP, 10.0.0.9, 50123,) BroadCastPorts=count 2",
         "접속  3: 접속 중 (TCPIP, 10.0.0.9, 50123,) BroadCastPorts=2개", ui::Rgb(0, 0, 255)},
        {far, "Connect  3: Connecting(TCPIP, 10.0.0.9, 50123,) BroadCastPort=255",
         "접속  3: 접속 중 (TCPIP, 10.0.0.9, 50123,) BroadCastPort=255", ui::Rgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        const ui::ServerStatusLine en = ui::DescribeServerInstance(3, c.status, false);
        EXPECT_EQ(en.text, c.english);
        EXPECT_EQ(en.color, c.color) << c.english;
        EXPECT_EQ(ui::DescribeServerInstance(3, c.status, true).text, c.korean);
    }
}

class ServerStatusViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::TheServerStatusState() = ui::ServerStatusState{};
        TakeServerStatusChanged();
    }
    void TearDown() override {
        site.Close();
        ServerInstance* s = GetServerInstance(3);
        s->connectMethod = kConnectNone;
        s->linkUp = 0;
        s->tcpPort = 0;
        ui::TheServerStatusState() = ui::ServerStatusState{};
    }
    uitest::TestViewSite site;
    ui::ServerStatusView view;
    ui::TextTrace trace;
};

TEST_F(ServerStatusViewTest, PaintsOneLinePerInstanceAndRepaintsOnlyAfterAChange) {
    ServerInstance* s = GetServerInstance(3);
    s->connectMethod = kConnectTcp;
    s->linkUp = 1;
    s->tcpPort = 6003;
    ASSERT_TRUE(site.Open(view, 600, 300));
    EXPECT_EQ(site.timerPeriod, 1);
    EXPECT_TRUE(site.scrollBarShown);
    EXPECT_EQ(site.scrollHigh, 255);
    const int lh = ui::TheServerStatusState().statusLineHeight;
    ASSERT_GT(lh, 0);
    const ui::TracedText* first = trace.Find("Connect  0: Not used");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->y, 0);
    EXPECT_EQ(first->textColor, ui::Rgb(192, 192, 192));
    EXPECT_EQ(site.ListPixel(300, lh / 2), ui::kYellow) << "instance 0 is selected";
    EXPECT_EQ(site.ListPixel(300, lh + lh / 2), ui::kWhite);
    const ui::TracedText* three = trace.Find("Connect  3: Ready (TCP/IP Port:6003 listen)");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->y, 3 * lh);
    EXPECT_EQ(trace.texts.size(), static_cast<size_t>((300 + lh - 1) / lh)) << "only the lines that fit";

    const int paints = site.listPaints;
    view.OnTimer();
    EXPECT_EQ(site.listPaints, paints);
    MarkServerStatusChanged();
    view.OnTimer();
    EXPECT_EQ(site.listPaints, paints + 1);
    view.OnTimer();
    EXPECT_EQ(site.listPaints, paints + 1);

    // A click selects the line under it; a click on the selected line repaints only when double.
    view.OnLButtonDown(5, 2 * lh + 1, false);
    EXPECT_EQ(ui::TheServerStatusState().statusSelectedLine, 2);
    EXPECT_EQ(site.listPaints, paints + 2);
    view.OnLButtonDown(5, 2 * lh + 1, false);
    EXPECT_EQ(site.listPaints, paints + 2);
    view.OnLButtonDown(5, 2 * lh + 1, true);
    EXPECT_EQ(site.listPaints, paints + 3);
}

TEST_F(ServerStatusViewTest, ScrollingStopsAtTheEndsWithoutRepainting) {
    ASSERT_TRUE(site.Open(view, 600, 300));
    const int paints = site.listPaints;
    view.OnVScroll(ui::kSbLineUp, 0);
    view.OnVScroll(ui::kSbPageUp, 0);
    EXPECT_EQ(site.listPaints, paints);
    view.OnVScroll(ui::kSbThumbTrack, 4000);
    EXPECT_EQ(ui::TheServerStatusState().statusFirstLine, 255);
    EXPECT_EQ(site.scrollPos, 255);
    const int atEnd = site.listPaints;
    view.OnVScroll(ui::kSbLineDown, 0);
    view.OnVScroll(ui::kSbPageDown, 0);
    EXPECT_EQ(site.listPaints, atEnd);
    // Below the last instance a click selects nothing.
    const int lh = ui::TheServerStatusState().statusLineHeight;
    view.OnLButtonDown(5, 3 * lh, false);
    EXPECT_EQ(ui::TheServerStatusState().statusSelectedLine, 0);
    view.OnVScroll(ui::kSbPageUp, 0);
    EXPECT_EQ(ui::TheServerStatusState().statusFirstLine, 255 - 300 / lh);

    // The scroll position survives a new opening of the window.
    site.Close();
    ui::ServerStatusView again;
    uitest::TestViewSite site2;
    ASSERT_TRUE(site2.Open(again, 600, 300));
    EXPECT_EQ(site2.scrollPos, 255 - 300 / lh);
    site2.Close();
}

TEST(ScrollBars, AnUnknownKindIsRefusedWithTheInvalidParameterError) {
    uitest::TestViewSite site;
    EXPECT_FALSE(ui::SetWindowScrollBars(site, 2, true));
    EXPECT_EQ(ui::WindowLastError(), 87);
    EXPECT_TRUE(ui::SetWindowScrollBars(site, ui::kScrollBarVertical, false));
    EXPECT_FALSE(site.scrollBarShown);
    EXPECT_TRUE(ui::SetWindowScrollBars(site, ui::kScrollBarBoth, true));
    EXPECT_TRUE(site.scrollBarShown);
}

}  // namespace
