// The wait cursor on the program's windows, for a long job on the user-interface thread (the stop
// of every network memory server). Without a display it does nothing.
#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "scanner/ui/widgets/draw_helpers.h"

namespace ui {

namespace {
using HeldCursors = std::vector<std::pair<GdkWindow*, GdkCursor*>>;
}

WaitCursor::WaitCursor() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    auto* held = new HeldCursors;
    GdkCursor* wait = gdk_cursor_new_from_name(display, "wait");
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w->data));
        if (window == nullptr) continue;
        GdkCursor* previous = gdk_window_get_cursor(window);
        if (previous != nullptr) g_object_ref(previous);
        held->emplace_back(GDK_WINDOW(g_object_ref(window)), previous);
        gdk_window_set_cursor(window, wait);
    }
    g_list_free(windows);
    if (wait != nullptr) g_object_unref(wait);
    gdk_display_flush(display);
    held_ = held;
}

WaitCursor::~WaitCursor() { Restore(); }

void WaitCursor::Restore() {
    auto* held = static_cast<HeldCursors*>(held_);
    if (held == nullptr) return;
    held_ = nullptr;
    for (auto& [window, previous] : *held) {
        gdk_window_set_cursor(window, previous);
        if (previous != nullptr) g_object_unref(previous);
        g_object_unref(window);
    }
    delete held;
}

}  // namespace ui
