#pragma once
// Views: the one child window the main window shows at a time, between its menu bar and its
// status line (the memory view, the code view, the all-port status view and the network memory
// server view). The operator interface registers a factory per window class
// (RegisterOperatorViewClasses); the shell's main window places the views this host creates.
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace ui {

// One view window. Destroying it is the view's close: it ends its timers, destroys its widget
// (which leaves the main window) and frees its state.
class ViewWindow {
public:
    virtual ~ViewWindow() = default;
    // The view's frame widget; the shell fits it into the view area of the main window. Views
    // draw into off-screen surfaces (scanner/ui/draw/surface_widget.h) at any time.
    virtual GtkWidget* Widget() = 0;
};

struct ViewCreateArgs {
    void* mainWindow = nullptr;  // the main window handle: commands, owner of dialogs
};

using ViewFactory = std::unique_ptr<ViewWindow> (*)(const ViewCreateArgs& args);

// Registers (or replaces) the factory of a window class; false for an empty name or no factory.
bool RegisterViewClass(const std::u16string& className, ViewFactory factory);
bool IsViewClassRegistered(const std::u16string& className);

// Where the main window puts a new view's widget. Without one (no display) no view is created.
class ViewPlacer {
public:
    virtual ~ViewPlacer() = default;
    virtual void Place(GtkWidget* widget) = 0;
};

// The one-view-at-a-time logic of the main window.
class ViewHost {
public:
    ViewHost() = default;
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    void SetPlacer(ViewPlacer* placer) { placer_ = placer; }
    // Closes the current view, then creates one of the class when a placer is set and the class
    // is registered; the new view becomes current.
    void Show(void* mainWindow, const std::u16string& className);
    // Closes the current view, if any. The view object goes at once when no handler of it can be
    // running, otherwise as soon as the main loop is idle (a view's Close button ends up here).
    void CloseCurrent();
    // Destroys what is left of closed views (the main loop's idle calls it; so do tests).
    void DestroyClosed();
    const std::u16string& currentClass() const { return currentClass_; }
    ViewWindow* current() const { return current_.get(); }

private:
    ViewPlacer* placer_ = nullptr;
    std::unique_ptr<ViewWindow> current_;
    std::u16string currentClass_;
    std::vector<std::unique_ptr<ViewWindow>> closed_;  // waiting for the idle to destroy them
    unsigned idleSource_ = 0;
};

// The view host of the main window, which ShowView and CloseCurrentView act on (null: none).
void SetMainViewHost(ViewHost* host);
ViewHost* MainViewHost();

// The main window as the views reach it. The shell hands these over at start; unset (the tests of
// the operator interface), dialogs have no owner window and commands go nowhere.
struct MainWindowCalls {
    // The main window's top-level window, or null without a display.
    GtkWindow* (*toplevel)(void* mainWindow) = nullptr;
    // Hands a command to the main window; it runs on the user-interface thread once the current
    // message is done. Any thread.
    void (*postCommand)(void* mainWindow, int command) = nullptr;
};
void SetMainWindowCalls(const MainWindowCalls& calls);

// The main window's top-level window (owner of dialogs), or null without one.
GtkWindow* MainToplevel(void* mainWindow);

}  // namespace ui

// Replaces the current view by a new view of the window class (wide text).
void ShowView(void* mainWindow, const char16_t* className);
// Closes the current view, if any (the views and a port restart call it too).
void CloseCurrentView();
// Hands a command to the main window (MainWindowCalls.postCommand); nothing without one.
void PostMainWindowCommand(void* mainWindow, int command);
// The wait cursor on the program's windows, from Begin to End, for a long job on the
// user-interface thread (the stop of every network memory server). Calls may nest.
void BeginWaitCursor();
void EndWaitCursor();
