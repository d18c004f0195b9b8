#include "scanner/ui/views/code_view.h"

#include "common/system/language.h"
#include "scanner/host/port_table.h"
#include "scanner/ui/gtk/view_host.h"
#include "scanner/ui/views/view_text.h"
#include "scanner/ui/widgets/draw_helpers.h"
#include "scanner/ui/widgets/view_site.h"

namespace ui {

namespace {

constexpr Color kSilver = Rgb(192, 192, 192);
constexpr Color kMaroon = Rgb(128, 0, 0);
constexpr Color kPlum = Rgb(128, 64, 128);
constexpr Color kGreen = Rgb(0, 128, 0);
constexpr Color kOlive = Rgb(128, 128, 0);
constexpr Color kPurple = Rgb(128, 0, 128);
constexpr Color kTeal = Rgb(0, 128, 128);

const Caption kButtons[] = {
    {"ViewMain", "감시 프로그램"},
    {"Close[ESC]", "닫기[ESC]"},
    {"Hex/Ascii", "16진수/ASCII"},
    {"View Pause", "보기 일시정지"},
};

}  // namespace

AsciiToken AsciiTokenOf(uint8_t byte) {
    switch (byte) {
    case 0x00: return {"<NULL>", kGray};
    case 0x01: return {"<SOH>", kPlum};
    case 0x02: return {"<STX>", kMaroon};
    case 0x03: return {"<ETX>", kGreen};
    case 0x04: return {"<EOT>", kOlive};
    case 0x05: return {"<ENQ>", kPurple};
    case 0x06: return {"<ACK>", kTeal};
    case 0x09: return {"<HT>", kMaroon};
    case 0x0A: return {"<LF>", kMaroon};
    case 0x0D: return {"<CR>", kMaroon};
    case 0x10: return {"<DLE>", kMaroon};
    case 0x15: return {"<NAK>", kMaroon};
    default: break;
    }
    // One byte is one character. A byte of 80h and above is no character on its own in UTF-8,
    // so it shows as the Latin-1 character of its value rather than a replacement mark.
    std::string text;
    if (byte < 0x80) {
        text.assign(1, static_cast<char>(byte));
    } else {
        text += static_cast<char>(0xC0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3F));
    }
    return {text, kNavy};
}

// ---- pane -------------------------------------------------------------------------------------

void CodePane::OnSize(int width, int height) {
    if (DrawContext* dc = site_.PanePainter(id_)) lh_ = LineHeight(*dc);
    client_ = Rect{0, 0, width, height};
    lines_ = lh_ > 0 ? height / lh_ : 1;
    if (lines_ < 1) lines_ = 1;
    x_ = 5;
    y_ = lh_ + 5;
}

void CodePane::Paint(DrawContext& dc) {
    const int right = client_.right;
    const int bottom = client_.bottom;
    DrawRaisedPanel(dc, 0, 0, right - 1, bottom - 1, kSilver);
    DrawSunkenPanel(dc, 3, 3, right - 4, bottom - 4, kNavy);
    DrawRaisedPanel(dc, 4, 4, right - 5, lh_ + 4, kSilver);
    dc.SetTextColor(kBlack);
    dc.SetBkMode(kTransparent);
    DrawTextIn(dc, title_, Rect{4, 4, right - 5, lh_ + 4}, kDtCenter | kDtVCenter | kDtSingleLine);
}

void CodePane::LineEnd(DrawContext& dc) {
    x_ = 5;
    if (y_ + 2 * lh_ <= client_.bottom - 3) {
        y_ += lh_;
        return;
    }
    // The text area is full: it moves up one line and the newest line is always the bottom one.
    ScrollAreaUp(dc, Rect{5, lh_ + 5, client_.right - 5, client_.bottom - 5}, lh_);
    DrawRectangle(dc, 5, y_, client_.right - 5, y_ + lh_, kNavy);
}

void CodePane::OnCodeCommand(uint32_t param) {
    DrawContext* dc = site_.PanePainter(id_);
    if (dc == nullptr) return;
    if ((param >> 16) == 1) {
        LineEnd(*dc);
        site_.PaneDrawn(id_);
        return;
    }
    const uint8_t byte = static_cast<uint8_t>(param & 0xFF);
    std::string token;
    Color background = kNavy;
    if (TheCodeCapture().asciiMode.load(std::memory_order_relaxed) == 0) {
        token = Formatted("%02X ", byte);
        if (CodeExchangeMark.exchange(0, std::memory_order_relaxed) != 0) background = kMaroon;
    } else {
        AsciiToken t = AsciiTokenOf(byte);
        token = std::move(t.text);
        background = t.background;
    }
    const int width = dc->GetTextExtent(token).cx;
    // A token is never split: one that would pass the right edge starts the next line.
    if (x_ + width > client_.right - 5) LineEnd(*dc);
    dc->SetTextColor(kWhite);
    dc->SetBkColor(background);
    dc->SetBkMode(kOpaque);
    TextOutAt(*dc, x_, y_, token);
    x_ += width;
    site_.PaneDrawn(id_);
}

// ---- container ----------------------------------------------------------------------------------

CodeView::~CodeView() {
    delete send_;
    delete recv_;
}

bool CodeView::Create(CodeViewSite& site) {
    site_ = &site;
    CodeCapture& capture = TheCodeCapture();
    capture.paused.store(0);
    if (DrawContext* dc = site.ContainerPainter()) {
        lh_ = LineHeight(*dc);
        hw_ = lh_ / 2;
    }

    const int ports = PortsInUse();
    std::vector<std::string> items;
    int selected = -1;
    if (ports == 0) capture.selectedPort.store(0);
    for (int p = 0; p < ports; ++p) {
        const ScanPort* port = GetScanPort(p);
        if (port == nullptr || !port->active.load()) continue;
        if (p == capture.selectedPort.load()) selected = static_cast<int>(items.size());
        ports_.push_back(p);
        items.push_back(Formatted("%03d", p));
    }
    site.SetPortListItems(items, selected);

    const bool korean = LangIsKorean() != 0;
    send_ = new CodePane(site, kSendPaneId, korean ? "송신 코드" : "Send Code");
    recv_ = new CodePane(site, kRecvPaneId, korean ? "수신 코드" : "Receive Code");

    bar_.Init(&site.Buttons());
    for (int i = 0; i < 4; ++i) bar_.Insert(Pick(kButtons[i]), kViewMain + i);

    RegisterCodePanes(send_, recv_);
    site.SetTitle(korean ? "통신 코드 보기" : "Communication Code View");
    site.StartTimer(1);
    return true;
}

void CodeView::Destroy() {
    if (site_ != nullptr) site_->StopTimer();
    // Capture stops; a threaded port still writing lands in the ring and shows next time.
    RegisterCodePanes(nullptr, nullptr);
}

void CodeView::OnSize(int width, int height) {
    width_ = width;
    height_ = height;
    bar_.SetMetrics(hw_, lh_);
    const int bar = bar_.MeasureRows(width);
    const int listWidth = 7 * hw_;
    const int paneWidth = (width - listWidth) / 2;
    site_->MovePortList(Rect{0, 0, listWidth, height - bar});
    site_->MovePane(kSendPaneId, Rect{listWidth, 0, listWidth + paneWidth, height - bar});
    site_->MovePane(kRecvPaneId, Rect{listWidth + paneWidth, 0, width, height - bar});
    bar_.Layout(0, height - bar);
    site_->InvalidateContainer();
}

void CodeView::Paint(DrawContext& dc) {
    stripTop_ = height_ - bar_.GetRowsHeight() - lh_ - 10;
    DrawRaisedPanel(dc, 0, stripTop_, width_, height_, kSilver);
}

void CodeView::OnPaneSize(int pane, int width, int height) {
    if (CodePane* p = this->pane(pane)) p->OnSize(width, height);
}

void CodeView::PaintPane(int pane, DrawContext& dc) {
    if (CodePane* p = this->pane(pane)) p->Paint(dc);
}

void CodeView::OnPortSelected(int index) {
    if (index < 0 || index >= static_cast<int>(ports_.size())) return;
    TheCodeCapture().selectedPort.store(ports_[index]);
    // Captures still waiting for the former port are dropped.
    DropCodeRing();
}

void CodeView::OnCommand(int id) {
    CodeCapture& capture = TheCodeCapture();
    switch (id) {
    case kViewMain:
        PostMainWindowCommand(PortTableMainWindow(), kStartMonitorCommand);
        return;
    case kClose:
        // The view goes with this call; nothing of it may be touched afterwards.
        CloseCurrentView();
        return;
    case kHexAscii:
        capture.asciiMode.store(capture.asciiMode.load() == 0 ? 1 : 0);
        return;
    case kPause:
        capture.paused.store(capture.paused.load() == 0 ? 1 : 0);
        return;
    default:
        return;
    }
}

void CodeView::OnTimer() {
    // The timer fires every millisecond; every second firing drains a bounded batch, so a busy
    // port cannot hold up the user interface.
    if ((++ticks_ & 1) != 0) return;
    CodeEntry entry{};
    for (int taken = 0; taken < kDrainPerTick && PopCodeRing(entry); ++taken) {
        switch (entry.kind) {
        case kCodeSent: send_->OnCodeCommand(entry.value); break;
        case kCodeReceived: recv_->OnCodeCommand(entry.value); break;
        case kCodeSentLineEnd: send_->OnCodeCommand(kCodeLineEndParam); break;
        case kCodeReceivedLineEnd: recv_->OnCodeCommand(kCodeLineEndParam); break;
        default: break;
        }
    }
}

}  // namespace ui
