// The scan memory view off-screen: the rows of each page for a known scan memory, a plug-in's
// read-method columns drawn through the plug-in drawing table, the timed refresh, paging, ports,
// scrolling and the states a port can be in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/devices/device_layer.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/ui/draw/draw_context.h"
#include "scanner/ui/tests/ui_test_support.h"
#include "scanner/ui/views/memory_view.h"

namespace {

using ui::MemoryView;

int PageCommand(int page) { return MemoryView::kWordPage + page; }

// What the plug-in was asked to draw, and in which colours the host context stood.
struct PluginCall {
    bool title;
    int x;
    int y;
    std::string typeText;
    ui::Color textColor;
};
std::vector<PluginCall> g_pluginCalls;

// The plug-in's calls for read-method rows (title false) or its title (true), in order.
std::vector<PluginCall> PluginCalls(bool title) {
    std::vector<PluginCall> out;
    for (const PluginCall& c : g_pluginCalls) {
        if (c.title == title) out.push_back(c);
    }
    return out;
}

int32_t RecordTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    g_pluginCalls.push_back({true, x, y, "", draw::DrawContext::FromPlugin(dc)->TextColor()});
    dc->ops->TextOut(dc, x, y, "station, type, address", -1);
    return 1;
}

int32_t RecordRow(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    g_pluginCalls.push_back({false, x, y, m->typeText, draw::DrawContext::FromPlugin(dc)->TextColor()});
    dc->ops->TextOut(dc, x, y, m->typeText, -1);
    return 1;
}

class MemoryViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        project.WriteScanFile(0, "TITLE, Meter\nPROTOCOL, DLL-pdrv099\nDEVICE, COM1, 9600\n"
                                 "BUF_LENGTH, 40\nBUF_LENGTH_FLOAT, 4\nBUF_LENGTH_DWORD, 2\n"
                                 "BUF_LENGTH_STRING, 2\nBUF_LENGTH_INT64, 2\n"
                                 "READ, 1, D, 100, 10, 5\n;READ, 2, M, 200, 20, 5\nFLOAT, 1, F, 0, 2, 2\n");
        project.WriteScanFile(1, "TITLE, Floats\nBUF_LENGTH, 0\nBUF_LENGTH_FLOAT, 2\n");
        project.WriteScanFile(2, "TITLE, Third\nBUF_LENGTH, 4\n");
        project.LoadPorts();
        for (int p = 0; p < 3; ++p) Start(p);
        GetScanPort(0)->protocolType = PROTOCOL_TYPE_DRIVER;
        GetScanPort(0)->driver.drawMethodTitle = RecordTitle;
        GetScanPort(0)->driver.drawMethod = RecordRow;
        g_pluginCalls.clear();
        MemoryViewPort = 0;
        ui::MemoryViewPage() = ui::kPageWord;
    }
    void TearDown() override {
        site.Close();
        for (int p = 0; p < 3; ++p) {
            GetScanPort(p)->protocolType = PROTOCOL_TYPE_NONE;
            GetScanPort(p)->driver = DriverFunctionTable{};
        }
    }
    static void Start(int p) {
        GetScanPort(p)->started = 1;
        GetScanPort(p)->protocolType = PROTOCOL_TYPE_PMB;
    }
    LOCAL_PORT_STRUCT* Local(int p) { return &GetScanPort(p)->localPort; }
    static std::string Device(int p) {
        std::string text;
        DescribePortDevice(&GetScanPort(p)->localPort.device, text);
        return text;
    }
    int W() const { return view.unit(); }
    int H() const { return view.lineHeight(); }
    const ui::TracedText* TextAt(int x, int y) const {
        for (const auto& t : trace.texts) {
            if ((t.inRect ? t.rect.left : t.x) == x && (t.inRect ? t.rect.top : t.y) == y) return &t;
        }
        return nullptr;
    }
    void Tick() { view.OnTimer(); }

    uitest::TestProject project;
    uitest::MessageBoxRecorder boxes;
    uitest::TestViewSite site;
    MemoryView view;
    ui::TextTrace trace;
};

TEST_F(MemoryViewTest, WordPageShowsValuesMarksBitsAndThePluginColumns) {
    PokeWORD(Local(0), 0, 0x8001);
    Local(0)->wordMemory[1].value = 5;  // a value whose mark is not set
    ASSERT_TRUE(site.Open(view, 1000, 900));
    ASSERT_GT(view.rowsPerPage(), 21);
    EXPECT_EQ(site.timerPeriod, 250);
    EXPECT_EQ(site.title, "Memory WORD:Port 0 (Meter) " + Device(0));

    const ui::TracedText* dec = TextAt(5 * W(), 0);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->text, "32769");
    EXPECT_EQ(dec->textColor, ui::kYellow);
    EXPECT_EQ(TextAt(11 * W(), 0)->text, "8001");
    EXPECT_EQ(TextAt(11 * W(), 0)->textColor, ui::kCyan);
    EXPECT_EQ(TextAt(16 * W(), 0)->text, "F");
    EXPECT_EQ(TextAt(16 * W(), 0)->textColor, ui::kRed);
    EXPECT_EQ(TextAt(17 * W(), 0)->textColor, ui::kGray);
    EXPECT_EQ(TextAt(31 * W(), 0)->text, "0");
    EXPECT_EQ(TextAt(31 * W(), 0)->textColor, ui::kRed);
    EXPECT_EQ(TextAt(5 * W(), H())->text, "    5");
    EXPECT_EQ(TextAt(5 * W(), H())->textColor, ui::kGray);
    EXPECT_EQ(TextAt(0, H())->text, "001");
    // Navy behind the numbers, black behind the bits.
    EXPECT_EQ(site.ListPixel(2, H() + 1), ui::kNavy);
    EXPECT_TRUE(site.ListHasColor(ui::Rect{16 * W(), 0, 32 * W(), H()}, ui::kBlack));

    // The plug-in draws its title in the header and its rows beside element 10 (enabled, white)
    // and element 20 (disabled, grey); the FLOAT method is not on this page.
    g_pluginCalls.clear();
    site.InvalidateList(nullptr);
    site.InvalidateFrame(nullptr);
    const auto titles = PluginCalls(true);
    const auto rows = PluginCalls(false);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].x, 34 * W());
    EXPECT_EQ(titles[0].y, 5);
    EXPECT_EQ(titles[0].textColor, ui::kBlack);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].typeText, "D");
    EXPECT_EQ(rows[0].x, 34 * W());
    EXPECT_EQ(rows[0].y, 10 * H());
    EXPECT_EQ(rows[0].textColor, ui::kWhite);
    EXPECT_EQ(rows[1].typeText, "M");
    EXPECT_EQ(rows[1].y, 20 * H());
    EXPECT_EQ(rows[1].textColor, ui::kGray);
    EXPECT_TRUE(site.ListHasColor(ui::Rect{34 * W(), 10 * H(), 40 * W(), 11 * H()}, ui::kWhite));

    // Header and statistics of the frame.
    EXPECT_EQ(TextAt(11 * W(), 5)->text, "Hex");
    const ui::TracedText* port = trace.Find("Port:0");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->format, ui::kDtRight);
    const ui::TracedText* total = TextAt(3, view.statisticsTop() + 3);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text, "Total");
    EXPECT_EQ(TextAt(78 * W(), view.statisticsTop() + 3 + 3 * H())->text, "Success-0.00%    ");
    EXPECT_EQ(site.listRect.top, H() + 10);
}

TEST_F(MemoryViewTest, TheRefreshRedrawsChangedRowsAndStatisticsFigures) {
    Local(0)->wordMemory[3].value = 9;
    ASSERT_TRUE(site.Open(view, 1000, 700));
    Tick();
    trace.Clear();
    Tick();
    EXPECT_TRUE(trace.texts.empty()) << "nothing changed";

    PokeWORD(Local(0), 3, 9);  // the mark turns the row yellow and cyan
    GetScanPort(0)->portStats[1].tries = 5;
    Tick();
    const ui::TracedText* dec = TextAt(5 * W(), 3 * H());
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->textColor, ui::kYellow);
    EXPECT_EQ(TextAt(11 * W(), 3 * H())->textColor, ui::kCyan);
    const ui::TracedText* figure = TextAt(12 * W(), view.statisticsTop() + 3 + H());
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->text, "Comm Try-5         ");
    EXPECT_GT(site.frameDrawn, 0);
    EXPECT_EQ(TextAt(5 * W(), 2 * H()), nullptr) << "unchanged rows are left alone";

    // The engine's redraw request repaints the whole list once.
    const int paints = site.listPaints;
    GetScanPort(0)->startRepaint = 1;
    Tick();
    EXPECT_EQ(site.listPaints, paints + 1);
    EXPECT_EQ(GetScanPort(0)->startRepaint.load(), 0);

    // A device opened: the title is set anew.
    site.title.clear();
    GetScanPort(0)->deviceOpen = GetScanPort(0)->deviceOpen + 1;
    Tick();
    EXPECT_EQ(site.title, "Memory WORD:Port 0 (Meter) " + Device(0));
}

// SYSTEM rows: the dark band covers all sixteen bit digits, and a row the refresh redraws looks
// exactly as before (its description does not thicken with every redraw).
TEST_F(MemoryViewTest, SystemRowsKeepTheirBandAndDescriptionsThroughRedraws) {
    ASSERT_TRUE(site.Open(view, 1400, 700));
    trace.Clear();
    view.OnCommand(MemoryView::kSystemPage, 0);
    const int y = 5 * H();
    // Bit 0 sits at 30w; the band runs to 31w, the list's navy after it.
    EXPECT_EQ(TextAt(30 * W(), y)->text, "0");
    EXPECT_EQ(site.ListPixel(30 * W() + W() / 2, y + 1), ui::kBlack);
    EXPECT_EQ(site.ListPixel(31 * W() + 2, y + 1), ui::kNavy);

    const ui::Rect description{31 * W(), y, 1400 - 20, y + H()};
    const auto inked = [&] {
        std::vector<ui::Color> pixels;
        for (int py = description.top; py < description.bottom; ++py) {
            for (int px = description.left; px < description.right; ++px) pixels.push_back(site.ListPixel(px, py));
        }
        return pixels;
    };
    const std::vector<ui::Color> first = inked();
    for (uint16_t v = 1; v <= 5; ++v) {
        GetScanPort(0)->systemMemory[5] = v;  // each change redraws the row
        trace.Clear();
        Tick();
        ASSERT_NE(TextAt(33 * W(), y), nullptr) << "the row was redrawn";
    }
    EXPECT_TRUE(inked() == first) << "the description column looks as it did before the redraws";
}

TEST_F(MemoryViewTest, NumericAndTextPagesFormatTheirColumns) {
    PokeFLOAT(Local(0), 0, 1.5f);
    PokeDWORD(Local(0), 1, 0xFFFFFFFEu);
    PokeINT64(Local(0), 1, -1);
    PokeSTRING(Local(0), 0, "hello");
    ASSERT_TRUE(site.Open(view, 1400, 700));

    trace.Clear();
    view.OnCommand(PageCommand(ui::kPageFloat), 0);
    EXPECT_EQ(site.title, "Memory FLOAT:Port 0 (Meter) " + Device(0));
    const ui::TracedText* f = TextAt(5 * W(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, "1.5000");
    EXPECT_EQ(f->format, ui::kDtRight);
    EXPECT_EQ(f->rect.right, 28 * W());
    EXPECT_EQ(TextAt(30 * W(), 0)->text, "1.500E+00");
    // The FLOAT method's row sits at 44 units, the header's title at 45.
    ASSERT_FALSE(PluginCalls(false).empty());
    EXPECT_EQ(PluginCalls(false).back().typeText, "F");
    EXPECT_EQ(PluginCalls(false).back().x, 44 * W());
    EXPECT_EQ(PluginCalls(false).back().y, 2 * H());
    EXPECT_EQ(PluginCalls(true).back().x, 45 * W());

    trace.Clear();
    view.OnCommand(PageCommand(ui::kPageDword), 0);
    EXPECT_EQ(TextAt(5 * W(), H())->text, "4294967294");
    EXPECT_EQ(TextAt(17 * W(), H())->text, "FFFFFFFE");
    EXPECT_EQ(TextAt(27 * W(), H())->text, "-2");

    trace.Clear();
    view.OnCommand(PageCommand(ui::kPageInt64), 0);
    EXPECT_EQ(TextAt(5 * W(), H())->text, "18446744073709551615");
    EXPECT_EQ(TextAt(26 * W(), H())->text, "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(TextAt(43 * W(), H())->text, "-1");

    trace.Clear();
    view.OnCommand(PageCommand(ui::kPageString), 0);
    const ui::TracedText* s = TextAt(5 * W(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->text, "hello");
    EXPECT_EQ(s->textColor, ui::kCyan);
    EXPECT_EQ(TextAt(5 * W(), H())->textColor, ui::kGray);
}

TEST_F(MemoryViewTest, AnInt64ChangeBeyondADoublesPrecisionIsRedrawn) {
    PokeINT64(Local(0), 0, (1LL << 53));
    MemoryViewPort = 0;
    ui::MemoryViewPage() = ui::kPageInt64;
    ASSERT_TRUE(site.Open(view, 1400, 700));
    Tick();
    trace.Clear();
    PokeINT64(Local(0), 0, (1LL << 53) + 1);
    Tick();
    const ui::TracedText* t = TextAt(43 * W(), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "9007199254740993");
}

TEST_F(MemoryViewTest, EmptyPagesAndPortStatesShowTheirTexts) {
    MemoryViewPort = 1;
    ASSERT_TRUE(site.Open(view, 1000, 700));
    const ui::TracedText* empty = trace.Find("WORD Memory Size = 0");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->format, ui::kDtCenter | ui::kDtVCenter | ui::kDtSingleLine);
    EXPECT_EQ(view.rowCount(), 0);

    // The SYSTEM page of the same port still has its 1000 words, with their descriptions.
    GetScanPort(1)->systemMemory[5] = 9000;
    trace.Clear();
    view.OnCommand(MemoryView::kSystemPage, 0);
    EXPECT_EQ(view.rowCount(), 1000);
    EXPECT_EQ(site.scrollHigh, 999);
    EXPECT_EQ(TextAt(4 * W(), 5 * H())->text, " 9000");
    EXPECT_EQ(TextAt(4 * W(), 5 * H())->textColor, ui::kYellow);
    EXPECT_EQ(TextAt(33 * W(), 5 * H())->text, "Communication Success (%*100)");
    EXPECT_EQ(TextAt(33 * W(), 5 * H())->textColor, ui::kGray);
    EXPECT_EQ(trace.Find("Description")->x, 33 * W());
    view.OnCommand(MemoryView::kNextPage, 0);
    EXPECT_EQ(view.page(), ui::kPageWord) << "Next Memory after SYSTEM is WORD again";

    struct Case {
        void (*set)(ScanPort&);
        const char* text;
    };
    const Case cases[] = {
        {[](ScanPort& p) { p.active = 0; }, "This port defined NOT USED."},
        {[](ScanPort& p) { p.started = 0; }, "Waiting Device Initial..."},
        {[](ScanPort& p) { p.protocolType = PROTOCOL_TYPE_NONE; }, "Unable communication because Protocol not defined."},
    };
    for (const Case& c : cases) {
        ScanPort& p2 = *GetScanPort(2);
        Start(2);
        p2.active = 1;
        c.set(p2);
        trace.Clear();
        view.OnCommand(MemoryView::kNextPort, 0);  // 1 -> 2, then 2 -> 0 -> 1 -> 2 on the next rounds
        while (view.port() != 2) view.OnCommand(MemoryView::kNextPort, 0);
        const ui::TracedText* t = trace.Find(c.text);
        ASSERT_NE(t, nullptr) << c.text;
        EXPECT_EQ(t->x, 0);
        EXPECT_EQ(t->y, 0);
    }
    GetScanPort(2)->active = 1;
}

TEST_F(MemoryViewTest, PortButtonsWrapAroundThePortsInUseAndPortAndPageAreRemembered) {
    ASSERT_TRUE(site.Open(view, 1000, 700));
    EXPECT_TRUE(site.buttons.Find(MemoryView::kPrevPort)->enabled);
    EXPECT_EQ(site.buttons.buttons().size(), 12u);
    view.OnCommand(MemoryView::kPrevPort, 0);
    EXPECT_EQ(view.port(), 2);
    view.OnCommand(MemoryView::kNextPort, 0);
    EXPECT_EQ(view.port(), 0);
    view.OnCommand(MemoryView::kNextPort, 0);
    view.OnCommand(MemoryView::kNextPort, 0);
    EXPECT_EQ(view.port(), 2);
    view.OnCommand(PageCommand(ui::kPageFloat), 0);
    site.Close();
    EXPECT_EQ(MemoryViewPort, 2);

    MemoryView again;
    uitest::TestViewSite site2;
    ASSERT_TRUE(site2.Open(again, 1000, 700));
    EXPECT_EQ(again.port(), 2);
    EXPECT_EQ(again.page(), ui::kPageFloat);
    site2.Close();
}

TEST(MemoryViewOnePort, PortButtonsAreDisabledWithOnePortInUse) {
    uitest::TestProject project;
    project.WriteScanFile(0, "BUF_LENGTH, 4\n");
    project.LoadPorts();
    MemoryViewPort = 0;
    uitest::TestViewSite site;
    MemoryView view;
    ASSERT_TRUE(site.Open(view, 800, 600));
    EXPECT_FALSE(site.buttons.Find(MemoryView::kPrevPort)->enabled);
    EXPECT_FALSE(site.buttons.Find(MemoryView::kNextPort)->enabled);
    EXPECT_TRUE(site.buttons.Find(MemoryView::kNextPage)->enabled);
    view.OnCommand(MemoryView::kNextPort, 0);
    EXPECT_EQ(view.port(), 0);
    site.Close();
}

TEST_F(MemoryViewTest, APausedPortShowsThePauseTextUntilThePauseEnds) {
    ASSERT_TRUE(site.Open(view, 1000, 700));
    trace.Clear();
    GetScanPort(0)->paused = 1;
    Tick();
    const ui::TracedText* pause = trace.Find("Port is PAUSE status");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->textColor, ui::kRed);
    trace.Clear();
    GetScanPort(0)->paused = 0;
    Tick();
    EXPECT_EQ(trace.Find("Port is PAUSE status"), nullptr);
    EXPECT_NE(trace.Find("000"), nullptr) << "the whole list was painted again";
}

TEST_F(MemoryViewTest, WheelKeysAndScrollBarMoveTheTopRow) {
    ASSERT_TRUE(site.Open(view, 1000, 300));
    ASSERT_LT(view.rowsPerPage(), 40);
    EXPECT_EQ(view.rowCount(), 40);
    view.OnVScroll(ui::kSbThumbPosition, 10);
    EXPECT_EQ(view.top(), 10);
    view.OnWheel(120);
    EXPECT_EQ(view.top(), 8);
    view.OnVScroll(ui::kSbThumbPosition, 1);
    view.OnWheel(120);
    EXPECT_EQ(view.top(), 0);
    view.OnWheel(-240);
    EXPECT_EQ(view.top(), 4);
    view.OnKey(ui::kKeyPageDown);
    EXPECT_EQ(view.top(), 4 + view.rowsPerPage());
    view.OnKey(ui::kKeyUp);
    EXPECT_EQ(view.top(), 3 + view.rowsPerPage());
    EXPECT_EQ(site.scrollPos, view.top());
    for (int i = 0; i < 50; ++i) view.OnKey(ui::kKeyDown);
    EXPECT_EQ(view.top(), 39);
}

TEST_F(MemoryViewTest, ABusyDriversColumnsAreSkippedWithoutWaiting) {
    GetScanPort(0)->driverBusy = 1;
    ASSERT_TRUE(site.Open(view, 1000, 700));
    EXPECT_TRUE(g_pluginCalls.empty());
    EXPECT_NE(trace.Find("000"), nullptr) << "the rest of the view is drawn";
    GetScanPort(0)->driverBusy = 0;
    site.InvalidateList(nullptr);
    EXPECT_EQ(PluginCalls(false).size(), 2u);
}

}  // namespace
