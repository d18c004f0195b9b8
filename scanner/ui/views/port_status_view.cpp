#include "scanner/ui/views/port_status_view.h"

#include <cstring>
#include <string>

#include "common/system/language.h"
#include "platform/message_box.h"
#include "platform/utf.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/port_table.h"
#include "scanner/ui/gtk/view_host.h"
#include "scanner/ui/views/scan_cells.h"
#include "scanner/ui/views/view_text.h"
#include "scanner/ui/widgets/draw_helpers.h"
#include "scanner/ui/widgets/scroll_bars.h"

namespace ui {

namespace {

// Column titles of the header: line (0..2), x in units (twice the unit for the half-unit "No"),
// caption.
struct HeaderTitle {
    int line;
    int halfUnits;
    Caption caption;
};

const HeaderTitle kHeaderTitles[] = {
    {0, 1, {"No", "번호"}},
    {0, 10, {"Title", "제목"}},
    {0, 50, {"Device1", "디바이스1"}},
    {0, 100, {"Total", "통신횟수"}},
    {0, 120, {"TOut", "시간초과"}},
    {0, 140, {"CBad", "코드불량"}},
    {1, 10, {"Protocol", "프로토콜"}},
    {1, 50, {"Device2", "디바이스2"}},
    {1, 100, {"Total", "통신횟수"}},
    {1, 120, {"TOut", "시간초과"}},
    {1, 140, {"CBad", "코드불량"}},
    {2, 10, {"Telephone Number", "전화번호"}},
    {2, 50, {"Cycle", "접속주기"}},
    {2, 68, {"Time", "접속시간"}},
    {2, 96, {"Last Call Time", "최종 호출 시간"}},
    {2, 130, {"CountDown", "카운트다운"}},
    {2, 154, {"ModemError", "오류코드"}},
};

const Caption kButtons[] = {
    {"ViewMain", "감시 프로그램"},
    {"Close[ESC]", "닫기[ESC]"},
    {"Clear Error", "모뎀오류 초기화"},
    {"Connect", "수동 접속"},
    {"Disconnect", "접속 끊기"},
};

DEVICE_STRUCT* DeviceOf(ScanPort& port) { return &port.localPort.device; }

bool IsModem(ScanPort& port) { return PortDeviceIsModem(DeviceOf(port)); }

}  // namespace

bool PortStatusView::Create(ViewSite& site) {
    site_ = &site;
    DrawContext* dc = site.FramePainter();
    if (dc != nullptr) {
        const draw::TextMetrics m = dc->GetTextMetrics();
        h_ = m.height + m.externalLeading;
        w_ = m.aveCharWidth;
    }
    bar_.Init(&site.Buttons());
    for (int i = 0; i < 5; ++i) bar_.Insert(Pick(kButtons[i]), kViewMain + i);
    site.FocusList();
    // The list's part of the creation: its timer.
    site.StartListTimer(250);
    return true;
}

void PortStatusView::Destroy() {
    if (site_ != nullptr) site_->StopListTimer();
}

void PortStatusView::OnFrameSize(int width, int height) {
    frameWidth_ = width;
    frameHeight_ = height;
    bar_.SetMetrics(w_, h_);
    barHeight_ = bar_.MeasureRows(width);
    const int listTop = 3 * h_ + 10;
    site_->MoveList(Rect{0, listTop, width, height - barHeight_});
    site_->InvalidateList(nullptr);
    bar_.Layout(0, height - barHeight_);
}

void PortStatusView::PaintFrame(DrawContext& dc) {
    const int W = frameWidth_;
    const int H = frameHeight_;
    DrawRaisedPanel(dc, 0, 0, W, 3 * h_ + 10, kLightGray);
    DrawRaisedPanel(dc, 0, H - barHeight_ - h_ - 10, W, H, kLightGray);
    dc.SetTextColor(kBlack);
    dc.SetBkColor(kLightGray);
    dc.SetBkMode(kOpaque);
    for (const HeaderTitle& t : kHeaderTitles) {
        TextOutAt(dc, t.halfUnits * w_ / 2, t.line * h_ + 5, Pick(t.caption));
    }
}

void PortStatusView::OnCommand(int id, intptr_t) {
    switch (id) {
    case kViewMain:
        PostMainWindowCommand(PortTableMainWindow(), kStartMonitorCommand);
        return;
    case kClose:
        // The view goes with this call; nothing of it may be touched afterwards.
        CloseCurrentView();
        return;
    case kClearError:
    case kDisconnect: {
        ScanPort* port = GetScanPort(selected_);
        if (port == nullptr) return;
        if (id == kClearError) {
            PortDeviceModemClearError(DeviceOf(*port));
        } else {
            PortDeviceModemHangUp(DeviceOf(*port));
        }
        return;
    }
    case kConnect:
        Connect();
        return;
    default:
        return;
    }
}

void PortStatusView::Connect() {
    ScanPort* port = GetScanPort(selected_);
    const bool korean = LangIsKorean() != 0;
    void* owner = site_->MessageOwner();
    if (port == nullptr || !port->active.load()) {
        if (korean) {
            plat::ShowMessageBox(owner, "사용하지 않는 포트입니다.\n수동접속을 할 수 없습니다.", "포트 사용안함");
        } else {
            plat::ShowMessageBox(owner, "Inactive port.\nCan't connection.", "Port Inactive");
        }
        return;
    }
    if (!IsModem(*port)) {
        if (korean) {
            plat::ShowMessageBox(owner, "모뎀 장치만 수동으로 접속할 수 있습니다.", "모뎀 장치 아님");
        } else {
            plat::ShowMessageBox(owner, "Port is not modem device.", "not modem");
        }
        return;
    }
    const std::string title = ShownText(port->title, sizeof port->title);
    const std::string tel = ShownText(port->telRecord.telNumber, sizeof port->telRecord.telNumber);
    const std::string text = korean ? title + "\nTel:" + tel + " 에\n접속할까요?"
                                    : title + "\nTel:" + tel + "\nConnect?";
    if (plat::ShowMessageBox(owner, text, "Connect", plat::kMbYesNo) == plat::kIdYes) {
        PortDeviceModemConnect(DeviceOf(*port));
    }
}

void PortStatusView::OnListSize(int width, int height) {
    listWidth_ = width;
    listHeight_ = height;
    if (DrawContext* dc = site_->ListPainter()) {
        h_ = LineHeight(*dc);
        w_ = h_ / 2;
    }
    rowCount_ = kPortCount;
    const int pitch = rowPitch();
    rowsPerPage_ = pitch > 0 ? height / pitch : 1;
    if (rowsPerPage_ < 1) rowsPerPage_ = 1;
    FitListScrollBar(*site_, scrollBarShown_, top_, rowCount_, rowsPerPage_);
}

void PortStatusView::DrawCell(DrawContext& dc, int x, int y0, int units, int line, const std::string& text,
                              bool framed) {
    const int y = y0 + line * (h_ + 3) + 2;
    const int right = x + units * w_;
    DrawRectangle(dc, x, y, right, y + h_ + 1, dc.BkColor());
    if (framed) DrawSunkenFrame(dc, x, y, right, y + h_ + 1);
    DrawTextIn(dc, text, Rect{x + 1, y + 1, right, y + h_ + 1}, kDtVCenter);
}

void PortStatusView::DrawCounters(DrawContext& dc, const ScanPort& port, int line, int y0) {
    const StatBlock& total = port.lineStats[line][kStatTotal];
    dc.SetBkColor(kNavy);
    dc.SetTextColor(line == ReadShared(port.lineInUse) ? kWhite : kGray);
    DrawCell(dc, 50 * w_, y0, 8, line, Formatted("%lu", static_cast<unsigned long>(CounterValue(total.tries))), false);
    DrawCell(dc, 60 * w_, y0, 7, line, Formatted("%lu", static_cast<unsigned long>(CounterValue(total.timeOuts))), false);
    DrawCell(dc, 70 * w_, y0, 7, line, Formatted("%lu", static_cast<unsigned long>(CounterValue(total.codeBads))), false);
}

void PortStatusView::DrawModemCells(DrawContext& dc, ScanPort& port, int y0, bool callTime, bool timeLeft,
                                    bool errors) {
    DEVICE_STRUCT* device = DeviceOf(port);
    dc.SetBkColor(kNavy);
    if (callTime) {
        SYSTEMTIME t{};
        PortDeviceModemCallTime(device, t);
        dc.SetTextColor(kCyan);
        DrawCell(dc, 48 * w_, y0, 11, 2, Formatted("%02d/%02d/%02d", t.year, t.month, t.day), false);
        DrawCell(dc, 60 * w_, y0, 6, 2, Formatted("%02d:%02d", t.hour, t.minute), false);
    }
    if (timeLeft) {
        SYSTEMTIME t{};
        PortDeviceModemTimeLeft(device, t);
        dc.SetTextColor(kYellow);
        DrawCell(dc, 67 * w_, y0, 9, 2, Formatted("%02d:%02d:%02d", t.hour, t.minute, t.second), false);
    }
    if (errors) {
        const int count = PortDeviceModemErrorCount(device);
        std::u16string status;
        PortDeviceStatusText(device, status);
        dc.SetTextColor(count != 0 ? kRed : kWhite);
        DrawCell(dc, 77 * w_, y0, 3, 2, Formatted("%d", count), false);
        DrawCell(dc, 81 * w_, y0, 30, 2, plat::Utf16ToUtf8(status), false);
    }
}

void PortStatusView::PaintList(DrawContext& dc) {
    const Rect client{0, 0, listWidth_, listHeight_};
    FillRectSolid(dc, client, kLightGray);
    if (PortsInUse() == 0) {
        dc.SetTextColor(kBlack);
        dc.SetBkColor(kLightGray);
        DrawTextIn(dc, "Scan file not exists.", client, kDtCenter | kDtVCenter | kDtSingleLine);
        return;
    }
    const int pitch = rowPitch();
    for (int p = top_; p < kPortCount; ++p) {
        const int y0 = (p - top_) * pitch;
        if (y0 >= client.bottom) break;
        ScanPort* port = GetScanPort(p);
        if (port == nullptr) break;
        const bool selected = p == selected_;
        if (selected) {
            DrawRaisedPanel(dc, 0, y0, client.right - 1, y0 + pitch - 1, kNavy);
        } else {
            Draw3dFrame(dc, 0, y0, client.right - 1, y0 + pitch - 1);
        }
        DrawSunkenPanel(dc, 2, y0 + 2, 4 * w_, y0 + pitch - 3, kNavy);
        const bool active = port->active.load() != 0;
        dc.SetBkMode(kOpaque);
        dc.SetBkColor(kNavy);
        dc.SetTextColor(active ? kWhite : kGray);
        TextOutAt(dc, 3, y0 + pitch / 2 - h_ / 2, Formatted("%03d", p));

        dc.SetTextColor(selected ? kWhite : kBlack);
        dc.SetBkColor(selected ? kNavy : kLightGray);
        DrawCell(dc, 5 * w_, y0, 19, 0, ShownText(port->title, 39), true);
        DrawCell(dc, 5 * w_, y0, 19, 1, ShownText(port->protocolName, sizeof port->protocolName), true);
        DrawCell(dc, 25 * w_, y0, 24, 0, ShownText(port->deviceText, sizeof port->deviceText), false);
        DrawCell(dc, 25 * w_, y0, 24, 1, ShownText(port->dualDeviceText, sizeof port->dualDeviceText), false);
        const bool modem = IsModem(*port);
        if (modem) {
            const TelNumberRecord& tel = port->telRecord;
            DrawCell(dc, 5 * w_, y0, 19, 2, ShownText(tel.telNumber, sizeof tel.telNumber), true);
            DrawCell(dc, 25 * w_, y0, 8, 2, Formatted("%dmin", static_cast<int>(tel.telConnectCicle)), true);
            DrawCell(dc, 34 * w_, y0, 7, 2, Formatted("%dsec", static_cast<int>(tel.telConnectingTime)), true);
        }
        if (active) {
            DrawCounters(dc, *port, 0, y0);
            DrawCounters(dc, *port, 1, y0);
            if (modem) DrawModemCells(dc, *port, y0, true, true, true);
        }
    }
}

void PortStatusView::Refresh(DrawContext& dc) {
    const int pitch = rowPitch();
    dc.SetBkMode(kOpaque);
    bool drew = false;
    for (int p = top_; p < kPortCount; ++p) {
        const int y0 = (p - top_) * pitch;
        if (y0 >= listHeight_) break;
        ScanPort* port = GetScanPort(p);
        if (port == nullptr) break;
        if (!port->active.load()) continue;
        PortStatusCacheEntry& seen = cache_[p];
        for (int line = 0; line < 2; ++line) {
            const StatBlock& total = port->lineStats[line][kStatTotal];
            const uint32_t tries = CounterValue(total.tries);
            const uint32_t timeOuts = CounterValue(total.timeOuts);
            const uint32_t codeBads = CounterValue(total.codeBads);
            dc.SetBkColor(kNavy);
            dc.SetTextColor(line == ReadShared(port->lineInUse) ? kWhite : kGray);
            if (tries != seen.tries[line]) {
                DrawCell(dc, 50 * w_, y0, 8, line, Formatted("%lu", static_cast<unsigned long>(tries)), false);
                seen.tries[line] = tries;
                drew = true;
            }
            if (timeOuts != seen.timeOuts[line]) {
                DrawCell(dc, 60 * w_, y0, 7, line, Formatted("%lu", static_cast<unsigned long>(timeOuts)), false);
                seen.timeOuts[line] = timeOuts;
                drew = true;
            }
            if (codeBads != seen.codeBads[line]) {
                DrawCell(dc, 70 * w_, y0, 7, line, Formatted("%lu", static_cast<unsigned long>(codeBads)), false);
                seen.codeBads[line] = codeBads;
                drew = true;
            }
        }
        if (!IsModem(*port)) continue;
        DEVICE_STRUCT* device = DeviceOf(*port);
        SYSTEMTIME callTime{};
        SYSTEMTIME timeLeft{};
        PortDeviceModemCallTime(device, callTime);
        PortDeviceModemTimeLeft(device, timeLeft);
        const int errors = PortDeviceModemErrorCount(device);
        const bool callChanged = std::memcmp(&callTime, &seen.lastCall, sizeof callTime) != 0;
        const bool leftChanged = std::memcmp(&timeLeft, &seen.timeLeft, sizeof timeLeft) != 0;
        const bool errorsChanged = errors != seen.modemErrors;
        if (callChanged || leftChanged || errorsChanged) {
            DrawModemCells(dc, *port, y0, callChanged, leftChanged, errorsChanged);
            drew = true;
        }
        if (callChanged) seen.lastCall = callTime;
        if (leftChanged) seen.timeLeft = timeLeft;
        if (errorsChanged) seen.modemErrors = errors;
    }
    if (drew) site_->ListDrawn();
}

void PortStatusView::OnTimer() {
    // The timer runs every 250 ms; the work every second tick.
    if ((++ticks_ & 1) != 0) return;
    if (DrawContext* dc = site_->ListPainter()) Refresh(*dc);
}

void PortStatusView::RepaintRow(int port) {
    if (port < top_) return;
    const Rect band{0, (port - top_) * rowPitch(), listWidth_, (port - top_ + 1) * rowPitch()};
    site_->InvalidateList(&band);
}

void PortStatusView::RepaintAll() { site_->InvalidateList(nullptr); }

void PortStatusView::OnKey(int key) {
    switch (key) {
    case kKeyEscape:
        OnCommand(kClose, 0);
        return;
    case kKeyUp:
        if (selected_ <= 0) return;
        if (selected_ < top_) {
            --top_;
            RepaintAll();
        } else if (selected_ == top_) {
            --top_;
            --selected_;
            RepaintAll();
        } else {
            const int old = selected_--;
            RepaintRow(old);
            RepaintRow(selected_);
        }
        return;
    case kKeyDown: {
        if (selected_ >= kPortCount - 1) return;
        const int last = top_ + rowsPerPage_ - 1;
        if (selected_ > last) {
            ++top_;
            RepaintAll();
        } else if (selected_ == last) {
            ++top_;
            ++selected_;
            RepaintAll();
        } else {
            const int old = selected_++;
            RepaintRow(old);
            RepaintRow(selected_);
        }
        return;
    }
    default:
        return;
    }
}

void PortStatusView::OnVScroll(int code, int pos) {
    const int before = top_;
    top_ = ScrolledTop(top_, code, pos & 0xFFFF, rowCount_, rowsPerPage_);
    if (top_ != before) RepaintAll();
    site_->SetListScrollPos(top_);
}

void PortStatusView::OnLButtonDown(int, int y, bool) {
    const int pitch = rowPitch();
    for (int p = top_; p < kPortCount; ++p) {
        const int y0 = (p - top_) * pitch;
        if (y0 >= listHeight_) break;
        if (y < y0 || y > y0 + pitch) continue;
        if (p == selected_) return;
        const int old = selected_;
        selected_ = p;
        RepaintRow(old);
        RepaintRow(p);
    }
}

}  // namespace ui
