#pragma once
// The off-screen image every view and the status line draw into. A window copies it to the
// screen when it is exposed, so drawing may happen at any time on the user-interface thread (a
// refresh timer, a command), and tests read its pixels without a display.
#include <cstdint>
#include <string>

#include "scanner/ui/draw/draw_types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace draw {

class OffscreenSurface {
public:
    // A width or height below 1 is taken as 1. The surface starts white.
    OffscreenSurface(int32_t width, int32_t height);
    ~OffscreenSurface();
    OffscreenSurface(const OffscreenSurface&) = delete;
    OffscreenSurface& operator=(const OffscreenSurface&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    cairo_surface_t* surface() const { return surface_; }

    // Gives the surface a new size and makes it white again; contexts drawing into the old
    // image must be made anew. Answers false (and keeps the old image) when it cannot.
    bool Resize(int32_t width, int32_t height);
    // Paints every pixel with the colour.
    void Clear(COLORREF color);

    // The colour of one pixel, kInvalidColor outside the surface.
    COLORREF Pixel(int32_t x, int32_t y) const;
    // Writes the image as a PNG file; false when it cannot.
    bool WritePng(const std::string& path) const;

private:
    cairo_surface_t* surface_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace draw
