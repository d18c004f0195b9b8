#pragma once
// The send/receive code view ("MdiChildViewScanBufAscii"): the raw traffic of one port, the bytes
// it sends in the left pane ("MdiChildViewScanAsciiSendChild") and the bytes it receives in the
// right one ("MdiChildViewScanAsciiRecvChild"), in hexadecimal or as characters, with a port list
// on the left and a button bar below. Bytes are drawn as they come and not kept: a pane that is
// resized starts again at its top.
#include <string>
#include <vector>

#include "scanner/host/code_capture.h"
#include "scanner/ui/widgets/menu_button.h"
#include "scanner/ui/widgets/view_drawing.h"

namespace ui {

inline constexpr char kCodeViewClass[] = "MdiChildViewScanBufAscii";
inline constexpr char kCodeSendPaneClass[] = "MdiChildViewScanAsciiSendChild";
inline constexpr char kCodeRecvPaneClass[] = "MdiChildViewScanAsciiRecvChild";

enum CodePaneId : int { kSendPaneId = 0, kRecvPaneId = 1 };

// What the code view asks of the window system.
class CodeViewSite {
public:
    virtual ~CodeViewSite() = default;
    virtual ButtonHost& Buttons() = 0;
    virtual DrawContext* ContainerPainter() = 0;
    virtual DrawContext* PanePainter(int pane) = 0;
    // Places the port list; places a pane (the site then sizes it and calls CodeView::OnPaneSize).
    virtual void MovePortList(const Rect& rect) = 0;
    virtual void MovePane(int pane, const Rect& rect) = 0;
    virtual void SetPortListItems(const std::vector<std::string>& items, int selected) = 0;
    virtual void InvalidateContainer() = 0;
    // A window's surface was drawn outside its paint handler: show it.
    virtual void PaneDrawn(int pane) = 0;
    virtual void SetTitle(const std::string& text) = 0;
    virtual bool StartTimer(int periodMs) = 0;
    virtual void StopTimer() = 0;
};

// One pane: draws the bytes handed to it on the user-interface thread.
class CodePane : public CodePaneSink {
public:
    CodePane(CodeViewSite& site, int id, std::string title) : site_(site), id_(id), title_(std::move(title)) {}

    void OnSize(int width, int height);
    void Paint(DrawContext& dc);
    void OnCodeCommand(uint32_t param) override;

    int x() const { return x_; }
    int y() const { return y_; }
    int lines() const { return lines_; }
    const std::string& title() const { return title_; }

private:
    void LineEnd(DrawContext& dc);

    CodeViewSite& site_;
    int id_;
    std::string title_;
    int x_ = 0;
    int y_ = 0;
    int lines_ = 1;
    Rect client_;
    int lh_ = 0;
};

class CodeView {
public:
    enum Command : int {
        kViewMain = 7000,
        kClose = 7001,
        kHexAscii = 7002,
        kPause = 7003,
    };
    static constexpr int kDrainPerTick = 50;

    bool Create(CodeViewSite& site);
    void Destroy();
    void OnSize(int width, int height);
    void Paint(DrawContext& dc);
    void OnPaneSize(int pane, int width, int height);
    void PaintPane(int pane, DrawContext& dc);
    void OnCommand(int id);
    // The operator picked entry `index` of the port list.
    void OnPortSelected(int index);
    void OnTimer();

    CodePane* pane(int id) { return id == kSendPaneId ? send_ : recv_; }
    const std::vector<int>& listedPorts() const { return ports_; }
    int stripTop() const { return stripTop_; }

    ~CodeView();

private:
    CodeViewSite* site_ = nullptr;
    MenuButtonClass bar_;
    CodePane* send_ = nullptr;
    CodePane* recv_ = nullptr;
    std::vector<int> ports_;
    int width_ = 0;
    int height_ = 0;
    int stripTop_ = 0;
    int lh_ = 0;
    int hw_ = 0;
    unsigned ticks_ = 0;
};

// The token of one byte in ASCII mode and its background.
struct AsciiToken {
    std::string text;
    Color background;
};
AsciiToken AsciiTokenOf(uint8_t byte);

}  // namespace ui
