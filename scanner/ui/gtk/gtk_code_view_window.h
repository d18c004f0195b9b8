#pragma once
// The GTK windows of the send/receive code view: the container's surface fills the view area; the
// port list, the two panes and the buttons lie over it where the view places them.
#include <memory>
#include <string>
#include <vector>

#include "scanner/ui/draw/surface_widget.h"
#include "scanner/ui/gtk/view_host.h"
#include "scanner/ui/views/code_view.h"

namespace ui {

class GtkCodeViewWindow : public ViewWindow, public CodeViewSite, public ButtonHost {
public:
    explicit GtkCodeViewWindow(void* mainWindow);
    ~GtkCodeViewWindow() override;

    GtkWidget* Widget() override { return root_; }
    CodeView& view() { return view_; }

    // CodeViewSite
    ButtonHost& Buttons() override { return *this; }
    DrawContext* ContainerPainter() override { return containerDc_.get(); }
    DrawContext* PanePainter(int pane) override { return paneDc_[pane == kRecvPaneId ? 1 : 0].get(); }
    void MovePortList(const Rect& rect) override;
    void MovePane(int pane, const Rect& rect) override;
    void SetPortListItems(const std::vector<std::string>& items, int selected) override;
    void InvalidateContainer() override;
    void PaneDrawn(int pane) override;
    void SetTitle(const std::string& text) override { title_ = text; }
    bool StartTimer(int periodMs) override;
    void StopTimer() override;

    // ButtonHost
    int CreateButton(const std::string& caption, int id) override;
    void MoveButton(int handle, const ButtonRect& rect) override;
    bool EnableButton(int handle, bool enable) override;
    void SetButtonText(int handle, const std::string& caption) override;
    void SetButtonFont(int handle, const std::string& font) override;
    void* MessageOwner() override { return mainWindow_; }

private:
    struct ButtonSlot {
        GtkCodeViewWindow* owner;
        GtkWidget* widget;
        int id;
    };
    static void OnClicked(GtkWidget* button, void* slot);
    static void OnRowSelected(GtkWidget* list, GtkWidget* row, void* self);
    static int OnTimer(void* self);

    void* mainWindow_;
    CodeView view_;
    bool created_ = false;
    GtkWidget* root_ = nullptr;
    GtkWidget* layer_ = nullptr;
    GtkWidget* portScroller_ = nullptr;
    GtkWidget* portList_ = nullptr;
    draw::SurfaceWidget containerArea_;
    draw::SurfaceWidget paneArea_[2];
    std::unique_ptr<draw::DrawContext> containerDc_;
    std::unique_ptr<draw::DrawContext> paneDc_[2];
    std::vector<std::unique_ptr<ButtonSlot>> buttons_;
    unsigned timer_ = 0;
    bool filling_ = false;
    std::string title_;
};

}  // namespace ui
