#include "scanner/ui/gtk/gtk_support.h"

#include <gtk/gtk.h>

#include "scanner/ui/gtk/view_host.h"

namespace ui {

namespace {

void InstallButtonStyle() {
    static bool installed = false;
    if (installed) return;
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return;
    installed = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "button.vl-view-button { padding: 0 1px; min-height: 0; min-width: 0; }", -1,
                                    nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

}  // namespace

GtkWidget* MakeViewButton(const std::string& caption) {
    InstallButtonStyle();
    GtkWidget* button = gtk_button_new_with_label(caption.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "vl-view-button");
    gtk_widget_set_can_focus(button, FALSE);
    return button;
}

void SetButtonLabelFont(GtkWidget* button, const std::string& font) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
    if (label == nullptr || !GTK_IS_LABEL(label)) return;
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(desc));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
    pango_font_description_free(desc);
}

GtkWindow* DialogParent(void* mainWindow) { return MainToplevel(mainWindow); }

}  // namespace ui
