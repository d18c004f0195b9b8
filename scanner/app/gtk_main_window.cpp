#include "scanner/app/gtk_main_window.h"

#include <gtk/gtk.h>

#include "scanner/app/command_ids.h"
#include "scanner/app/main_frame.h"
#include "scanner/ui/draw/draw_context.h"

// GtkStatusIcon is the tray icon GTK 3 offers; it is deprecated in favour of desktop-specific
// services, none of which every panel desktop has.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace app {
namespace {

constexpr const char* kVersionLine = "Vantorelisk Version 1.0";
constexpr const char* kMakerLine = "Copyright (C) Halvoren";

struct MenuItem {
    const char* label;  // null: separator
    int command;
};

struct Menu {
    const char* label;
    bool right;
    std::initializer_list<MenuItem> items;
};

void OnMenuActivate(GtkMenuItem*, gpointer data) {
    const int command = GPOINTER_TO_INT(data);
    if (MainFrame* frame = MainFrame::Live()) frame->OnCommand(command, 0);
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainFrame*>(data)->Close();
    return TRUE;  // the frame destroys the window itself when it may close
}

void OnTrayActivate(GtkStatusIcon*, gpointer data) { static_cast<MainFrame*>(data)->BringToFront(); }
void OnTrayPopup(GtkStatusIcon*, guint, guint, gpointer data) { static_cast<MainFrame*>(data)->BringToFront(); }

}  // namespace

MainWindowUi::MainWindowUi(MainFrame& frame) : frame_(frame) {}

MainWindowUi::~MainWindowUi() {
    RemoveTrayIcon();
    DestroyWindow();
}

GdkPixbuf* MainWindowUi::ProgramIcon() {
    static GdkPixbuf* icon = [] {
        const int size = 48;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.10, 0.32, 0.60);
        cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0 - 1, 0, 2 * G_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 6);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, 13, 14);
        cairo_line_to(cr, 24, 36);
        cairo_line_to(cr, 35, 14);
        cairo_stroke(cr);
        cairo_destroy(cr);
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(s, 0, 0, size, size);
        cairo_surface_destroy(s);
        return pixbuf;
    }();
    return icon;
}

bool MainWindowUi::Create(const std::string& title) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window_ == nullptr) return false;
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 560);
    gtk_window_set_icon(GTK_WINDOW(window_), ProgramIcon());
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), &frame_);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    BuildMenu(box);

    // The view area takes what the menu bar and the status line leave; a white client area
    // shows while there is no view.
    viewArea_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(viewArea_, "vl-view-area");
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "#vl-view-area { background-color: #ffffff; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(viewArea_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_box_pack_start(GTK_BOX(box), viewArea_, TRUE, TRUE, 0);

    statusArea_ = std::make_unique<draw::SurfaceWidget>();
    gtk_widget_set_size_request(statusArea_->widget(), -1, kStatusLineHeight);
    statusArea_->SetResizeHandler([this](draw::OffscreenSurface&) { PaintStatus(); });
    gtk_box_pack_end(GTK_BOX(box), statusArea_->widget(), FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    return true;
}

void MainWindowUi::BuildMenu(GtkWidget* box) {
    static const Menu kMenus[] = {
        {"_File", false, {{"WORD Write", kCmdWordWrite}, {"BIT Write", kCmdBitWrite},
                          {"Virtual Write", kCmdVirtualWrite}, {nullptr, 0}, {"E_xit", kCmdExit}}},
        {"_View", false, {{"Main Program", kCmdMonitorProgram}, {nullptr, 0}, {"Memory", kCmdMemoryView},
                          {"Code view as HexaDecimal", kCmdCodeViewHex}, {"Code view as ASCII", kCmdCodeViewAscii},
                          {"All Port Status", kCmdPortStatusView}, {"Network Memory Server", kCmdServerView}}},
        {"_Config", false, {{"_Config", kCmdConfig}}},
        {"_Help", true, {{"_About", kCmdAbout}}},
    };
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accel);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const Menu& m : kMenus) {
        GtkWidget* top = gtk_menu_item_new_with_mnemonic(m.label);
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel);
        for (const MenuItem& item : m.items) {
            GtkWidget* entry = item.label ? gtk_menu_item_new_with_mnemonic(item.label)
                                          : gtk_separator_menu_item_new();
            if (item.label) {
                g_signal_connect(entry, "activate", G_CALLBACK(OnMenuActivate), GINT_TO_POINTER(item.command));
                if (item.command == kCmdAbout) {
                    gtk_widget_add_accelerator(entry, "activate", accel, GDK_KEY_a, GDK_CONTROL_MASK,
                                               GTK_ACCEL_VISIBLE);
                }
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        if (m.right) gtk_menu_item_set_right_justified(GTK_MENU_ITEM(top), TRUE);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    g_object_unref(accel);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

GtkWindow* MainWindowUi::toplevel() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

void MainWindowUi::Place(GtkWidget* widget) {
    if (viewArea_ == nullptr || widget == nullptr) return;
    gtk_box_pack_start(GTK_BOX(viewArea_), widget, TRUE, TRUE, 0);
    gtk_widget_show_all(widget);
}

void MainWindowUi::Show() {
    if (window_) gtk_widget_show(window_);
}

void MainWindowUi::Hide() {
    if (window_) gtk_widget_hide(window_);
}

void MainWindowUi::Present() {
    if (window_ == nullptr) return;
    gtk_widget_show(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
}

void MainWindowUi::AddTrayIcon() {
    if (trayIcon_) return;
    trayIcon_ = gtk_status_icon_new_from_pixbuf(ProgramIcon());
    gtk_status_icon_set_tooltip_text(trayIcon_, kProgramTitle);
    gtk_status_icon_set_title(trayIcon_, kProgramTitle);
    g_signal_connect(trayIcon_, "activate", G_CALLBACK(OnTrayActivate), &frame_);
    g_signal_connect(trayIcon_, "popup-menu", G_CALLBACK(OnTrayPopup), &frame_);
    gtk_status_icon_set_visible(trayIcon_, TRUE);
}

void MainWindowUi::RemoveTrayIcon() {
    if (trayIcon_ == nullptr) return;
    gtk_status_icon_set_visible(trayIcon_, FALSE);
    g_signal_handlers_disconnect_by_data(trayIcon_, &frame_);
    g_object_unref(trayIcon_);
    trayIcon_ = nullptr;
}

void MainWindowUi::PaintStatus() {
    if (!statusArea_) return;
    draw::OffscreenSurface& surface = statusArea_->surface();
    draw::DrawContext dc(surface);
    // The client area's own white shows around the bar, as it does on the panel.
    dc.FillRect(draw::Rect{0, 0, surface.width(), surface.height()}, draw::kWhite);
    frame_.statusLine().Paint(dc, surface.width(), surface.height());
}

void MainWindowUi::InvalidateStatus() {
    if (!statusArea_) return;
    PaintStatus();
    statusArea_->Invalidate();
}

void MainWindowUi::ShowAbout() {
    if (window_ == nullptr) return;
    GtkWidget* dialog = gtk_dialog_new_with_buttons("About Vantorelisk", GTK_WINDOW(window_),
                                                    static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                                                                GTK_DIALOG_DESTROY_WITH_PARENT),
                                                    "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(ProgramIcon()), FALSE, FALSE, 0);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget* version = gtk_label_new(kVersionLine);
    GtkWidget* maker = gtk_label_new(kMakerLine);
    gtk_label_set_xalign(GTK_LABEL(version), 0);
    gtk_label_set_xalign(GTK_LABEL(maker), 0);
    gtk_box_pack_start(GTK_BOX(lines), version, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(lines), maker, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), lines, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(content), row, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));  // OK, Escape (Cancel) or the close button end it
    gtk_widget_destroy(dialog);
}

void MainWindowUi::DestroyWindow() {
    statusArea_.reset();
    if (window_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(window_, &frame_);
    gtk_widget_destroy(window_);
    window_ = nullptr;
    viewArea_ = nullptr;
}

}  // namespace app
