// The all-port status view off-screen: its rows for known ports, the timed refresh of changed
// cells, selection, keys and scrolling, and the modem commands.
#include <gtest/gtest.h>

#include <cstring>

#include "scanner/devices/modem_device.h"
#include "scanner/host/port_table.h"
#include "scanner/ui/tests/ui_test_support.h"
#include "scanner/ui/views/port_status_view.h"
#include "scanner/ui/widgets/view_drawing.h"

namespace {

using ui::Rect;

class PortStatusViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        project.WriteScanFile(0, "TITLE, Pump\nPROTOCOL, DLL-pdrv001\nDEVICE, COM1, 9600\n"
                                 "DualDevice, COM2, 9600\nBUF_LENGTH, 4\n");
        project.WriteScanFile(2, "TITLE, Dialer\nPROTOCOL, PM-B\nDEVICE, MODEM3, 9600\n"
                                 "TELNUMBER, 0123\nTelConnectCicle, 30\nTelConnectingTime, 90\n");
        project.WriteScanFile(4, "TITLE, Spare\nACTIVE, OFF\n");
        project.LoadPorts();
        ScanPort* p0 = GetScanPort(0);
        p0->lineStats[0][kStatTotal].tries = 42;
        p0->lineStats[0][kStatTotal].timeOuts = 3;
        p0->lineStats[1][kStatTotal].tries = 7;
        p0->lineInUse = 0;
    }
    void TearDown() override {
        site.Close();
        // The modem below is the test's own; the port must not close it.
        ScanPort* p2 = GetScanPort(2);
        p2->localPort.device.deviceType = DEVICE_TYPE_NOT_PREPARED;
        p2->localPort.device.state = nullptr;
    }
    // Makes port 2's device a modem that is not dialling.
    void MakeModem() {
        modem.portNumber = 2;
        modem.errorCount = 2;
        const char16_t status[] = u"Modem initial command time out.";
        std::memcpy(modem.statusText, status, sizeof status);
        modem.callTime = SYSTEMTIME{2024, 3, 0, 9, 14, 5, 0, 0};
        modem.timeLeft = SYSTEMTIME{0, 0, 0, 0, 0, 1, 30, 0};
        DEVICE_STRUCT& d = GetScanPort(2)->localPort.device;
        d.deviceType = DEVICE_TYPE_MODEM;
        d.state = &modem;
        d.prepared = 1;
    }
    int W() const { return view.unit(); }
    int H() const { return view.lineHeight(); }
    int R() const { return view.rowPitch(); }
    // Top of text line L of the row of port p (the page starting at port 0).
    int CellTop(int p, int line) const { return p * R() + line * (H() + 3) + 2; }
    const ui::TracedText* TextAt(int x, int y) const {
        for (const auto& t : trace.texts) {
            if (t.x == x && t.y == y) return &t;
        }
        return nullptr;
    }

    uitest::TestProject project;
    uitest::MessageBoxRecorder boxes;
    uitest::TestViewSite site;
    ui::PortStatusView view;
    ui::TextTrace trace;
    ModemDevice modem;
};

TEST_F(PortStatusViewTest, RowsShowIdentityCountersAndModemCellsOfKnownPorts) {
    MakeModem();
    ASSERT_TRUE(site.Open(view, 1100, 700));
    EXPECT_EQ(site.timerPeriod, 250);
    ASSERT_GT(W(), 0);
    // The header names the columns at their units; the list lies below it.
    EXPECT_EQ(site.listRect.top, 3 * H() + 10);
    const ui::TracedText* no = trace.Find("No");
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->y, 5);
    ASSERT_NE(trace.Find("ModemError"), nullptr);
    EXPECT_EQ(trace.Find("ModemError")->x, 77 * W());
    EXPECT_EQ(trace.Find("ModemError")->y, 2 * H() + 5);

    // Port 0 is selected: white on navy, the counters of line 0 (in use) white, of line 1 grey.
    const ui::TracedText* title = TextAt(5 * W() + 1, CellTop(0, 0) + 1);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, "Pump");
    EXPECT_EQ(title->textColor, ui::kWhite);
    EXPECT_EQ(title->bkColor, ui::kNavy);
    EXPECT_EQ(TextAt(25 * W() + 1, CellTop(0, 1) + 1)->text, "COM2, 9600");
    const ui::TracedText* tries0 = TextAt(50 * W() + 1, CellTop(0, 0) + 1);
    const ui::TracedText* tries1 = TextAt(50 * W() + 1, CellTop(0, 1) + 1);
    ASSERT_NE(tries0, nullptr);
    ASSERT_NE(tries1, nullptr);
    EXPECT_EQ(tries0->text, "42");
    EXPECT_EQ(tries0->textColor, ui::kWhite);
    EXPECT_EQ(tries1->text, "7");
    EXPECT_EQ(tries1->textColor, ui::kGray);
    EXPECT_EQ(TextAt(60 * W() + 1, CellTop(0, 0) + 1)->text, "3");
    // Not a modem: nothing on line 2.
    EXPECT_EQ(TextAt(5 * W() + 1, CellTop(0, 2) + 1), nullptr);
    EXPECT_TRUE(site.ListHasColor(Rect{1, 1, 4 * W(), R() - 2}, ui::kNavy));

    // Port 1 has no scan file: its number grey, no counters.
    const ui::TracedText* number1 = trace.Find("001");
    ASSERT_NE(number1, nullptr);
    EXPECT_EQ(number1->textColor, ui::kGray);
    EXPECT_EQ(TextAt(50 * W() + 1, CellTop(1, 0) + 1), nullptr);
    EXPECT_EQ(trace.Find("000")->textColor, ui::kWhite);

    // Port 2 is a modem: telephone settings and call state on line 2, the error in red.
    const ui::TracedText* tel = TextAt(5 * W() + 1, CellTop(2, 2) + 1);
    ASSERT_NE(tel, nullptr);
    EXPECT_EQ(tel->text, "0123");
    EXPECT_EQ(tel->textColor, ui::kBlack);
    EXPECT_EQ(TextAt(25 * W() + 1, CellTop(2, 2) + 1)->text, "30min");
    EXPECT_EQ(TextAt(34 * W() + 1, CellTop(2, 2) + 1)->text, "90sec");
    EXPECT_EQ(TextAt(48 * W() + 1, CellTop(2, 2) + 1)->text, "2024/03/09");
    EXPECT_EQ(TextAt(60 * W() + 1, CellTop(2, 2) + 1)->text, "14:05");
    EXPECT_EQ(TextAt(67 * W() + 1, CellTop(2, 2) + 1)->text, "00:01:30");
    EXPECT_EQ(TextAt(77 * W() + 1, CellTop(2, 2) + 1)->textColor, ui::kRed);
    EXPECT_EQ(TextAt(81 * W() + 1, CellTop(2, 2) + 1)->text, "Modem initial command time out.");

    // Port 4 is switched off: its texts, no counters.
    EXPECT_EQ(TextAt(5 * W() + 1, CellTop(4, 0) + 1)->text, "Spare");
    EXPECT_EQ(TextAt(50 * W() + 1, CellTop(4, 0) + 1), nullptr);
}

TEST(PortStatusViewNoPorts, WithoutPortsOnlyTheScanFileTextIsShownAndTheButtonsStillWork) {
    uitest::TestProject project;
    project.LoadPorts();
    ui::TextTrace trace;
    uitest::TestViewSite site;
    ui::PortStatusView view;
    ASSERT_TRUE(site.Open(view, 800, 600));
    const ui::TracedText* text = trace.Find("Scan file not exists.");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->inRect);
    EXPECT_EQ(trace.Find("000"), nullptr);
    EXPECT_EQ(site.buttons.buttons().size(), 5u);
    EXPECT_EQ(site.buttons.buttons()[4].caption, "Disconnect");
    uitest::MessageBoxRecorder boxes;
    view.OnCommand(ui::PortStatusView::kConnect, 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Port Inactive");
    site.Close();
}

TEST_F(PortStatusViewTest, RefreshRedrawsOnlyTheCellsThatChangedEverySecondTick) {
    ASSERT_TRUE(site.Open(view, 1100, 700));
    view.OnTimer();
    view.OnTimer();
    trace.Clear();
    // First refresh after the paint: the cache held zeros, so the non-zero counters are drawn once.
    view.OnTimer();
    view.OnTimer();
    trace.Clear();
    const int drawn = site.listDrawn;
    view.OnTimer();
    view.OnTimer();
    EXPECT_TRUE(trace.texts.empty());
    EXPECT_EQ(site.listDrawn, drawn);

    ScanPort* p0 = GetScanPort(0);
    p0->lineStats[0][kStatTotal].tries = 43;
    view.OnTimer();  // the odd tick does nothing
    EXPECT_TRUE(trace.texts.empty());
    view.OnTimer();
    ASSERT_EQ(trace.texts.size(), 1u);
    EXPECT_EQ(trace.texts[0].text, "43");
    EXPECT_EQ(trace.texts[0].x, 50 * W() + 1);

    // A line switch: the next change of line 1 is drawn white, line 0's grey.
    trace.Clear();
    p0->lineInUse = 1;
    p0->lineStats[1][kStatTotal].codeBads = 1;
    p0->lineStats[0][kStatTotal].timeOuts = 4;
    view.OnTimer();
    view.OnTimer();
    ASSERT_NE(TextAt(70 * W() + 1, CellTop(0, 1) + 1), nullptr);
    EXPECT_EQ(TextAt(70 * W() + 1, CellTop(0, 1) + 1)->textColor, ui::kWhite);
    EXPECT_EQ(TextAt(60 * W() + 1, CellTop(0, 0) + 1)->textColor, ui::kGray);

    // The change of day clears every counter: the cells read 0 at the next refresh.
    trace.Clear();
    p0->lineStats[0].Clear();
    p0->lineStats[1].Clear();
    view.OnTimer();
    view.OnTimer();
    EXPECT_EQ(trace.texts.size(), 4u) << "the four counters that were not 0";
    for (const auto& t : trace.texts) EXPECT_EQ(t.text, "0");
}

TEST_F(PortStatusViewTest, ModemCellsAreRedrawnWhenTheirRecordsChange) {
    MakeModem();
    ASSERT_TRUE(site.Open(view, 1100, 700));
    view.OnTimer();
    view.OnTimer();
    trace.Clear();
    modem.timeLeft.second = 29;
    view.OnTimer();
    view.OnTimer();
    ASSERT_EQ(trace.texts.size(), 1u);
    EXPECT_EQ(trace.texts[0].text, "00:01:29");
    EXPECT_EQ(trace.texts[0].textColor, ui::kYellow);

    trace.Clear();
    view.OnCommand(ui::PortStatusView::kClearError, 0);  // port 0 selected: not a modem, nothing
    view.OnTimer();
    view.OnTimer();
    EXPECT_TRUE(trace.texts.empty());
}

TEST_F(PortStatusViewTest, ClicksKeysAndScrollingMoveTheSelectionAndThePage) {
    ASSERT_TRUE(site.Open(view, 1100, 5 * (3 * 20 + 12) + 300));
    const int rows = view.rowsPerPage();
    ASSERT_GT(rows, 1);
    ASSERT_LT(rows, 256);
    EXPECT_TRUE(site.scrollBarShown);
    EXPECT_EQ(site.scrollHigh, 255);

    // A click on the selected row does nothing, also on its lower boundary pixel; from elsewhere
    // the boundary pixel selects the lower row.
    int paints = site.listPaints;
    view.OnLButtonDown(5, R() / 2, false);
    view.OnLButtonDown(5, R(), false);
    EXPECT_EQ(site.listPaints, paints);
    EXPECT_EQ(view.selected(), 0);
    view.OnLButtonDown(5, 3 * R() + 2, false);
    EXPECT_EQ(view.selected(), 3);
    EXPECT_GT(site.listPaints, paints);
    view.OnLButtonDown(5, R(), false);
    EXPECT_EQ(view.selected(), 1);

    view.OnKey(ui::kKeyUp);
    EXPECT_EQ(view.selected(), 0);
    view.OnKey(ui::kKeyUp);
    EXPECT_EQ(view.selected(), 0) << "Up on port 0 does nothing";
    EXPECT_EQ(view.top(), 0);

    // Down past the last row of the page moves page and selection together.
    for (int i = 0; i < rows - 1; ++i) view.OnKey(ui::kKeyDown);
    EXPECT_EQ(view.selected(), rows - 1);
    EXPECT_EQ(view.top(), 0);
    view.OnKey(ui::kKeyDown);
    EXPECT_EQ(view.selected(), rows);
    EXPECT_EQ(view.top(), 1);

    // Scrolled away with the bar, the selection stays where it was; Up then moves the page only.
    view.OnVScroll(ui::kSbThumbPosition, 200);
    EXPECT_EQ(view.top(), 200);
    EXPECT_EQ(site.scrollPos, 200);
    view.OnKey(ui::kKeyUp);
    EXPECT_EQ(view.top(), 199);
    EXPECT_EQ(view.selected(), rows);
    view.OnVScroll(ui::kSbThumbTrack, 10);
    EXPECT_EQ(view.top(), 199) << "the list does not follow a dragged thumb";
    for (int i = 0; i < 100; ++i) view.OnVScroll(ui::kSbPageDown, 0);
    EXPECT_EQ(view.top(), 255);
    view.OnVScroll(ui::kSbLineDown, 0);
    EXPECT_EQ(view.top(), 255);

    // Down on port 255 does nothing.
    view.OnVScroll(ui::kSbThumbPosition, 250);
    view.OnLButtonDown(5, (255 - 250) * R() + 2, false);
    ASSERT_EQ(view.selected(), 255);
    view.OnKey(ui::kKeyDown);
    EXPECT_EQ(view.selected(), 255);
}

TEST_F(PortStatusViewTest, AWindowTallEnoughForEveryRowHasNoScrollBar) {
    ASSERT_TRUE(site.Open(view, 600, 256 * 80 + 400));
    EXPECT_FALSE(site.scrollBarShown);
    EXPECT_EQ(view.top(), 0);
    EXPECT_FALSE(view.scrollBarShown());
}

TEST_F(PortStatusViewTest, ConnectAsksOnlyForAnActiveModemPort) {
    MakeModem();
    ASSERT_TRUE(site.Open(view, 1100, 700));
    uitest::MessageBoxRecorder no(plat::kIdNo);
    // Port 0 selected: active, not a modem.
    view.OnCommand(ui::PortStatusView::kConnect, 0);
    // Port 4: switched off.
    view.OnLButtonDown(5, 4 * R() + 2, false);
    view.OnCommand(ui::PortStatusView::kConnect, 0);
    // Port 2: the question, answered No by default.
    view.OnLButtonDown(5, 2 * R() + 2, false);
    view.OnCommand(ui::PortStatusView::kConnect, 0);
    const auto b = no.boxes();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].text, "Port is not modem device.");
    EXPECT_EQ(b[0].caption, "not modem");
    EXPECT_EQ(b[1].text, "Inactive port.\nCan't connection.");
    EXPECT_EQ(b[1].caption, "Port Inactive");
    EXPECT_EQ(b[2].text, "Dialer\nTel:0123\nConnect?");
    EXPECT_EQ(b[2].caption, "Connect");
    EXPECT_EQ(modem.connectRequest.load(), 0);

    uitest::MessageBoxRecorder yes(plat::kIdYes);
    view.OnCommand(ui::PortStatusView::kConnect, 0);
    EXPECT_EQ(modem.connectRequest.load(), 1);
    view.OnCommand(ui::PortStatusView::kClearError, 0);
    EXPECT_EQ(modem.errorCount.load(), 0);
}

}  // namespace
