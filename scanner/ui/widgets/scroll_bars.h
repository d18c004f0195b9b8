#pragma once
// Switching a view's scroll bars on and off, the way the views set their window's scroll-bar
// styles.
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

}  // namespace ui
