// One view at a time: showing a view closes the one before; a closed view's object lives on until
// the loop is idle, since its own handler may have asked for the close.
#include <gtest/gtest.h>

#include "scanner/ui/gtk/view_host.h"

namespace ui {
namespace {

int g_alive = 0;
int g_made = 0;

class FakeView : public ViewWindow {
public:
    FakeView() {
        ++g_alive;
        ++g_made;
    }
    ~FakeView() override { --g_alive; }
    GtkWidget* Widget() override { return nullptr; }
};

std::unique_ptr<ViewWindow> MakeFake(const ViewCreateArgs&) { return std::make_unique<FakeView>(); }

class NullPlacer : public ViewPlacer {
public:
    void Place(GtkWidget*) override {}
};

TEST(ViewHost, OneViewAtATimeAndClosedViewsGoWhenIdle) {
    ASSERT_TRUE(RegisterViewClass(u"TestViewA", &MakeFake));
    ASSERT_TRUE(RegisterViewClass(u"TestViewB", &MakeFake));
    EXPECT_FALSE(RegisterViewClass(u"", &MakeFake));
    g_alive = g_made = 0;
    NullPlacer placer;
    {
        ViewHost host;
        host.Show(nullptr, u"TestViewA");
        EXPECT_EQ(g_made, 0) << "no window to place views in: none is made";

        host.SetPlacer(&placer);
        host.Show(nullptr, u"TestViewA");
        EXPECT_EQ(host.currentClass(), u"TestViewA");
        host.Show(nullptr, u"TestViewB");
        EXPECT_EQ(host.currentClass(), u"TestViewB");
        EXPECT_EQ(g_alive, 2) << "the first view waits for the idle";
        host.DestroyClosed();
        EXPECT_EQ(g_alive, 1);

        host.Show(nullptr, u"NoSuchView");
        EXPECT_EQ(host.current(), nullptr);
        EXPECT_TRUE(host.currentClass().empty());
        host.CloseCurrent();  // nothing to close: harmless

        // The global entry points act on the main window's host.
        SetMainViewHost(&host);
        ShowView(nullptr, u"TestViewA");
        EXPECT_EQ(host.currentClass(), u"TestViewA");
        CloseCurrentView();
        CloseCurrentView();
        EXPECT_EQ(host.current(), nullptr);
    }
    EXPECT_EQ(g_alive, 0) << "the host takes every view with it";
    EXPECT_EQ(MainViewHost(), nullptr);
    ShowView(nullptr, u"TestViewA");  // no main window: nothing happens
    EXPECT_EQ(g_alive, 0);
}

}  // namespace
}  // namespace ui
