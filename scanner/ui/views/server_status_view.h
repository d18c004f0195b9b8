#pragma once
// The network memory server status window ("MdiChildViewScanBufScanServer"): one coloured line
// per server instance telling whether it is used, whether its link came up, whether a client is
// connected and which ports it follows. It repaints soon after an instance changed and not
// otherwise. Its scroll position and selected line live for the whole program.
#include <string>

#include "scanner/netserver/server_instance.h"
#include "scanner/ui/widgets/view_site.h"

namespace ui {

inline constexpr char kServerStatusViewClass[] = "MdiChildViewScanBufScanServer";

// Process-wide state of the window.
struct ServerStatusState {
    void* statusWindow = nullptr;  // the open window's view
    int statusLineHeight = 0;
    int statusCharWidth = 0;
    int statusFirstLine = 0;
    int statusSelectedLine = 0;
};
ServerStatusState& TheServerStatusState();

struct ServerStatusLine {
    std::string text;
    Color color = 0;
};
// The line of instance n in its state.
ServerStatusLine DescribeServerInstance(int n, const ServerInstanceStatus& status, bool korean);

class ServerStatusView : public View {
public:
    bool Create(ViewSite& site) override;
    void Destroy() override;
    void OnFrameSize(int width, int height) override;
    void PaintFrame(DrawContext&) override {}
    void OnCommand(int, intptr_t) override {}
    void OnListSize(int width, int height) override;
    void PaintList(DrawContext& dc) override;
    void OnTimer() override;
    void OnVScroll(int code, int pos) override;
    void OnLButtonDown(int x, int y, bool doubleClick) override;

private:
    ViewSite* site_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace ui
