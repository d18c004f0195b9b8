// The code view off-screen: its port list, the tokens it draws for captured bytes, line breaks
// and scrolling in a pane, and the draining of the capture ring.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>

#include "scanner/host/port_table.h"
#include "scanner/ui/tests/ui_test_support.h"
#include "scanner/ui/views/code_view.h"

namespace {

using ui::CodeView;
using ui::TheCodeCapture;

constexpr ui::Color kMaroon = ui::Rgb(128, 0, 0);
constexpr ui::Color kGreen = ui::Rgb(0, 128, 0);

// Drives the code view as its windows do, into off-screen surfaces.
class TestCodeSite : public ui::CodeViewSite {
public:
    ui::ButtonHost& Buttons() override { return buttons; }
    ui::DrawContext* ContainerPainter() override { return &containerDc; }
    ui::DrawContext* PanePainter(int pane) override { return pane == ui::kRecvPaneId ? &recvDc : &sendDc; }
    void MovePortList(const ui::Rect& rect) override { portList = rect; }
    void MovePane(int pane, const ui::Rect& rect) override {
        draw::OffscreenSurface& s = pane == ui::kRecvPaneId ? recv : send;
        s.Resize(rect.Width(), rect.Height());
        view->OnPaneSize(pane, s.width(), s.height());
        view->PaintPane(pane, *PanePainter(pane));
    }
    void SetPortListItems(const std::vector<std::string>& list, int sel) override {
        items = list;
        selected = sel;
    }
    void InvalidateContainer() override { view->Paint(containerDc); }
    void PaneDrawn(int) override {}
    void SetTitle(const std::string& text) override { title = text; }
    bool StartTimer(int periodMs) override {
        timer = periodMs;
        return true;
    }
    void StopTimer() override { timer = 0; }
    void* MessageOwner() { return nullptr; }

    void Open(int width, int height) {
        view = std::make_unique<CodeView>();
        ASSERT_TRUE(view->Create(*this));
        container.Resize(width, height);
        view->OnSize(width, height);
    }
    void Close() {
        if (view) view->Destroy();
        view.reset();
    }

    draw::OffscreenSurface container{1, 1};
    draw::OffscreenSurface send{1, 1};
    draw::OffscreenSurface recv{1, 1};
    draw::DrawContext containerDc{container};
    draw::DrawContext sendDc{send};
    draw::DrawContext recvDc{recv};
    ui::RecordingButtonHost buttons;
    std::unique_ptr<CodeView> view;
    ui::Rect portList;
    std::vector<std::string> items;
    int selected = -2;
    std::string title;
    int timer = 0;
};

class CodeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        project.WriteScanFile(0, "BUF_LENGTH, 4\n");
        project.WriteScanFile(2, "BUF_LENGTH, 4\n");
        project.WriteScanFile(7, "BUF_LENGTH, 4\n");
        project.LoadPorts();
        GetScanPort(2)->ownThread = 0;
        GetScanPort(7)->ownThread = 1;
        TheCodeCapture().selectedPort = 2;
        TheCodeCapture().asciiMode = 0;
        CodeExchangeMark = 0;
        ui::DropCodeRing();
    }
    void TearDown() override {
        site.Close();
        TheCodeCapture().asciiMode = 0;
        TheCodeCapture().paused = 0;
    }
    int LH() { return ui::LineHeight(site.sendDc); }

    uitest::TestProject project;
    TestCodeSite site;
    ui::TextTrace trace;
};

TEST_F(CodeViewTest, ListsTheActivePortsAndLaysOutListPanesAndButtons) {
    site.Open(800, 500);
    EXPECT_EQ(site.items, (std::vector<std::string>{"000", "002", "007"}));
    EXPECT_EQ(site.selected, 1);
    EXPECT_EQ(site.title, "Communication Code View");
    EXPECT_EQ(site.timer, 1);
    const int hw = LH() / 2;
    EXPECT_EQ(site.portList.right, 7 * hw);
    EXPECT_EQ(site.send.width(), (800 - 7 * hw) / 2);
    EXPECT_EQ(site.send.width() + site.recv.width(), 800 - 7 * hw);
    ASSERT_EQ(site.buttons.buttons().size(), 4u);
    EXPECT_EQ(site.buttons.buttons()[2].caption, "Hex/Ascii");
    // The pane's frame: a navy text area under a silver title band with its title.
    ASSERT_NE(trace.Find("Send Code"), nullptr);
    ASSERT_NE(trace.Find("Receive Code"), nullptr);
    EXPECT_EQ(site.send.Pixel(10, LH() + 10), ui::kNavy);
    EXPECT_EQ(site.send.Pixel(10, 6), ui::Rgb(192, 192, 192));
}

TEST_F(CodeViewTest, HexTokensAndTheFirstByteAfterADeviceClear) {
    site.Open(800, 500);
    trace.Clear();
    CodeExchangeMark = 1;
    for (uint8_t b : {0x02, 0x30, 0x03}) DisplaySendCode(2, b);
    ASSERT_EQ(trace.texts.size(), 3u);
    EXPECT_EQ(trace.texts[0].text, "02 ");
    EXPECT_EQ(trace.texts[0].bkColor, kMaroon);
    EXPECT_EQ(trace.texts[1].text, "30 ");
    EXPECT_EQ(trace.texts[1].bkColor, ui::kNavy);
    EXPECT_EQ(trace.texts[2].text, "03 ");
    EXPECT_EQ(trace.texts[0].x, 5);
    EXPECT_EQ(trace.texts[0].y, LH() + 5);
    EXPECT_EQ(trace.texts[1].x, 5 + site.sendDc.GetTextExtent(std::string_view("02 ")).cx);
    EXPECT_EQ(CodeExchangeMark.load(), 0);
    EXPECT_TRUE(site.send.Pixel(6, LH() + 6) == kMaroon || site.send.Pixel(5, LH() + 5) == kMaroon);
}

TEST_F(CodeViewTest, AsciiTokensNameTheControlBytes) {
    site.Open(800, 500);
    site.view->OnCommand(CodeView::kHexAscii);
    EXPECT_EQ(TheCodeCapture().asciiMode.load(), 1);
    trace.Clear();
    for (uint8_t b : {0x02, 0x30, 0x03}) DisplayRecvCode(2, b);
    ASSERT_EQ(trace.texts.size(), 3u);
    EXPECT_EQ(trace.texts[0].text, "<STX>");
    EXPECT_EQ(trace.texts[0].bkColor, kMaroon);
    EXPECT_EQ(trace.texts[1].text, "0");
    EXPECT_EQ(trace.texts[1].bkColor, ui::kNavy);
    EXPECT_EQ(trace.texts[2].text, "<ETX>");
    EXPECT_EQ(trace.texts[2].bkColor, kGreen);
    EXPECT_EQ(ui::AsciiTokenOf(0xE9).text, "\u00e9");
}

TEST_F(CodeViewTest, TokensAreNeverSplitAndAFullAreaScrollsUp) {
    site.Open(300, 200);
    const int lh = LH();
    const int right = site.send.width();
    trace.Clear();
    for (int i = 0; i < 200; ++i) DisplaySendCode(2, 0x41);
    int lastY = 0;
    for (const auto& t : trace.texts) {
        const int w = site.sendDc.GetTextExtent(std::string_view(t.text)).cx;
        EXPECT_LE(t.x + w, right - 5) << "a token passing the right edge starts the next line";
        EXPECT_GE(t.y, lastY);
        lastY = t.y;
    }
    // Once the area is full, the newest line stays the bottom one.
    const int bottomLine = trace.texts.back().y;
    EXPECT_LE(bottomLine + 2 * lh, site.send.height() - 3 + lh);
    trace.Clear();
    DisplaySendCodeNextLine(2);
    DisplaySendCode(2, 0x42);
    ASSERT_EQ(trace.texts.size(), 1u);
    EXPECT_EQ(trace.texts[0].y, bottomLine);
    EXPECT_EQ(trace.texts[0].x, 5);

    // Resizing blanks the pane and starts again at its top.
    site.view->OnSize(320, 220);
    trace.Clear();
    DisplaySendCode(2, 0x43);
    ASSERT_EQ(trace.texts.size(), 1u);
    EXPECT_EQ(trace.texts[0].y, lh + 5);
    EXPECT_EQ(trace.texts[0].x, 5);
}

TEST_F(CodeViewTest, TheTimerDrainsTheRingInBatchesAndAChangeOfPortDropsWhatWaits) {
    site.Open(800, 500);
    site.view->OnPortSelected(2);  // port 7, scanned on its own thread
    ASSERT_EQ(TheCodeCapture().selectedPort.load(), 7);
    for (int i = 0; i < 120; ++i) DisplaySendCode(7, 0x55);
    trace.Clear();
    site.view->OnTimer();  // odd tick: nothing
    EXPECT_TRUE(trace.texts.empty());
    site.view->OnTimer();
    EXPECT_EQ(trace.texts.size(), 50u);
    site.view->OnTimer();
    site.view->OnTimer();
    EXPECT_EQ(trace.texts.size(), 100u);

    site.view->OnPortSelected(0);
    trace.Clear();
    site.view->OnTimer();
    site.view->OnTimer();
    EXPECT_TRUE(trace.texts.empty()) << "the 20 entries of port 7 were dropped";

    // Pause stops capture at once.
    site.view->OnCommand(CodeView::kPause);
    GetScanPort(0)->ownThread = 0;
    DisplaySendCode(0, 1);
    EXPECT_TRUE(trace.texts.empty());
    site.view->OnCommand(CodeView::kPause);
    DisplaySendCode(0, 1);
    EXPECT_EQ(trace.texts.size(), 1u);

    // Closed, the view captures nothing more.
    site.Close();
    DisplaySendCode(0, 1);
    EXPECT_EQ(trace.texts.size(), 1u);
}

}  // namespace
