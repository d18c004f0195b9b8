/*
 * Hosts view_ in GTK widgets: a drawn container area lies at the bottom of an overlay, and a fixed
 * layer above it holds the port list, two panes and the buttons at explicit positions. Size
 * changes, row selections, clicks and timer ticks are forwarded to view_, which receives this
 * object in Create. Drawing goes into off-screen surfaces, and invalidating an area brings its
 * surface to the screen. The flag created_ guards the forwarding: it is false until Create has
 * succeeded and again once the view is destroyed.
 */
#include "scanner/ui/gtk/gtk_code_view_window.h"

#include <gtk/gtk.h>

#include "scanner/ui/gtk/gtk_support.h"

namespace ui {

GtkCodeViewWindow::GtkCodeViewWindow(void* mainWindow) : mainWindow_(mainWindow) {
    root_ = gtk_overlay_new();
    // The window keeps its own reference to root_, so the destructor can still use it if a parent
    // container has gone first.
    g_object_ref_sink(root_);
    gtk_container_add(GTK_CONTAINER(root_), containerArea_.widget());
    layer_ = gtk_fixed_new();
    gtk_widget_set_halign(layer_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(layer_, GTK_ALIGN_FILL);
    gtk_overlay_add_overlay(GTK_OVERLAY(root_), layer_);

    portScroller_ = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(portScroller_), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(portScroller_), GTK_SHADOW_IN);
    portList_ = gtk_list_box_new();
    gtk_widget_set_name(portList_, "ViewPort");
    gtk_container_add(GTK_CONTAINER(portScroller_), portList_);
    gtk_fixed_put(GTK_FIXED(layer_), portScroller_, 0, 0);
    g_signal_connect(portList_, "row-selected", G_CALLBACK(&GtkCodeViewWindow::OnRowSelected), this);

    // Each context is made once for its surface object and stays in use when that surface changes
    // size.
    containerDc_ = std::make_unique<draw::DrawContext>(containerArea_.surface());
    for (int pane = 0; pane < 2; ++pane) {
        gtk_fixed_put(GTK_FIXED(layer_), paneArea_[pane].widget(), 0, 0);
        gtk_widget_set_size_request(paneArea_[pane].widget(), 200, 200);
        paneDc_[pane] = std::make_unique<draw::DrawContext>(paneArea_[pane].surface());
        // The surface is white after a resize, so the view first learns the new size and then
        // paints the whole pane. The pane index is captured by value because the loop variable is
        // gone when the handler runs.
        paneArea_[pane].SetResizeHandler([this, pane](draw::OffscreenSurface& s) {
            if (!created_) return;
            view_.OnPaneSize(pane, s.width(), s.height());
            view_.PaintPane(pane, *paneDc_[pane]);
        });
    }
    containerArea_.SetResizeHandler([this](draw::OffscreenSurface& s) {
        if (!created_) return;
        view_.OnSize(s.width(), s.height());
        view_.Paint(*containerDc_);
    });

    gtk_widget_show_all(root_);
    // Create runs last, when the widgets, contexts and handlers exist. Events arriving while it
    // runs are dropped, since created_ is still false.
    created_ = view_.Create(*this);
}

GtkCodeViewWindow::~GtkCodeViewWindow() {
    // The order matters here. The resize handlers hold this pointer and go first, then the view is
    // destroyed while its widgets still exist, and stopping the timer after that also ends one the
    // view left running.
    containerArea_.SetResizeHandler(nullptr);
    for (auto& area : paneArea_) area.SetResizeHandler(nullptr);
    if (created_) view_.Destroy();
    created_ = false;
    StopTimer();
    g_signal_handlers_disconnect_by_data(portList_, this);
    // The click handlers were connected with the slot as their data, so disconnecting by this
    // would not find them.
    for (auto& slot : buttons_) g_signal_handlers_disconnect_by_data(slot->widget, slot.get());
    // The areas hold references of their own to their widgets, so their destructors can still use
    // them after this.
    gtk_widget_destroy(root_);
    g_object_unref(root_);
}

void GtkCodeViewWindow::MovePortList(const Rect& rect) {
    gtk_fixed_move(GTK_FIXED(layer_), portScroller_, rect.left, rect.top);
    // Sizes below 1 become 1, because GTK reads a request of -1 as no request at all and does not
    // accept smaller numbers.
    gtk_widget_set_size_request(portScroller_, rect.Width() > 1 ? rect.Width() : 1, rect.Height() > 1 ? rect.Height() : 1);
}

void GtkCodeViewWindow::MovePane(int pane, const Rect& rect) {
    // Any id other than kRecvPaneId selects area 0.
    GtkWidget* w = paneArea_[pane == kRecvPaneId ? 1 : 0].widget();
    gtk_fixed_move(GTK_FIXED(layer_), w, rect.left, rect.top);
    gtk_widget_set_size_request(w, rect.Width() > 1 ? rect.Width() : 1, rect.Height() > 1 ? rect.Height() : 1);
}

void GtkCodeViewWindow::SetPortListItems(const std::vector<std::string>& items, int selected) {
    // Filling the list is no choice of the operator's: the selection handler stays quiet.
    filling_ = true;
    for (const std::string& item : items) {
        GtkWidget* label = gtk_label_new(item.c_str());
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_list_box_insert(GTK_LIST_BOX(portList_), label, -1);
    }
    gtk_widget_show_all(portList_);
    if (selected >= 0) {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(portList_), selected);
        // Selecting a row emits the signal at once, so filling_ has to stay set until after this
        // call. An index past the last row gives null and selects nothing.
        if (row != nullptr) gtk_list_box_select_row(GTK_LIST_BOX(portList_), row);
    }
    filling_ = false;
}

void GtkCodeViewWindow::OnRowSelected(GtkWidget*, GtkWidget* row, void* self) {
    auto* me = static_cast<GtkCodeViewWindow*>(self);
    // GTK also sends this signal with a null row when the selection is cleared.
    if (me->filling_ || row == nullptr || !me->created_) return;
    me->view_.OnPortSelected(gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(row)));
}

void GtkCodeViewWindow::InvalidateContainer() {
    // The container is repainted into its surface here and only then queued for the screen,
    // whereas PaneDrawn just queues what the pane's surface already holds.
    if (created_) view_.Paint(*containerDc_);
    containerArea_.Invalidate();
}

void GtkCodeViewWindow::PaneDrawn(int pane) { paneArea_[pane == kRecvPaneId ? 1 : 0].Invalidate(); }

bool GtkCodeViewWindow::StartTimer(int periodMs) {
    // Starting again replaces the running timer, so at most one is active. A period of 0 or less
    // becomes 1 millisecond.
    StopTimer();
    timer_ = g_timeout_add(static_cast<guint>(periodMs > 0 ? periodMs : 1), &GtkCodeViewWindow::OnTimer, this);
    return timer_ != 0;
}

void GtkCodeViewWindow::StopTimer() {
    if (timer_ != 0) g_source_remove(timer_);
    // Clearing the id makes a second stop harmless; removing a source that is already gone would
    // draw a warning from GLib.
    timer_ = 0;
}

int GtkCodeViewWindow::OnTimer(void* self) {
    auto* me = static_cast<GtkCodeViewWindow*>(self);
    if (me->created_) me->view_.OnTimer();
    // The source never ends itself, so timer_ stays valid until StopTimer removes it.
    return G_SOURCE_CONTINUE;
}

int GtkCodeViewWindow::CreateButton(const std::string& caption, int id) {
    GtkWidget* button = MakeViewButton(caption);
    // The slot lives on the heap because the signal keeps its address, which must not move when
    // buttons_ grows.
    auto slot = std::make_unique<ButtonSlot>(ButtonSlot{this, button, id});
    g_signal_connect(button, "clicked", G_CALLBACK(&GtkCodeViewWindow::OnClicked), slot.get());
    gtk_fixed_put(GTK_FIXED(layer_), button, 0, 0);
    gtk_widget_show(button);
    buttons_.push_back(std::move(slot));
    // The handle is the index in buttons_: the first button gets 0, the second 1.
    return static_cast<int>(buttons_.size()) - 1;
}

void GtkCodeViewWindow::OnClicked(GtkWidget*, void* data) {
    auto* slot = static_cast<ButtonSlot*>(data);
    // The view may close itself here; nothing of the window is touched afterwards.
    if (slot->owner->created_) slot->owner->view_.OnCommand(slot->id);
}

void GtkCodeViewWindow::MoveButton(int handle, const ButtonRect& rect) {
    // A handle outside the list is ignored, here and in the other button methods.
    if (handle < 0 || handle >= static_cast<int>(buttons_.size())) return;
    GtkWidget* b = buttons_[handle]->widget;
    gtk_fixed_move(GTK_FIXED(layer_), b, rect.x, rect.y);
    gtk_widget_set_size_request(b, rect.width, rect.height);
}

bool GtkCodeViewWindow::EnableButton(int handle, bool enable) {
    if (handle < 0 || handle >= static_cast<int>(buttons_.size())) return false;
    GtkWidget* b = buttons_[handle]->widget;
    // The old state is read before it is changed; the answer is true when the button was disabled
    // until now.
    const bool wasDisabled = !gtk_widget_get_sensitive(b);
    gtk_widget_set_sensitive(b, enable);
    return wasDisabled;
}

void GtkCodeViewWindow::SetButtonText(int handle, const std::string& caption) {
    if (handle >= 0 && handle < static_cast<int>(buttons_.size())) {
        gtk_button_set_label(GTK_BUTTON(buttons_[handle]->widget), caption.c_str());
    }
}

void GtkCodeViewWindow::SetButtonFont(int handle, const std::string& font) {
    if (handle >= 0 && handle < static_cast<int>(buttons_.size())) SetButtonLabelFont(buttons_[handle]->widget, font);
}

}  // namespace ui
