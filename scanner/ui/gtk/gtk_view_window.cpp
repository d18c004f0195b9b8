#include "scanner/ui/gtk/gtk_view_window.h"

#include <gtk/gtk.h>

#include "scanner/ui/gtk/gtk_support.h"

namespace ui {

GtkViewWindow::GtkViewWindow(std::unique_ptr<View> view, void* mainWindow)
    : view_(std::move(view)), mainWindow_(mainWindow) {
    root_ = gtk_overlay_new();
    g_object_ref_sink(root_);
    gtk_container_add(GTK_CONTAINER(root_), frameArea_.widget());

    layer_ = gtk_fixed_new();
    gtk_widget_set_halign(layer_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(layer_, GTK_ALIGN_FILL);
    gtk_overlay_add_overlay(GTK_OVERLAY(root_), layer_);

    listBox_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(listBox_), listArea_.widget(), TRUE, TRUE, 0);
    adjustment_ = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
    scrollbar_ = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, adjustment_);
    gtk_box_pack_start(GTK_BOX(listBox_), scrollbar_, FALSE, FALSE, 0);
    gtk_fixed_put(GTK_FIXED(layer_), listBox_, 0, 0);

    frameDc_ = std::make_unique<draw::DrawContext>(frameArea_.surface());
    listDc_ = std::make_unique<draw::DrawContext>(listArea_.surface());
    frameArea_.SetResizeHandler([this](draw::OffscreenSurface& s) {
        if (!view_) return;
        view_->OnFrameSize(s.width(), s.height());
        view_->PaintFrame(*frameDc_);
    });
    listArea_.SetResizeHandler([this](draw::OffscreenSurface& s) {
        if (!view_) return;
        view_->OnListSize(s.width(), s.height());
        view_->PaintList(*listDc_);
    });

    GtkWidget* list = listArea_.widget();
    gtk_widget_set_can_focus(list, TRUE);
    gtk_widget_add_events(list, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK |
                                    GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(list, "key-press-event", G_CALLBACK(&GtkViewWindow::OnKeyPress), this);
    g_signal_connect(list, "button-press-event", G_CALLBACK(&GtkViewWindow::OnButtonPress), this);
    g_signal_connect(list, "scroll-event", G_CALLBACK(&GtkViewWindow::OnWheel), this);
    g_signal_connect(scrollbar_, "change-value", G_CALLBACK(&GtkViewWindow::OnChangeValue), this);
    g_signal_connect(scrollbar_, "button-press-event", G_CALLBACK(&GtkViewWindow::OnScrollbarButton), this);
    g_signal_connect(scrollbar_, "button-release-event", G_CALLBACK(&GtkViewWindow::OnScrollbarButton), this);

    gtk_widget_show_all(root_);
    if (!view_->Create(*this)) {
        view_->Destroy();
        view_.reset();
    }
}

GtkViewWindow::~GtkViewWindow() {
    frameArea_.SetResizeHandler(nullptr);
    listArea_.SetResizeHandler(nullptr);
    if (view_) view_->Destroy();
    StopListTimer();
    g_signal_handlers_disconnect_by_data(listArea_.widget(), this);
    g_signal_handlers_disconnect_by_data(scrollbar_, this);
    for (auto& slot : buttons_) g_signal_handlers_disconnect_by_data(slot->widget, slot.get());
    gtk_widget_destroy(root_);
    g_object_unref(root_);
    view_.reset();
}

void GtkViewWindow::MoveList(const Rect& rect) {
    gtk_fixed_move(GTK_FIXED(layer_), listBox_, rect.left, rect.top);
    gtk_widget_set_size_request(listBox_, rect.Width() > 1 ? rect.Width() : 1, rect.Height() > 1 ? rect.Height() : 1);
}

void GtkViewWindow::InvalidateList(const Rect*) {
    if (view_) view_->PaintList(*listDc_);
    listArea_.Invalidate();
}

void GtkViewWindow::InvalidateFrame(const Rect*) {
    if (view_) view_->PaintFrame(*frameDc_);
    frameArea_.Invalidate();
}

void GtkViewWindow::ListDrawn() { listArea_.Invalidate(); }
void GtkViewWindow::FrameDrawn() { frameArea_.Invalidate(); }

void GtkViewWindow::ShowListScrollBar(bool shown) { gtk_widget_set_visible(scrollbar_, shown); }

void GtkViewWindow::SetListScrollRange(int low, int high) {
    const double value = gtk_adjustment_get_value(adjustment_);
    // One step per row; the page is one row, so the thumb reaches every position low..high.
    gtk_adjustment_configure(adjustment_, value, low, high + 1, 1, 1, 1);
}

void GtkViewWindow::SetListScrollPos(int pos) {
    // While the thumb is held the operator moves it; the view's position is put back on release.
    pendingPos_ = pos;
    if (!dragging_) gtk_adjustment_set_value(adjustment_, pos);
}

void GtkViewWindow::FocusList() {
    GtkWidget* list = listArea_.widget();
    if (gtk_widget_get_mapped(list)) {
        gtk_widget_grab_focus(list);
        return;
    }
    // Not on screen yet: the focus goes to it as soon as it is.
    g_signal_connect(list, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { gtk_widget_grab_focus(w); }), nullptr);
}

bool GtkViewWindow::StartListTimer(int periodMs) {
    StopListTimer();
    timer_ = g_timeout_add(static_cast<guint>(periodMs > 0 ? periodMs : 1), &GtkViewWindow::OnTimer, this);
    return timer_ != 0;
}

void GtkViewWindow::StopListTimer() {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
}

int GtkViewWindow::OnTimer(void* self) {
    auto* me = static_cast<GtkViewWindow*>(self);
    if (me->view_) me->view_->OnTimer();
    return G_SOURCE_CONTINUE;
}

void GtkViewWindow::OnScroll(int code, int pos) {
    if (view_) view_->OnVScroll(code, pos);
}

int GtkViewWindow::OnChangeValue(GtkWidget*, int scroll, double value, void* self) {
    auto* me = static_cast<GtkViewWindow*>(self);
    switch (scroll) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
        me->OnScroll(kSbLineUp, 0);
        return TRUE;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
        me->OnScroll(kSbLineDown, 0);
        return TRUE;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
        me->OnScroll(kSbPageUp, 0);
        return TRUE;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
        me->OnScroll(kSbPageDown, 0);
        return TRUE;
    case GTK_SCROLL_JUMP: {
        const int pos = static_cast<int>(value + 0.5);
        if (me->dragging_) {
            // The thumb follows the pointer; the view hears of it as tracking, and of the final
            // position when the thumb is let go.
            me->dragValue_ = pos;
            me->tracked_ = true;
            me->OnScroll(kSbThumbTrack, pos);
            return FALSE;
        }
        me->OnScroll(kSbThumbPosition, pos);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

int GtkViewWindow::OnScrollbarButton(GtkWidget*, void* event, void* self) {
    auto* me = static_cast<GtkViewWindow*>(self);
    const auto* e = static_cast<GdkEventButton*>(event);
    if (e->type == GDK_BUTTON_PRESS) {
        me->dragging_ = true;
        me->tracked_ = false;
    } else if (e->type == GDK_BUTTON_RELEASE && me->dragging_) {
        me->dragging_ = false;
        if (me->tracked_) {
            me->tracked_ = false;
            me->OnScroll(kSbThumbPosition, me->dragValue_);
        } else {
            gtk_adjustment_set_value(me->adjustment_, me->pendingPos_);
        }
    }
    return FALSE;
}

int GtkViewWindow::OnKeyPress(GtkWidget*, void* event, void* self) {
    auto* me = static_cast<GtkViewWindow*>(self);
    const auto* e = static_cast<GdkEventKey*>(event);
    int key = 0;
    switch (e->keyval) {
    case GDK_KEY_Escape: key = kKeyEscape; break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: key = kKeyUp; break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: key = kKeyDown; break;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: key = kKeyPageUp; break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: key = kKeyPageDown; break;
    default: return FALSE;
    }
    if (me->view_) me->view_->OnKey(key);
    return TRUE;
}

int GtkViewWindow::OnButtonPress(GtkWidget* widget, void* event, void* self) {
    auto* me = static_cast<GtkViewWindow*>(self);
    const auto* e = static_cast<GdkEventButton*>(event);
    if (e->button != 1) return FALSE;
    gtk_widget_grab_focus(widget);
    if (e->type == GDK_BUTTON_PRESS || e->type == GDK_2BUTTON_PRESS) {
        if (me->view_) {
            me->view_->OnLButtonDown(static_cast<int>(e->x), static_cast<int>(e->y), e->type == GDK_2BUTTON_PRESS);
        }
    }
    return TRUE;
}

int GtkViewWindow::OnWheel(GtkWidget*, void* event, void* self) {
    auto* me = static_cast<GtkViewWindow*>(self);
    const auto* e = static_cast<GdkEventScroll*>(event);
    if (!me->view_) return FALSE;
    // One notch is 120, forward (away from the operator) positive.
    switch (e->direction) {
    case GDK_SCROLL_UP: me->view_->OnWheel(120); return TRUE;
    case GDK_SCROLL_DOWN: me->view_->OnWheel(-120); return TRUE;
    case GDK_SCROLL_SMOOTH:
        me->wheelRest_ -= e->delta_y * 120.0;
        while (me->wheelRest_ >= 120.0) {
            me->wheelRest_ -= 120.0;
            me->view_->OnWheel(120);
        }
        while (me->wheelRest_ <= -120.0) {
            me->wheelRest_ += 120.0;
            me->view_->OnWheel(-120);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

int GtkViewWindow::CreateButton(const std::string& caption, int id) {
    GtkWidget* button = MakeViewButton(caption);
    auto slot = std::make_unique<ButtonSlot>(ButtonSlot{this, button, id});
    g_signal_connect(button, "clicked", G_CALLBACK(&GtkViewWindow::OnClicked), slot.get());
    gtk_fixed_put(GTK_FIXED(layer_), button, 0, 0);
    gtk_widget_show(button);
    buttons_.push_back(std::move(slot));
    return static_cast<int>(buttons_.size()) - 1;
}

void GtkViewWindow::OnClicked(GtkWidget*, void* data) {
    auto* slot = static_cast<ButtonSlot*>(data);
    // The view may close itself here; nothing of the window is touched afterwards.
    if (slot->owner->view_) slot->owner->view_->OnCommand(slot->id, 0);
}

void GtkViewWindow::MoveButton(int handle, const ButtonRect& rect) {
    if (handle < 0 || handle >= static_cast<int>(buttons_.size())) return;
    GtkWidget* b = buttons_[handle]->widget;
    gtk_fixed_move(GTK_FIXED(layer_), b, rect.x, rect.y);
    gtk_widget_set_size_request(b, rect.width, rect.height);
}

bool GtkViewWindow::EnableButton(int handle, bool enable) {
    if (handle < 0 || handle >= static_cast<int>(buttons_.size())) return false;
    GtkWidget* b = buttons_[handle]->widget;
    const bool wasDisabled = !gtk_widget_get_sensitive(b);
    gtk_widget_set_sensitive(b, enable);
    return wasDisabled;
}

void GtkViewWindow::SetButtonText(int handle, const std::string& caption) {
    if (handle >= 0 && handle < static_cast<int>(buttons_.size())) {
        gtk_button_set_label(GTK_BUTTON(buttons_[handle]->widget), caption.c_str());
    }
}

void GtkViewWindow::SetButtonFont(int handle, const std::string& font) {
    if (handle >= 0 && handle < static_cast<int>(buttons_.size())) SetButtonLabelFont(buttons_[handle]->widget, font);
}

}  // namespace ui
