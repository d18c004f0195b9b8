#include "scanner/ui/views/memory_view.h"

#include <string>

#include "common/system/language.h"
#include "platform/message_box.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/port_table.h"
#include "scanner/host/shared_cells.h"
#include "scanner/ui/gtk/view_host.h"
#include "scanner/ui/views/method_columns.h"
#include "scanner/ui/views/view_text.h"
#include "scanner/ui/widgets/draw_helpers.h"
#include "scanner/ui/widgets/scroll_bars.h"

namespace ui {

namespace {

int g_lastPage = kPageWord;
// The PAUSE state of the shown port as the view last drew it.
bool g_pauseSeen = false;

const Caption kButtons[] = {
    {"ViewMain", "감시프로그램"}, {"Close", "닫기"}, {"Prev Port", "이전포트"},
    {"Next Port", "다음포트"}, {"Next Memory", "다음메모리"},
};
const char* const kPageButtons[] = {"Word", "Float", "Dword", "String", "Double", "Int64", "System"};
const char* const kPageNames[] = {"WORD", "FLOAT", "DWORD", "STRING", "DOUBLE", "INT64", "SYSTEM"};

const Caption kCategoryLabels[] = {
    {"Total", "전체통신"}, {"ReadComm", "읽기통신"}, {"BitWrite", "비트쓰기"}, {"WordWrite", "워드쓰기"},
};

// The four figures of a statistics line: x in units, format.
struct Figure {
    int units;
    Caption format;
};
const Figure kFigures[] = {
    {12, {"Comm Try-%-10ld", "통신횟수-%-10ld"}},
    {34, {"Time Out-%-10ld", "시간초과-%-10ld"}},
    {56, {"Code Bad-%-10ld", "코드불량-%-10ld"}},
    {78, {"Success-%.2f%%    ", "성공률-%.2f%%    "}},
};

// Column titles of each page: caption and x in half units.
struct ColumnTitle {
    const char* caption;
    int halfUnits;
};
struct PageLayout {
    ColumnTitle titles[5];
    int methodTitleUnits;  // 0: no read-method title (SYSTEM)
    int methodRowUnits;
};
const PageLayout kPages[kMemoryPageCount] = {
    {{{"No", 1}, {"Dec", 10}, {"Hex", 22}, {"Binary", 32}, {nullptr, 0}}, 34, 34},
    {{{"No", 1}, {"Float", 48}, {"Exponential", 64}, {nullptr, 0}, {nullptr, 0}}, 45, 44},
    {{{"No", 1}, {"Dec", 24}, {"Hex", 40}, {"Long", 68}, {nullptr, 0}}, 40, 40},
    {{{"No", 1}, {"String", 30}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}}, 34, 34},
    {{{"No", 1}, {"Double", 48}, {"Exponential", 64}, {nullptr, 0}, {nullptr, 0}}, 45, 44},
    {{{"No", 1}, {"Dec", 40}, {"Hex", 68}, {"INT64", 100}, {nullptr, 0}}, 64, 64},
    {{{"No", 1}, {"Dec", 8}, {"Hex", 20}, {"Binary", 30}, {"Description", 66}}, 0, 0},
};

// What each SYSTEM word holds (the same in every language); words 34 and on have none.
const char* const kSystemDescriptions[] = {
    "b0-TimeOut1, b1-TimeOut5, b2-TimeOut10, b3-TimeOut20, b4-TimeOut30 (ON=OK,OFF=Fail)",
    "b0-ModemConnected, b1-Auto Connection",
    "b0-Device no of line duplex (OFF=Primary,ON=Secondary)",
    "b0-TimeOut on write, b1-CodeBad on write (ON=Error, OFF=OK)",
    "PC Duplex(b0-Another pc active, b1-This pc master, b2-Another pc master, b3-this pc Timeout, "
    "b4-another pc timeout",
    "Communication Success (%*100)",
    "Communication Fail (%*100)",
    "Communication Success of Primary Device (%*100)",
    "Communication Success of Secondary Device (%*100)",
    "Write item remain count",
    "Total Communication Count (LOWORD)",
    "Total Communication Count (HIWORD)",
    "Total Communication Timeout (LOWORD)",
    "Total Communication Timeout (HIWORD)",
    "Total Communication Codebad (LOWORD)",
    "Total Communication Codebad (HIWORD)",
    "Read Communication Count (LOWORD)",
    "Read Communication Count (HIWORD)",
    "Read Communication Timeout (LOWORD)",
    "Read Communication Timeout (HIWORD)",
    "Read Communication Codebad (LOWORD)",
    "Read Communication Codebad (HIWORD)",
    "Bit write Communication Count (LOWORD)",
    "Bit write Communication Count (HIWORD)",
    "Bit write Communication Timeout (LOWORD)",
    "Bit write Communication Timeout (HIWORD)",
    "Bit write Communication Codebad (LOWORD)",
    "Bit write Communication Codebad (HIWORD)",
    "Word write Communication Count (LOWORD)",
    "Word write Communication Count (HIWORD)",
    "Word write Communication Timeout (LOWORD)",
    "Word write Communication Timeout (HIWORD)",
    "Word write Communication Codebad (LOWORD)",
    "Word write Communication Codebad (HIWORD)",
};
constexpr int kDescribedWords = sizeof kSystemDescriptions / sizeof kSystemDescriptions[0];

uint32_t FigureValue(const ScanPort* port, int category, int figure) {
    if (port == nullptr) return 0;
    const StatBlock& b = port->portStats[category];
    switch (figure) {
    case 0: return CounterValue(b.tries);
    case 1: return CounterValue(b.timeOuts);
    case 2: return CounterValue(b.codeBads);
    default: return b.successRatio.load(std::memory_order_relaxed);
    }
}

Color MarkColor(bool written, Color set) { return written ? set : kGray; }

}  // namespace

int& MemoryViewPage() { return g_lastPage; }

bool MemoryView::Create(ViewSite& site) {
    site_ = &site;
    if (DrawContext* dc = site.FramePainter()) {
        h_ = LineHeight(*dc);
        w_ = h_ / 2;
    }
    bar_.Init(&site.Buttons());
    for (int i = 0; i < 5; ++i) bar_.Insert(Pick(kButtons[i]), kViewMain + i);
    for (int i = 0; i < kMemoryPageCount; ++i) bar_.Insert(kPageButtons[i], kWordPage + i);
    if (PortsInUse() <= 1) {
        bar_.Enable(kPrevPort, false);
        bar_.Enable(kNextPort, false);
    }
    site.FocusList();

    // The list's part of the creation.
    page_ = (g_lastPage >= 0 && g_lastPage < kMemoryPageCount) ? g_lastPage : kPageWord;
    port_ = MemoryViewPort;
    UpdateTitle();
    if (!site.StartListTimer(250)) {
        plat::ShowMessageBox(PortTableMainWindow(), "too many timer used...", "Timer Error", plat::kMbOk);
    }
    return true;
}

void MemoryView::Destroy() {
    if (site_ != nullptr) site_->StopListTimer();
    MemoryViewPort = port_;
    g_lastPage = page_;
}

int MemoryView::ElementCount() const {
    if (port_ < 0 || port_ >= PortsInUse()) return 0;
    const ScanPort* port = GetScanPort(port_);
    return port != nullptr ? PageElementCount(*port, page_) : 0;
}

std::string MemoryView::TitleText() const {
    if (PortsInUse() == 0) return "Port None";
    std::string text = LangIsKorean() ? "통신 메모리 " : "Memory ";
    text += kPageNames[page_];
    text += Formatted(":Port %d", port_);
    ScanPort* port = GetScanPort(port_);
    if (port != nullptr && port->title[0] != '\0') {
        text += " (" + ShownText(port->title, sizeof port->title) + ")";
    }
    text += " ";
    if (port != nullptr) {
        std::string device;
        DescribePortDevice(&port->localPort.device, device);
        text += ShownText(device);
    }
    return text;
}

void MemoryView::UpdateTitle() { site_->SetTitle(TitleText()); }

void MemoryView::OnFrameSize(int width, int height) {
    frameWidth_ = width;
    frameHeight_ = height;
    bar_.SetMetrics(w_, h_);
    barHeight_ = bar_.MeasureRows(width);
    const int listTop = h_ + 10;
    site_->MoveList(Rect{0, listTop, width, listTop + height - barHeight_ - 5 * h_ - 20});
    site_->InvalidateList(nullptr);
    bar_.Layout(0, height - barHeight_);
}

void MemoryView::DrawFigure(DrawContext& dc, const ScanPort* port, int category, int figure) {
    const int y = statisticsTop_ + 3 + category * h_;
    const uint32_t value = FigureValue(port, category, figure);
    std::string text;
    if (figure == 3) {
        text = Formatted(Pick(kFigures[3].format), value / 100.0);
    } else {
        text = Formatted(Pick(kFigures[figure].format), static_cast<long>(value));
    }
    dc.SetTextColor(kBlack);
    dc.SetBkColor(kLightGray);
    dc.SetBkMode(kOpaque);
    TextOutAt(dc, kFigures[figure].units * w_, y, text);
}

void MemoryView::PaintFrame(DrawContext& dc) {
    const int W = frameWidth_;
    const int H = frameHeight_;
    statisticsTop_ = H - barHeight_ - 4 * h_ - 10;
    DrawRaisedPanel(dc, 0, statisticsTop_, W, H, kLightGray);
    dc.SetTextColor(kBlack);
    dc.SetBkColor(kLightGray);
    dc.SetBkMode(kOpaque);
    for (int i = 0; i < 4; ++i) TextOutAt(dc, 3, statisticsTop_ + 3 + i * h_, Pick(kCategoryLabels[i]));
    const ScanPort* port = GetScanPort(port_);
    for (int i = 0; i < 4; ++i) {
        for (int f = 0; f < 4; ++f) DrawFigure(dc, port, i, f);
    }

    DrawRaisedPanel(dc, 0, 0, W, h_ + 10, kLightGray);
    dc.SetTextColor(kBlack);
    dc.SetBkColor(kLightGray);
    dc.SetBkMode(kOpaque);
    const PageLayout& layout = kPages[page_];
    for (const ColumnTitle& t : layout.titles) {
        if (t.caption != nullptr) TextOutAt(dc, t.halfUnits * w_ / 2, 5, t.caption);
    }
    if (page_ != kPageSystem && PortsInUse() > 0) {
        if (ScanPort* shown = GetScanPort(port_)) DrawMethodTitleColumns(*shown, dc, layout.methodTitleUnits * w_, 5);
    }
    dc.SetTextColor(kBlack);
    dc.SetBkColor(kLightGray);
    dc.SetBkMode(kOpaque);
    DrawTextIn(dc, Formatted("Port:%d", port_), Rect{w_, 5, W - 1, h_ + 5}, kDtRight);
}

void MemoryView::OnCommand(int id, intptr_t lparam) {
    switch (id) {
    case kViewMain:
        PostMainWindowCommand(PortTableMainWindow(), kStartMonitorCommand);
        return;
    case kClose:
        // The view goes with this call; nothing of it may be touched afterwards.
        CloseCurrentView();
        return;
    case kRedrawTries:
    case kRedrawTimeOuts:
    case kRedrawCodeBads:
    case kRedrawSuccess: {
        const int category = static_cast<int>(lparam);
        if (category < 0 || category > 3) return;
        if (DrawContext* dc = site_->FramePainter()) {
            DrawFigure(*dc, GetScanPort(port_), category, id - kRedrawTries);
            site_->FrameDrawn();
        }
        return;
    }
    case kPrevPort:
    case kNextPort: {
        const int ports = PortsInUse();
        if (ports <= 1) return;
        if (id == kPrevPort) {
            port_ = port_ <= 0 ? ports - 1 : port_ - 1;
        } else {
            port_ = port_ >= ports - 1 ? 0 : port_ + 1;
        }
        AfterPortOrPageChange();
        return;
    }
    case kNextPage:
        page_ = (page_ + 1) % kMemoryPageCount;
        AfterPortOrPageChange();
        return;
    default:
        if (id >= kWordPage && id <= kSystemPage) {
            page_ = id - kWordPage;
            AfterPortOrPageChange();
        }
        return;
    }
}

void MemoryView::AfterPortOrPageChange() {
    UpdateTitle();
    top_ = 0;
    Resize();
    site_->InvalidateList(nullptr);
    site_->InvalidateFrame(nullptr);
}

void MemoryView::OnListSize(int width, int height) {
    listWidth_ = width;
    listHeight_ = height;
    Resize();
}

void MemoryView::Resize() {
    // Showing or hiding the scroll bar sizes the list again; that inner size change is ignored.
    if (sizing_) return;
    sizing_ = true;
    rowCount_ = ElementCount();
    rowsPerPage_ = h_ > 0 ? listHeight_ / h_ : 1;
    if (rowsPerPage_ < 1) rowsPerPage_ = 1;
    FitListScrollBar(*site_, scrollBarShown_, top_, rowCount_, rowsPerPage_);
    sizing_ = false;
}

void MemoryView::DrawRow(DrawContext& dc, int index, const CellSnapshot& cell) {
    const int y = (index - top_) * h_;
    const int w = w_;
    const auto right = [&](const std::string& text, int from, int to) {
        DrawTextIn(dc, text, Rect{from * w, y, to * w, y + h_}, kDtRight);
    };
    const auto bits = [&](int firstUnit, uint16_t value) {
        for (int k = 0; k < 16; ++k) {
            dc.SetTextColor((value >> (15 - k)) & 1 ? kRed : kGray);
            TextOutAt(dc, (firstUnit + k) * w, y, Formatted("%X", 15 - k));
        }
    };

    switch (page_) {
    case kPageWord:
    case kPageSystem: {
        const bool system = page_ == kPageSystem;
        const int split = system ? 15 : 16;
        // The dark band carries the sixteen bit digits: it ends one unit after bit 0's place.
        const int bandEnd = split + 16;
        DrawRectangle(dc, 0, y, split * w, y + h_ - 1, kNavy);
        DrawRectangle(dc, split * w, y, bandEnd * w, y + h_ - 1, kBlack);
        dc.SetBkMode(kTransparent);
        dc.SetTextColor(kWhite);
        TextOutAt(dc, 0, y, Formatted("%03d", index));
        const uint16_t value = static_cast<uint16_t>(cell.bits);
        dc.SetTextColor(system ? kYellow : MarkColor(cell.written, kYellow));
        TextOutAt(dc, (system ? 4 : 5) * w, y, Formatted("%5u", static_cast<unsigned>(value)));
        dc.SetTextColor(system ? kCyan : MarkColor(cell.written, kCyan));
        TextOutAt(dc, (system ? 10 : 11) * w, y, Formatted("%04X", static_cast<unsigned>(value)));
        bits(split, value);
        if (system) {
            // The description is drawn without a background: clear its column first, or every
            // redraw of the row lays the text over itself again.
            FillRectSolid(dc, Rect{bandEnd * w, y, listWidth_, y + h_}, kNavy);
        }
        if (system && index < kDescribedWords) {
            dc.SetTextColor(kGray);
            TextOutAt(dc, 33 * w, y, kSystemDescriptions[index]);
        }
        return;
    }
    default:
        break;
    }

    static const int kNavyUnits[kMemoryPageCount] = {0, 32, 38, 32, 32, 63, 0};
    DrawRectangle(dc, 0, y, kNavyUnits[page_] * w - 1, y + h_ - 1, kNavy);
    dc.SetBkMode(kOpaque);
    dc.SetBkColor(kNavy);
    dc.SetTextColor(kWhite);
    TextOutAt(dc, 0, y, Formatted("%03d", index));
    switch (page_) {
    case kPageFloat:
    case kPageDouble:
        dc.SetTextColor(MarkColor(cell.written, kYellow));
        right(Formatted("%.4f", cell.value), 5, 28);
        dc.SetTextColor(MarkColor(cell.written, kCyan));
        right(Formatted("%6.3E", cell.value), 30, 42);
        break;
    case kPageDword: {
        const uint32_t value = static_cast<uint32_t>(cell.bits);
        dc.SetTextColor(MarkColor(cell.written, kYellow));
        right(Formatted("%10lu", static_cast<unsigned long>(value)), 5, 16);
        dc.SetTextColor(MarkColor(cell.written, kCyan));
        TextOutAt(dc, 17 * w, y, Formatted("%08X", static_cast<unsigned>(value)));
        dc.SetTextColor(MarkColor(cell.written, kYellow));
        right(Formatted("%d", static_cast<int32_t>(value)), 27, 38);
        break;
    }
    case kPageString:
        dc.SetTextColor(MarkColor(cell.written, kCyan));
        DrawTextIn(dc, ShownText(cell.text), Rect{5 * w, y, 261 * w, y + h_}, kDtLeft);
        break;
    case kPageInt64: {
        const uint64_t value = cell.bits;
        dc.SetTextColor(MarkColor(cell.written, kYellow));
        right(Formatted("%19llu", static_cast<unsigned long long>(value)), 5, 25);
        dc.SetTextColor(MarkColor(cell.written, kCyan));
        TextOutAt(dc, 26 * w, y, Formatted("%016llX", static_cast<unsigned long long>(value)));
        dc.SetTextColor(MarkColor(cell.written, kYellow));
        right(Formatted("%lld", static_cast<long long>(value)), 43, 63);
        break;
    }
    default:
        break;
    }
}

void MemoryView::PaintList(DrawContext& dc) {
    const Rect client{0, 0, listWidth_, listHeight_};
    FillRectSolid(dc, client, kNavy);
    dc.SetTextColor(kWhite);
    dc.SetBkColor(kNavy);
    dc.SetBkMode(kOpaque);
    const bool korean = LangIsKorean() != 0;
    const unsigned centred = kDtCenter | kDtVCenter | kDtSingleLine;
    if (PortsInUse() == 0) {
        DrawTextIn(dc, "Scan file not exists.", client, centred);
        return;
    }
    ScanPort* port = GetScanPort(port_);
    if (port == nullptr || !port->active.load()) {
        TextOutAt(dc, 0, 0, korean ? "이 포트는 사용안함으로 설정되어 있습니다." : "This port defined NOT USED.");
        return;
    }
    if (!port->started.load()) {
        TextOutAt(dc, 0, 0, korean ? "디바이스 초기화 중입니다..." : "Waiting Device Initial...");
        return;
    }
    if (ReadShared(port->protocolType) == PROTOCOL_TYPE_NONE) {
        TextOutAt(dc, 0, 0,
                  korean ? "Protocol 미 설정 상태이므로 통신을 할 수 없습니다."
                         : "Unable communication because Protocol not defined.");
        return;
    }
    const int count = ElementCount();
    if (count == 0) {
        const std::string text = std::string(kPageNames[page_]) + (korean ? " 메모리 크기 = 0" : " Memory Size = 0");
        DrawTextIn(dc, text, client, centred);
        return;
    }
    for (int i = top_; i < count; ++i) {
        const int y = (i - top_) * h_;
        if (y >= client.bottom) break;
        DrawRow(dc, i, ReadCell(*port, page_, i));
    }

    // The read methods of this page beside the row of their first buffer cell.
    if (page_ != kPageSystem && port->localPort.readMethods != nullptr) {
        dc.SetBkMode(kTransparent);
        dc.SetBkColor(kNavy);
        const int x = kPages[page_].methodRowUnits * w_;
        for (int m = 0; m < port->localPort.readMethodCount; ++m) {
            const SCAN_METHOD_STRUCT& method = port->localPort.readMethods[m];
            if (method.dataType != page_ || method.bufferAddress > top_ + rowsPerPage_) continue;
            // A "#DO#" write switches a method on or off from a port's thread meanwhile.
            dc.SetTextColor(LoadShared(method.enabled) ? kWhite : kGray);
            if (!DrawMethodColumns(*port, dc, x, (method.bufferAddress - top_) * h_, method)) break;
        }
    }

    if (port->paused.load()) {
        dc.SetTextColor(kRed);
        dc.SetBkColor(kNavy);
        dc.SetBkMode(kOpaque);
        DrawTextIn(dc, korean ? "포트 일시중지(PAUSE) 상태 (#DO# 0028 ON 상태)" : "Port is PAUSE status", client, centred);
    }
}

void MemoryView::OnTimer() {
    if (PortsInUse() == 0) return;
    ScanPort* port = GetScanPort(port_);
    if (port == nullptr) return;
    if (port->startRepaint.exchange(0) != 0) site_->InvalidateList(nullptr);
    if (const int32_t deviceOpen = ReadShared(port->deviceOpen); deviceOpen != deviceResultSeen_) {
        deviceResultSeen_ = deviceOpen;
        UpdateTitle();
    }
    for (int i = 0; i < 4; ++i) {
        uint32_t* seen[4] = {&triesSeen_[i], &timeOutsSeen_[i], &codeBadsSeen_[i], &successSeen_[i]};
        for (int f = 0; f < 4; ++f) {
            const uint32_t value = FigureValue(port, i, f);
            if (value != *seen[f]) {
                *seen[f] = value;
                OnCommand(kRedrawTries + f, i);
            }
        }
    }
    if (!port->active.load()) return;

    DrawContext* dc = site_->ListPainter();
    const int count = ElementCount();
    bool drew = false;
    for (int j = 0; dc != nullptr && j <= rowsPerPage_ && j < kCacheLines; ++j) {
        const int i = top_ + j;
        if (i >= count) break;
        const CellSnapshot cell = ReadCell(*port, page_, i);
        CellSnapshot& seen = rowCache_[j];
        // The value's own bits are compared, not its double: an INT64 beyond 2^53 changes in
        // bits a double cannot hold.
        const bool changed = page_ == kPageString
                                 ? (cell.text != seen.text || cell.written != seen.written)
                                 : page_ == kPageSystem ? cell.bits != seen.bits
                                                        : (cell.bits != seen.bits || cell.written != seen.written);
        if (!changed) continue;
        seen = cell;
        DrawRow(*dc, i, cell);
        drew = true;
    }
    if (drew) site_->ListDrawn();

    const bool paused = port->paused.load() != 0;
    if (paused != g_pauseSeen) {
        g_pauseSeen = paused;
        site_->InvalidateList(nullptr);
    }
}

void MemoryView::OnKey(int key) {
    switch (key) {
    case kKeyEscape: OnCommand(kClose, 0); return;
    case kKeyPageUp: OnVScroll(kSbPageUp, 0); return;
    case kKeyPageDown: OnVScroll(kSbPageDown, 0); return;
    case kKeyUp: OnVScroll(kSbLineUp, 0); return;
    case kKeyDown: OnVScroll(kSbLineDown, 0); return;
    default: return;
    }
}

void MemoryView::OnVScroll(int code, int pos) {
    const int before = top_;
    top_ = ScrolledTop(top_, code, pos, rowCount_, rowsPerPage_);
    if (top_ != before) site_->InvalidateList(nullptr);
    site_->SetListScrollPos(top_);
}

void MemoryView::OnWheel(int delta) {
    if (rowCount_ < 1) return;
    const int notches = static_cast<int16_t>(delta) / 120;
    top_ -= static_cast<int16_t>(2 * notches);
    if (top_ < 0) top_ = 0;
    if (top_ > rowCount_ - 1) top_ = rowCount_ - 1;
    site_->SetListScrollPos(top_);
    site_->InvalidateList(nullptr);
}

}  // namespace ui
