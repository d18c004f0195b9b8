#include "scanner/ui/widgets/scroll_bars.h"

namespace ui {

namespace {
thread_local int t_lastError = 0;
}

bool SetWindowScrollBars(ViewSite& site, int kind, bool on) {
    switch (kind) {
    case kScrollBarHorizontal:
        return true;
    case kScrollBarVertical:
    case kScrollBarBoth:
        site.ShowListScrollBar(on);
        return true;
    default:
        t_lastError = kErrorInvalidParameter;
        return false;
    }
}

int WindowLastError() { return t_lastError; }

void FitListScrollBar(ViewSite& site, bool& shown, int& top, int& rowCount, int rowsPerPage) {
    if (rowsPerPage < rowCount) {
        if (!shown) {
            SetWindowScrollBars(site, kScrollBarVertical, true);
            shown = true;
        }
        if (top > rowCount) top = rowCount;
        site.SetListScrollRange(0, rowCount - 1);
        site.SetListScrollPos(top);
    } else {
        if (shown) {
            SetWindowScrollBars(site, kScrollBarVertical, false);
            shown = false;
        }
        top = 0;
        rowCount = 0;
    }
}

int ScrolledTop(int top, int code, int thumb, int rowCount, int rowsPerPage) {
    switch (code) {
    case kSbLineUp:
        if (top > 0) --top;
        break;
    case kSbLineDown:
        if (top < rowCount - 1) ++top;
        break;
    case kSbPageUp:
        if (top >= 1) {
            top -= rowsPerPage;
            if (top < 0) top = 0;
        }
        break;
    case kSbPageDown:
        if (top < rowCount - 1) {
            top += rowsPerPage;
            if (top > rowCount - 1) top = rowCount - 1;
        }
        break;
    case kSbThumbPosition:
        top = thumb;
        break;
    default:
        break;
    }
    return top;
}

}  // namespace ui
