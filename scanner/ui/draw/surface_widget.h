#pragma once
// A window area that shows an OffscreenSurface: the surface follows the area's size, the owner
// draws into it whenever it likes (through a DrawContext) and calls Invalidate; when the area is
// exposed the surface is copied to the screen. Views and the main window's status line use it.
// User-interface thread only; needs an initialised GTK.
#include <functional>

#include "scanner/ui/draw/offscreen_surface.h"

typedef struct _GtkWidget GtkWidget;

namespace draw {

class SurfaceWidget {
public:
    // Called when the surface took a new size (it is white then): the owner draws it all again.
    using ResizeHandler = std::function<void(OffscreenSurface& surface)>;

    SurfaceWidget();
    // Destroys the area (it leaves its container).
    ~SurfaceWidget();
    SurfaceWidget(const SurfaceWidget&) = delete;
    SurfaceWidget& operator=(const SurfaceWidget&) = delete;

    GtkWidget* widget() const { return widget_; }
    OffscreenSurface& surface() { return surface_; }
    void SetResizeHandler(ResizeHandler handler) { onResize_ = std::move(handler); }
    // Copies the surface to the screen at the next frame.
    void Invalidate();

private:
    static void OnSizeAllocate(GtkWidget* widget, void* allocation, void* self);
    static int OnDraw(GtkWidget* widget, void* cr, void* self);

    GtkWidget* widget_ = nullptr;
    OffscreenSurface surface_{1, 1};
    ResizeHandler onResize_;
};

}  // namespace draw
