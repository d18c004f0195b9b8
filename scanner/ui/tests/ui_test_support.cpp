#include "scanner/ui/tests/ui_test_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scanner/host/port_table.h"

namespace uitest {

TestProject::TestProject() : env_("VANTORELISK_BASE", dir_.path().c_str()) {
    std::filesystem::create_directories(dir_.path() + "/NandFlash/Drovanique/Project/SCAN");
}

TestProject::~TestProject() { CloseAllPorts(); }

void TestProject::WriteScanFile(int port, const std::string& text) const {
    char name[32];
    std::snprintf(name, sizeof name, "/SCAN.%03d", port);
    // No port gets a scan thread: the tests set the port state the views read themselves.
    std::ofstream(dir_.path() + "/NandFlash/Drovanique/Project/SCAN" + name, std::ios::binary)
        << text << "ActiveThread, 0\n";
}

void TestProject::LoadPorts() const {
    CloseAllPorts();
    InitAllPorts(nullptr);
}

MessageBoxRecorder::MessageBoxRecorder(int answer) {
    plat::SetMessageBoxHandler([this, answer](const plat::MessageBoxRequest& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(request);
        return answer != 0 ? answer : request.defaultAnswer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { plat::SetMessageBoxHandler(nullptr); }

std::vector<plat::MessageBoxRequest> MessageBoxRecorder::boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

TestViewSite::~TestViewSite() { Close(); }

bool TestViewSite::Open(ui::View& v, int width, int height) {
    view = &v;
    if (!v.Create(*this)) {
        view = nullptr;
        return false;
    }
    Resize(width, height);
    return true;
}

void TestViewSite::Close() {
    if (view != nullptr) view->Destroy();
    view = nullptr;
}

void TestViewSite::Resize(int width, int height) {
    frame.Resize(width, height);
    view->OnFrameSize(width, height);
    InvalidateFrame(nullptr);
}

void TestViewSite::MoveList(const ui::Rect& rect) {
    listRect = rect;
    // As the windows do: a list that took a new size is painted anew.
    list.Resize(rect.Width(), rect.Height());
    view->OnListSize(list.width(), list.height());
    ++listPaints;
    view->PaintList(listDc);
}

void TestViewSite::InvalidateList(const ui::Rect*) {
    ++listPaints;
    view->PaintList(listDc);
}

void TestViewSite::InvalidateFrame(const ui::Rect*) {
    ++framePaints;
    view->PaintFrame(frameDc);
}

bool SurfaceHasColor(const draw::OffscreenSurface& surface, const ui::Rect& rect, ui::Color color) {
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            if (surface.Pixel(x, y) == color) return true;
        }
    }
    return false;
}

bool TestViewSite::ListHasColor(const ui::Rect& rect, ui::Color color) const {
    return SurfaceHasColor(list, rect, color);
}

bool TestViewSite::FrameHasColor(const ui::Rect& rect, ui::Color color) const {
    return SurfaceHasColor(frame, rect, color);
}

}  // namespace uitest
