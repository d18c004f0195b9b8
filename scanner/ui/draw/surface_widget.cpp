/*
 * Backs a GTK drawing area with an off-screen image: a new allocation resizes the image and lets
 * the owner repaint it, and the draw signal copies the image to the window. Both signals carry a
 * raw pointer to this object, so they are disconnected before the widget is destroyed.
 */
#include "scanner/ui/draw/surface_widget.h"

#include <gtk/gtk.h>

namespace draw {

SurfaceWidget::SurfaceWidget() {
    widget_ = gtk_drawing_area_new();
    // Owning a reference keeps widget_ valid for the destructor even if the container was
    // destroyed first.
    g_object_ref_sink(widget_);
    g_signal_connect(widget_, "size-allocate", G_CALLBACK(&SurfaceWidget::OnSizeAllocate), this);
    g_signal_connect(widget_, "draw", G_CALLBACK(&SurfaceWidget::OnDraw), this);
}

SurfaceWidget::~SurfaceWidget() {
    g_signal_handlers_disconnect_by_data(widget_, this);
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
}

void SurfaceWidget::Invalidate() { gtk_widget_queue_draw(widget_); }

void SurfaceWidget::OnSizeAllocate(GtkWidget*, void* allocation, void* self) {
    auto* me = static_cast<SurfaceWidget*>(self);
    const auto* a = static_cast<GtkAllocation*>(allocation);
    // An allocation of unchanged size must not reach Resize, which would wipe the drawing to
    // white.
    if (a->width == me->surface_.width() && a->height == me->surface_.height()) return;
    if (!me->surface_.Resize(a->width, a->height)) return;
    if (me->onResize_) me->onResize_(me->surface_);
    me->Invalidate();
}

int SurfaceWidget::OnDraw(GtkWidget*, void* cr, void* self) {
    auto* me = static_cast<SurfaceWidget*>(self);
    cairo_t* c = static_cast<cairo_t*>(cr);
    cairo_surface_flush(me->surface_.surface());
    cairo_set_source_surface(c, me->surface_.surface(), 0, 0);
    cairo_paint(c);
    return TRUE;
}

}  // namespace draw
