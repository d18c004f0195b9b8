// vl-window-shot: writes the picture of a top-level window, found by its title on the X display
// in DISPLAY, to a PNG file. Used by the screenshot test and scripts/screenshot-main-window.
//   vl-window-shot <title> <out.png> [wait-ms]
// Exit codes: 0 written, 1 no such window became visible within wait-ms, 2 bad use or failure.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool TitleIs(Display* dpy, Window w, const std::string& title) {
    char* name = nullptr;
    if (!XFetchName(dpy, w, &name) || name == nullptr) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

// The first visible window of that title below parent, depth first.
Window FindWindow(Display* dpy, Window parent, const std::string& title) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.width > 1 &&
            TitleIs(dpy, children[i], title)) {
            found = children[i];
        } else {
            found = FindWindow(dpy, children[i], title);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vl-window-shot <title> <out.png> [wait-ms]\n");
        return 2;
    }
    const std::string title = argv[1];
    const std::string out = argv[2];
    const long waitMs = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 10000;
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "vl-window-shot: cannot open the display\n");
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    Window w = 0;
    while ((w = FindWindow(dpy, DefaultRootWindow(dpy), title)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (w == 0) {
        std::fprintf(stderr, "vl-window-shot: no visible window \"%s\"\n", title.c_str());
        XCloseDisplay(dpy);
        return 1;
    }
    // A window that just appeared paints on its next frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    XWindowAttributes a;
    XGetWindowAttributes(dpy, w, &a);
    cairo_surface_t* window = cairo_xlib_surface_create(dpy, w, a.visual, a.width, a.height);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, window, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(image, out.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    cairo_surface_destroy(window);
    XCloseDisplay(dpy);
    if (!written) {
        std::fprintf(stderr, "vl-window-shot: cannot write %s\n", out.c_str());
        return 2;
    }
    std::printf("%s: %dx%d\n", out.c_str(), a.width, a.height);
    return 0;
}
