#pragma once
// The main window on a display: title "Vantorelisk", the menu bar (File, View, Config, Help at
// the right, Ctrl+A for About), the view area, the status line along the bottom and, when started
// minimized to the tray, a tray icon that brings the window back.
#include <memory>
#include <string>

#include "scanner/ui/draw/surface_widget.h"
#include "scanner/ui/gtk/view_host.h"

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GdkPixbuf GdkPixbuf;

namespace app {

class MainFrame;

class MainWindowUi : public ui::ViewPlacer {
public:
    explicit MainWindowUi(MainFrame& frame);
    ~MainWindowUi() override;
    MainWindowUi(const MainWindowUi&) = delete;
    MainWindowUi& operator=(const MainWindowUi&) = delete;

    bool Create(const std::string& title);
    GtkWindow* toplevel() const;

    void Place(GtkWidget* widget) override;

    void Show();
    void Hide();
    // Shows the window (also from the tray) and raises it with its dialogs.
    void Present();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void InvalidateStatus();
    void ShowAbout();
    void DestroyWindow();

    // The program icon (resource 101), drawn once.
    static GdkPixbuf* ProgramIcon();

private:
    void BuildMenu(GtkWidget* box);
    void PaintStatus();

    MainFrame& frame_;
    GtkWidget* window_ = nullptr;
    GtkWidget* viewArea_ = nullptr;
    std::unique_ptr<draw::SurfaceWidget> statusArea_;
    GtkStatusIcon* trayIcon_ = nullptr;
};

}  // namespace app
