#pragma once
// Shared pieces of the operator-interface tests: a project with scan files whose ports the real
// port table loads, a recorder of message boxes, and a view site that drives a view off-screen
// the way the windows do (sizes, paints, scroll bar, timer), drawing into real surfaces.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/testsupport/scoped_env.h"
#include "scanner/ui/draw/draw_context.h"
#include "scanner/ui/widgets/view_site.h"

namespace uitest {

// A project folder with its SCAN folder under a temporary storage root; the port table is closed
// again at the end.
class TestProject {
public:
    TestProject();
    ~TestProject();
    // The port is scanned without a thread of its own, so nothing but the test changes it.
    void WriteScanFile(int port, const std::string& text) const;
    // Loads every port from the scan files written so far.
    void LoadPorts() const;

private:
    vltest::TempDir dir_;
    vltest::ScopedEnv env_;
};

// Records every message box instead of showing it; answers `answer`, or the default button.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = 0);
    ~MessageBoxRecorder();
    std::vector<plat::MessageBoxRequest> boxes() const;

private:
    mutable std::mutex mutex_;
    std::vector<plat::MessageBoxRequest> boxes_;
};

// Drives one view as the GTK windows do, into two off-screen surfaces. Paint requests are
// carried out at once.
class TestViewSite : public ui::ViewSite {
public:
    TestViewSite() = default;
    ~TestViewSite() override;

    // Creates the view and gives the frame its size (the frame then places the list).
    bool Open(ui::View& view, int width, int height);
    void Close();
    void Resize(int width, int height);

    ui::ButtonHost& Buttons() override { return buttons; }
    ui::DrawContext* FramePainter() override { return &frameDc; }
    ui::DrawContext* ListPainter() override { return &listDc; }
    void MoveList(const ui::Rect& rect) override;
    void InvalidateList(const ui::Rect*) override;
    void InvalidateFrame(const ui::Rect*) override;
    void ListDrawn() override { ++listDrawn; }
    void FrameDrawn() override { ++frameDrawn; }
    void ShowListScrollBar(bool shown) override { scrollBarShown = shown; }
    void SetListScrollRange(int low, int high) override {
        scrollLow = low;
        scrollHigh = high;
    }
    void SetListScrollPos(int pos) override { scrollPos = pos; }
    void SetTitle(const std::string& text) override { title = text; }
    void FocusList() override { listFocused = true; }
    bool StartListTimer(int periodMs) override {
        timerPeriod = periodMs;
        return timerAvailable;
    }
    void StopListTimer() override { timerPeriod = 0; }
    void* MessageOwner() override { return this; }

    // Colour of a list (frame) pixel.
    ui::Color ListPixel(int x, int y) const { return list.Pixel(x, y); }
    ui::Color FramePixel(int x, int y) const { return frame.Pixel(x, y); }
    // Whether any pixel of the colour lies in the list rectangle (right and bottom outside).
    bool ListHasColor(const ui::Rect& rect, ui::Color color) const;
    bool FrameHasColor(const ui::Rect& rect, ui::Color color) const;

    draw::OffscreenSurface frame{1, 1};
    draw::OffscreenSurface list{1, 1};
    draw::DrawContext frameDc{frame};
    draw::DrawContext listDc{list};
    ui::RecordingButtonHost buttons;
    ui::View* view = nullptr;
    ui::Rect listRect;
    bool scrollBarShown = true;
    int scrollLow = 0;
    int scrollHigh = 0;
    int scrollPos = -1;
    std::string title;
    bool listFocused = false;
    bool timerAvailable = true;
    int timerPeriod = 0;
    int listPaints = 0;
    int framePaints = 0;
    int listDrawn = 0;
    int frameDrawn = 0;
};

bool SurfaceHasColor(const draw::OffscreenSurface& surface, const ui::Rect& rect, ui::Color color);

}  // namespace uitest
