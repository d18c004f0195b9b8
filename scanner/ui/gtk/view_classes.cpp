// The view classes the shell shows one at a time: each factory makes the view's state and its
// windows. A view whose state cannot be had shows "Local memory Insufficient." and is not made.
#include <memory>
#include <new>

#include "common/system/system_helpers.h"
#include "scanner/ui/gtk/gtk_code_view_window.h"
#include "scanner/ui/gtk/gtk_view_window.h"
#include "scanner/ui/gtk/view_host.h"
#include "scanner/ui/operator_interface.h"
#include "scanner/ui/views/memory_view.h"
#include "scanner/ui/views/port_status_view.h"
#include "scanner/ui/views/server_status_view.h"

namespace ui {

namespace {

template <typename ViewType>
std::unique_ptr<ViewWindow> MakeFrameView(const ViewCreateArgs& args) {
    std::unique_ptr<View> view(new (std::nothrow) ViewType);
    if (!view) {
        ShowLocalMemoryError(args.mainWindow, u"hGraphicData Alloc");
        return nullptr;
    }
    auto window = std::make_unique<GtkViewWindow>(std::move(view), args.mainWindow);
    if (!window->valid()) return nullptr;
    return window;
}

std::unique_ptr<ViewWindow> MakeCodeView(const ViewCreateArgs& args) {
    std::unique_ptr<GtkCodeViewWindow> window(new (std::nothrow) GtkCodeViewWindow(args.mainWindow));
    if (!window) {
        ShowLocalMemoryError(args.mainWindow, u"hGraphicData Alloc");
        return nullptr;
    }
    return window;
}

std::u16string Wide(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }

}  // namespace

}  // namespace ui

void RegisterOperatorViewClasses() {
    ui::RegisterViewClass(ui::Wide(ui::kMemoryViewClass), &ui::MakeFrameView<ui::MemoryView>);
    ui::RegisterViewClass(ui::Wide(ui::kPortStatusViewClass), &ui::MakeFrameView<ui::PortStatusView>);
    ui::RegisterViewClass(ui::Wide(ui::kServerStatusViewClass), &ui::MakeFrameView<ui::ServerStatusView>);
    ui::RegisterViewClass(ui::Wide(ui::kCodeViewClass), &ui::MakeCodeView);
}
