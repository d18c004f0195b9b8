#pragma once
// Switching a view's scroll bars on and off, the way the views set their window's scroll-bar
// styles, and the row lists' vertical scrolling that the memory and port status views share.
#include "scanner/ui/widgets/view_site.h"

namespace ui {

inline constexpr int kScrollBarHorizontal = 0;
inline constexpr int kScrollBarVertical = 1;
inline constexpr int kScrollBarBoth = 3;
// The panel's "invalid parameter" error.
inline constexpr int kErrorInvalidParameter = 87;

// Sets or clears the scroll bars of the kind on the site's list window (the views have no
// horizontal bar to show, so that style changes nothing visible). Any other kind sets the last
// error to 87 and answers false.
bool SetWindowScrollBars(ViewSite& site, int kind, bool on);
// The last error of this thread's window calls.
int WindowLastError();

// Fits a row list's vertical bar to its size. When rowsPerPage rows cannot show rowCount, the
// bar is shown (once; `shown` remembers it), top is kept at most rowCount and the bar's range is
// 0 .. rowCount - 1. Otherwise the bar is hidden, and top and rowCount become 0: a list that fits
// does not scroll.
void FitListScrollBar(ViewSite& site, bool& shown, int& top, int& rowCount, int rowsPerPage);
// The first row after a request of the vertical bar: a line or a page up or down, kept within
// 0 .. rowCount - 1 (a page up from row 0 and a page down from the last row stay put), or the
// thumb position as given. Any other request leaves top as it is.
int ScrolledTop(int top, int code, int thumb, int rowCount, int rowsPerPage);

}  // namespace ui
