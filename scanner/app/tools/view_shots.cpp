// vl-view-shots: the program itself, driven through its menu commands on a display, writing a
// picture of every view and dialog of the operator interface to PNG files.
//   vl-view-shots <out-dir> [prefix]      (the program's own command line is not taken)
//   VL_SHOT_DELAY=ms   time each view runs before its picture (default 2500)
// Files: <prefix>port-status.png, memory-word.png, memory-float.png, memory-system.png,
// code-hex.png, code-ascii.png, server.png, config.png, word-write.png, bit-write.png,
// virtual-write.png. Exit code 0 when every picture was written.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "scanner/app/app_shell.h"
#include "scanner/app/main_frame.h"
#include "scanner/ui/gtk/view_host.h"

namespace {

struct Shot {
    std::string name;
    std::function<void(app::MainFrame&)> open;
    std::string dialogTitle;  // a modal dialog: taken, then cancelled
};

std::vector<Shot> g_shots;
std::size_t g_next = 0;
std::string g_outDir;
std::string g_prefix;
int g_delayMs = 2500;
int g_failures = 0;

bool WritePicture(GtkWidget* window, const std::string& name) {
    const int w = gtk_widget_get_allocated_width(window);
    const int h = gtk_widget_get_allocated_height(window);
    if (w <= 1 || h <= 1) return false;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    const std::string path = g_outDir + "/" + g_prefix + name + ".png";
    const bool ok = cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

GtkWidget* FindButton(GtkWidget* widget, const std::string& label) {
    if (GTK_IS_BUTTON(widget)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(widget));
        if (text != nullptr && label == text) return widget;
    }
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
        found = FindButton(static_cast<GtkWidget*>(c->data), label);
    }
    g_list_free(children);
    return found;
}

// Presses a button of the current view, as the operator would.
void PressViewButton(app::MainFrame& frame, const std::string& label) {
    ui::ViewWindow* view = frame.views().current();
    GtkWidget* button = view != nullptr ? FindButton(view->Widget(), label) : nullptr;
    if (button != nullptr) gtk_button_clicked(GTK_BUTTON(button));
}

GtkWidget* FindToplevel(const std::string& title) {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = all; w != nullptr; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        const char* t = gtk_window_get_title(window);
        if (t != nullptr && title == t && gtk_widget_get_visible(GTK_WIDGET(window))) found = GTK_WIDGET(window);
    }
    g_list_free(all);
    return found;
}

gboolean RunNext(gpointer);

gboolean TakeMain(gpointer data) {
    const Shot* shot = static_cast<const Shot*>(data);
    app::MainFrame* frame = app::MainFrame::Live();
    GtkWindow* top = frame != nullptr ? app::MainToplevel(frame->handle()) : nullptr;
    if (top == nullptr || !WritePicture(GTK_WIDGET(top), shot->name)) ++g_failures;
    g_timeout_add(50, &RunNext, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean TakeDialog(gpointer data) {
    const Shot* shot = static_cast<const Shot*>(data);
    GtkWidget* dialog = FindToplevel(shot->dialogTitle);
    if (dialog == nullptr || !WritePicture(dialog, shot->name)) ++g_failures;
    if (dialog != nullptr) gtk_dialog_response(GTK_DIALOG(dialog), 2);  // Cancel
    return G_SOURCE_REMOVE;
}

gboolean RunNext(gpointer) {
    app::MainFrame* frame = app::MainFrame::Live();
    if (frame == nullptr || !frame->hasWindow()) {
        std::fprintf(stderr, "vl-view-shots: the program has no window (no display?)\n");
        g_failures = 1;
        if (frame != nullptr) frame->Close();
        return G_SOURCE_REMOVE;
    }
    if (g_next >= g_shots.size()) {
        frame->Close();
        return G_SOURCE_REMOVE;
    }
    const Shot& shot = g_shots[g_next++];
    if (!shot.dialogTitle.empty()) {
        // The dialog runs modally inside the command; the picture is taken from within its loop.
        g_timeout_add(800, &TakeDialog, const_cast<Shot*>(&shot));
        shot.open(*frame);
        g_timeout_add(100, &RunNext, nullptr);
    } else {
        shot.open(*frame);
        g_timeout_add(static_cast<guint>(g_delayMs), &TakeMain, const_cast<Shot*>(&shot));
    }
    return G_SOURCE_REMOVE;
}

void Command(app::MainFrame& frame, int id) { frame.OnCommand(id); }

}  // namespace

// As the program: the toolkit's lifetime caches are never freed, so the leak check at exit is
// told about them when it ran.
extern "C" const char* __lsan_default_suppressions() { return app::ToolkitLeakSuppressions(); }

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vl-view-shots <out-dir> [prefix]\n");
        return 2;
    }
    g_outDir = argv[1];
    if (argc > 2) g_prefix = argv[2];
    if (const char* delay = std::getenv("VL_SHOT_DELAY")) g_delayMs = std::atoi(delay) > 0 ? std::atoi(delay) : g_delayMs;

    g_shots = {
        {"port-status", [](app::MainFrame&) {}, ""},  // the view the program opens with
        {"memory-word", [](app::MainFrame& f) { Command(f, 32771); }, ""},
        {"memory-float", [](app::MainFrame& f) { PressViewButton(f, "Float"); }, ""},
        {"memory-system", [](app::MainFrame& f) { PressViewButton(f, "System"); }, ""},
        {"code-hex", [](app::MainFrame& f) { Command(f, 32772); }, ""},
        {"code-ascii", [](app::MainFrame& f) { Command(f, 32773); }, ""},
        {"server", [](app::MainFrame& f) { Command(f, 32775); }, ""},
        {"config", [](app::MainFrame& f) { Command(f, 32778); }, "Config"},
        {"word-write", [](app::MainFrame& f) { Command(f, 32779); }, "WORD Write"},
        {"bit-write", [](app::MainFrame& f) { Command(f, 32782); }, "BIT Write"},
        {"virtual-write", [](app::MainFrame& f) { Command(f, 32783); }, "VIRTUAL Write"},
    };
    g_timeout_add(static_cast<guint>(g_delayMs), &RunNext, nullptr);
    char* programArgs[] = {argv[0], nullptr};
    const int code = WinMainBody(1, programArgs);
    if (g_next < g_shots.size()) g_failures = g_failures ? g_failures : 1;
    return code != 0 ? code : (g_failures != 0 ? 1 : 0);
}
