#include "scanner/ui/views/server_status_view.h"

#include <bit>

#include "common/system/language.h"
#include "scanner/ui/views/view_text.h"
#include "scanner/ui/widgets/draw_helpers.h"
#include "scanner/ui/widgets/scroll_bars.h"

namespace ui {

namespace {

constexpr int kLastInstance = kServerInstanceCount - 1;

int PortsSelected(const ServerInstanceStatus& s, int& onlyPort) {
    int count = 0;
    for (int w = 0; w < 16; ++w) {
        const uint16_t bits = s.portMask[w];
        count += std::popcount(bits);
        if (bits != 0) onlyPort = w * 16 + std::countr_zero(bits);
    }
    return count;
}

}  // namespace

ServerStatusState& TheServerStatusState() {
    static ServerStatusState state;
    return state;
}

ServerStatusLine DescribeServerInstance(int n, const ServerInstanceStatus& s, bool korean) {
    ServerStatusLine line;
    const std::string gate = ShownText(s.gateText);
    if (s.connectMethod == kConnectNone) {
        line.text = Formatted(korean ? "접속%3d: 사용안함" : "Connect%3d: Not used", n);
        line.color = Rgb(192, 192, 192);
    } else if (!s.linkUp) {
        line.text = korean ? Formatted("접속%3d: 접속 초기화 실패 (Try Count=%d)", n, s.retryCount)
                           : Formatted("Connect%3d: Connection initial failed", n);
        line.color = Rgb(128, 0, 0);
    } else if (s.connectMethod == kConnectTcp && !s.hasGate) {
        line.text = Formatted(korean ? "접속%3d: 접속 대기 (TCP/IP Port:%d listen)"
                                     : "Connect%3d: Ready (TCP/IP Port:%d listen)",
                              n, static_cast<int>(s.tcpPort));
        line.color = Rgb(128, 128, 128);
    } else if (!s.streaming) {
        line.text = Formatted(korean ? "접속%3d: 접속 대기 중(%s)" : "Connect%3d: Ready(%s)", n, gate.c_str());
        line.color = Rgb(0, 0, 0);
    } else {
        int onlyPort = 0;
        const int count = PortsSelected(s, onlyPort);
        if (count == 1) {
            line.text = Formatted(korean ? "접속%3d: 접속 중 (%s) BroadCastPort=%d"
                                         : "Connect%3d: Connecting(%s) BroadCastPort=%d",
                                  n, gate.c_str(), onlyPort);
        } else {
            line.text = Formatted(korean ? "접속%3d: 접속 중 (%s) BroadCastPorts=%d개"
                                         : "Connect%3d: Connecting(%s) BroadCastPorts=count %d",
                                  n, gate.c_str(), count);
        }
        line.color = Rgb(0, 0, 255);
    }
    return line;
}

bool ServerStatusView::Create(ViewSite& site) {
    site_ = &site;
    ServerStatusState& st = TheServerStatusState();
    st.statusWindow = this;
    if (DrawContext* dc = site.FramePainter()) {
        const draw::TextMetrics m = dc->GetTextMetrics();
        st.statusLineHeight = m.height + m.externalLeading;
        st.statusCharWidth = m.aveCharWidth;
    }
    SetWindowScrollBars(site, kScrollBarVertical, true);
    site.SetListScrollRange(0, kLastInstance);
    site.SetListScrollPos(st.statusFirstLine);
    site.StartListTimer(1);
    return true;
}

void ServerStatusView::Destroy() {
    if (site_ != nullptr) site_->StopListTimer();
    TheServerStatusState().statusWindow = nullptr;
}

void ServerStatusView::OnFrameSize(int width, int height) {
    // The window is its own list: it fills the frame.
    site_->MoveList(Rect{0, 0, width, height});
}

void ServerStatusView::OnListSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void ServerStatusView::PaintList(DrawContext& dc) {
    const ServerStatusState& st = TheServerStatusState();
    const int lh = st.statusLineHeight > 0 ? st.statusLineHeight : 1;
    const bool korean = LangIsKorean() != 0;
    int y = 0;
    dc.SetBkMode(kTransparent);
    for (int n = st.statusFirstLine; n <= kLastInstance && y < height_; ++n) {
        const ServerStatusLine line = DescribeServerInstance(n, ReadServerInstanceStatus(n), korean);
        DrawRectangle(dc, 0, y, width_, y + lh - 1, n == st.statusSelectedLine ? kYellow : kWhite);
        dc.SetTextColor(line.color);
        TextOutAt(dc, 0, y, line.text);
        y += lh;
    }
    if (y < height_) DrawRectangle(dc, 0, y, width_, height_, kWhite);
}

void ServerStatusView::OnTimer() {
    if (TakeServerStatusChanged()) site_->InvalidateList(nullptr);
}

void ServerStatusView::OnVScroll(int code, int pos) {
    ServerStatusState& st = TheServerStatusState();
    const int lh = st.statusLineHeight > 0 ? st.statusLineHeight : 1;
    int first = st.statusFirstLine;
    switch (code) {
    case kSbLineUp:
        if (first == 0) return;
        --first;
        break;
    case kSbLineDown:
        if (first == kLastInstance) return;
        ++first;
        break;
    case kSbPageUp:
        if (first == 0) return;
        first -= height_ / lh;
        if (first < 0) first = 0;
        break;
    case kSbPageDown:
        if (first == kLastInstance) return;
        first += height_ / lh;
        if (first > kLastInstance) first = kLastInstance;
        break;
    case kSbThumbPosition:
    case kSbThumbTrack:
        first = pos > kLastInstance ? kLastInstance : (pos < 0 ? 0 : pos);
        break;
    default:
        return;
    }
    st.statusFirstLine = first;
    site_->SetListScrollPos(first);
    site_->InvalidateList(nullptr);
}

void ServerStatusView::OnLButtonDown(int, int y, bool doubleClick) {
    ServerStatusState& st = TheServerStatusState();
    const int lh = st.statusLineHeight > 0 ? st.statusLineHeight : 1;
    const int line = st.statusFirstLine + y / lh;
    if (y < 0 || line > kLastInstance) return;
    if (line != st.statusSelectedLine || doubleClick) {
        st.statusSelectedLine = line;
        site_->InvalidateList(nullptr);
    }
}

}  // namespace ui
