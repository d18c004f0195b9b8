#pragma once
// The scan memory view ("MdiChildViewScanBufMemory" with its list
// "MdiChildViewScanBufMemoryChild"): one port's scan memory, one page per data type and one for
// the SYSTEM words, each element on one line in decimal, hexadecimal, binary or exponential form,
// coloured by its written mark, with the port's read methods beside the rows where their buffers
// start and the port's statistics below. Changed rows and figures are redrawn every 250 ms.
#include <cstdint>

#include "scanner/host/port_table.h"
#include "scanner/host/scan_port.h"
#include "scanner/ui/views/scan_cells.h"
#include "scanner/ui/widgets/menu_button.h"
#include "scanner/ui/widgets/view_site.h"

// The port the memory view shows when it next opens is MemoryViewPort (port_table.h), which a port
// restart points at the restarted port.

namespace ui {

inline constexpr char kMemoryViewClass[] = "MdiChildViewScanBufMemory";
inline constexpr char kMemoryListClass[] = "MdiChildViewScanBufMemoryChild";

// The page the memory view shows when it next opens (WORD at start).
int& MemoryViewPage();

class MemoryView : public View {
public:
    enum Command : int {
        kViewMain = 7000,
        kClose = 7001,
        kPrevPort = 7002,
        kNextPort = 7003,
        kNextPage = 7004,
        kWordPage = 7005,  // .. 7011 SYSTEM
        kSystemPage = 7011,
        kRedrawTries = 7020,  // lparam: the statistics category
        kRedrawTimeOuts = 7021,
        kRedrawCodeBads = 7022,
        kRedrawSuccess = 7023,
    };
    static constexpr int kCacheLines = 100;

    bool Create(ViewSite& site) override;
    void Destroy() override;
    void OnFrameSize(int width, int height) override;
    void PaintFrame(DrawContext& dc) override;
    void OnCommand(int id, intptr_t lparam) override;
    void OnListSize(int width, int height) override;
    void PaintList(DrawContext& dc) override;
    void OnKey(int key) override;
    void OnTimer() override;
    void OnVScroll(int code, int pos) override;
    void OnWheel(int delta) override;

    int port() const { return port_; }
    int page() const { return page_; }
    int top() const { return top_; }
    int rowsPerPage() const { return rowsPerPage_; }
    int rowCount() const { return rowCount_; }
    int unit() const { return w_; }
    int lineHeight() const { return h_; }
    int statisticsTop() const { return statisticsTop_; }

    // The frame's window text for the port and page shown.
    std::string TitleText() const;

private:
    int ElementCount() const;
    void UpdateTitle();
    void Resize();
    void DrawRow(DrawContext& dc, int index, const CellSnapshot& cell);
    void DrawFigure(DrawContext& dc, const ScanPort* port, int category, int figure);
    void AfterPortOrPageChange();

    ViewSite* site_ = nullptr;
    MenuButtonClass bar_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int barHeight_ = 0;
    int statisticsTop_ = 0;
    int listWidth_ = 0;
    int listHeight_ = 0;
    bool sizing_ = false;
    int h_ = 0;
    int w_ = 0;

    int page_ = 0;
    int top_ = 0;
    int rowCount_ = 0;
    bool scrollBarShown_ = true;
    int rowsPerPage_ = 5;
    int port_ = 0;
    uint32_t triesSeen_[4] = {};
    uint32_t codeBadsSeen_[4] = {};
    uint32_t timeOutsSeen_[4] = {};
    uint32_t successSeen_[4] = {};
    CellSnapshot rowCache_[kCacheLines];
    int32_t deviceResultSeen_ = 0;
};

}  // namespace ui
