#include "scanner/ui/gtk/view_host.h"

#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <mutex>

#include "scanner/ui/widgets/draw_helpers.h"

namespace ui {
namespace {

std::mutex g_registryMutex;
std::map<std::u16string, ViewFactory>& Registry() {
    static std::map<std::u16string, ViewFactory> registry;
    return registry;
}

ViewHost* g_mainViews = nullptr;

ViewFactory FactoryOf(const std::u16string& className) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = Registry().find(className);
    return it == Registry().end() ? nullptr : it->second;
}

}  // namespace

bool RegisterViewClass(const std::u16string& className, ViewFactory factory) {
    if (className.empty() || factory == nullptr) return false;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Registry()[className] = factory;
    return true;
}

bool IsViewClassRegistered(const std::u16string& className) { return FactoryOf(className) != nullptr; }

ViewHost::~ViewHost() {
    if (idleSource_) g_source_remove(idleSource_);
    current_.reset();
    closed_.clear();
    if (g_mainViews == this) g_mainViews = nullptr;
}

void ViewHost::Show(void* mainWindow, const std::u16string& className) {
    CloseCurrent();
    if (placer_ == nullptr) return;
    ViewFactory factory = FactoryOf(className);
    if (factory == nullptr) return;
    ViewCreateArgs args;
    args.mainWindow = mainWindow;
    std::unique_ptr<ViewWindow> view = factory(args);
    if (!view) return;
    if (GtkWidget* w = view->Widget()) placer_->Place(w);
    current_ = std::move(view);
    currentClass_ = className;
}

void ViewHost::CloseCurrent() {
    if (!current_) return;
    // Out of sight at once; the object itself may be the one whose handler called us, so it is
    // destroyed when the main loop is next idle.
    if (GtkWidget* w = current_->Widget()) gtk_widget_hide(w);
    closed_.push_back(std::move(current_));
    currentClass_.clear();
    if (idleSource_ == 0) {
        idleSource_ = g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer self) -> gboolean {
                auto* host = static_cast<ViewHost*>(self);
                host->idleSource_ = 0;
                host->DestroyClosed();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
}

void ViewHost::DestroyClosed() {
    // A view's destructor may close or show views itself; take the list out first.
    std::vector<std::unique_ptr<ViewWindow>> done;
    done.swap(closed_);
    done.clear();
}

void SetMainViewHost(ViewHost* host) { g_mainViews = host; }
ViewHost* MainViewHost() { return g_mainViews; }

namespace {
// Set by the shell at start.
MainWindowCalls g_mainWindow;
}  // namespace

void SetMainWindowCalls(const MainWindowCalls& calls) { g_mainWindow = calls; }

GtkWindow* MainToplevel(void* mainWindow) {
    return g_mainWindow.toplevel ? g_mainWindow.toplevel(mainWindow) : nullptr;
}

}  // namespace ui

void ShowView(void* mainWindow, const char16_t* className) {
    if (ui::g_mainViews == nullptr || className == nullptr) return;
    ui::g_mainViews->Show(mainWindow, className);
}

void CloseCurrentView() {
    if (ui::g_mainViews) ui::g_mainViews->CloseCurrent();
}

void PostMainWindowCommand(void* mainWindow, int command) {
    if (ui::g_mainWindow.postCommand) ui::g_mainWindow.postCommand(mainWindow, command);
}

namespace {
// Touched only on the user-interface thread.
std::unique_ptr<ui::WaitCursor> g_waitCursor;
int g_waitCursorDepth = 0;
}  // namespace

void BeginWaitCursor() {
    if (g_waitCursorDepth++ == 0) g_waitCursor = std::make_unique<ui::WaitCursor>();
}

void EndWaitCursor() {
    if (g_waitCursorDepth == 0) return;
    if (--g_waitCursorDepth == 0) g_waitCursor.reset();
}
