#pragma once
// The all-port status view ("MdiChildViewScanBufPortStatus" with its list
// "MdiChildViewScanBufPortStatusChild"): one row of three text lines per port with the port's
// identity, the counters of both device lines and, for a modem, its telephone settings and call
// state. The changing cells are redrawn every 500 ms; buttons act on the selected port's modem.
#include <cstdint>

#include "common/calendar.h"
#include "scanner/host/scan_port.h"
#include "scanner/ui/widgets/menu_button.h"
#include "scanner/ui/widgets/view_site.h"

namespace ui {

inline constexpr char kPortStatusViewClass[] = "MdiChildViewScanBufPortStatus";
inline constexpr char kPortStatusListClass[] = "MdiChildViewScanBufPortStatusChild";

// What the refresh last drew of one port.
struct PortStatusCacheEntry {
    uint32_t tries[2] = {};
    uint32_t timeOuts[2] = {};
    uint32_t codeBads[2] = {};
    SYSTEMTIME lastCall{};
    SYSTEMTIME timeLeft{};
    int32_t modemErrors = 0;
};

class PortStatusView : public View {
public:
    enum Command : int {
        kViewMain = 7000,
        kClose = 7001,
        kClearError = 7002,
        kConnect = 7003,
        kDisconnect = 7004,
    };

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
    void OnLButtonDown(int x, int y, bool doubleClick) override;

    // State, for the tests.
    int top() const { return top_; }
    int selected() const { return selected_; }
    int rowsPerPage() const { return rowsPerPage_; }
    bool scrollBarShown() const { return scrollBarShown_; }
    int rowPitch() const { return 3 * h_ + 12; }
    int unit() const { return w_; }
    int lineHeight() const { return h_; }

private:
    void RepaintRow(int port);
    void RepaintAll();
    // The counter cells of one device line (drawn white for the line in use, grey otherwise).
    void DrawCounters(DrawContext& dc, const ScanPort& port, int line, int y0);
    void DrawModemCells(DrawContext& dc, ScanPort& port, int y0, bool callTime, bool timeLeft, bool errors);
    void DrawCell(DrawContext& dc, int x, int y0, int units, int line, const std::string& text, bool framed);
    void Refresh(DrawContext& dc);
    void Connect();

    ViewSite* site_ = nullptr;
    MenuButtonClass bar_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int barHeight_ = 0;
    int listWidth_ = 0;
    int listHeight_ = 0;
    // Line height and column unit (the frame starts w at the font's average width; every list
    // sizing sets it to h / 2).
    int h_ = 0;
    int w_ = 0;

    int top_ = 0;
    int rowCount_ = 0;
    bool scrollBarShown_ = true;
    int rowsPerPage_ = 5;
    int selected_ = 0;
    PortStatusCacheEntry cache_[kPortCount];
    unsigned ticks_ = 0;
};

}  // namespace ui
