/*
 * Keeps one cairo image in memory that callers paint into, read back pixel by pixel or save as a
 * PNG. The constructor and Resize both get their image from one helper, which hands out either a
 * white image or null, and the recorded width and height change together with the image. Reading
 * and saving flush the surface first, so drawing that cairo still holds back is included.
 */
#include "scanner/ui/draw/offscreen_surface.h"

#include <algorithm>
#include <cairo.h>

namespace draw {
namespace {

cairo_surface_t* MakeWhiteImage(int32_t width, int32_t height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Cairo reports a failed creation as an error object with a status, not as a null pointer, so
    // the status is what has to be tested.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // A fresh RGB24 image is all zero bytes, which would show as black.
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return s;
}

}  // namespace

OffscreenSurface::OffscreenSurface(int32_t width, int32_t height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    surface_ = MakeWhiteImage(width_, height_);
    if (surface_ == nullptr) {
        // A surface too large for memory still leaves a usable (tiny) one behind.
        width_ = height_ = 1;
        surface_ = MakeWhiteImage(1, 1);
    }
}

OffscreenSurface::~OffscreenSurface() {
    if (surface_) cairo_surface_destroy(surface_);
}

bool OffscreenSurface::Resize(int32_t width, int32_t height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The new image is made before the old one is released, so a failure leaves the image and both
    // sizes as they were.
    cairo_surface_t* fresh = MakeWhiteImage(width, height);
    if (fresh == nullptr) return false;
    cairo_surface_destroy(surface_);
    surface_ = fresh;
    width_ = width;
    height_ = height;
    return true;
}

void OffscreenSurface::Clear(COLORREF color) {
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, RedOf(color) / 255.0, GreenOf(color) / 255.0, BlueOf(color) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

COLORREF OffscreenSurface::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kInvalidColor;
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // RGB24 keeps one native-endian 32-bit word per pixel: xxRRGGBB.
    uint32_t word = *reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride +
                                                       static_cast<size_t>(x) * 4);
    // Each cast keeps the low eight bits: 0x00FF8000 gives red 255, green 128 and blue 0, and the
    // unused top byte falls away.
    return Rgb(static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word));
}

bool OffscreenSurface::WritePng(const std::string& path) const {
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace draw
