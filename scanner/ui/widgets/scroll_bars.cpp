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

}  // namespace ui
