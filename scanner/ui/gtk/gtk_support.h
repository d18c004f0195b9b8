#pragma once
// Small GTK pieces the view windows and dialogs share.
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace ui {

// A push button of a view's button bar: compact, so it keeps the size the bar gives it, and it
// leaves the keyboard focus with the view's list.
GtkWidget* MakeViewButton(const std::string& caption);
// The font of a button's caption (a Pango font description).
void SetButtonLabelFont(GtkWidget* button, const std::string& font);
// The main window's top-level window, owner of the dialogs; null without one.
GtkWindow* DialogParent(void* mainWindow);

}  // namespace ui
