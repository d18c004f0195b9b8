#pragma once
// The GTK windows of a frame-and-list view: the frame's surface fills the view area, the list
// (its surface with a vertical scroll bar) and the push buttons lie over it where the view places
// them. Messages of the panel become GTK signals: sizes, keys, clicks, the wheel, the scroll bar,
// timers and buttons reach the view's handlers on the user-interface thread.
#include <memory>
#include <string>
#include <vector>

#include "scanner/ui/draw/surface_widget.h"
#include "scanner/ui/gtk/view_host.h"
#include "scanner/ui/widgets/view_site.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAdjustment GtkAdjustment;

namespace ui {

class GtkViewWindow : public ViewWindow, public ViewSite, public ButtonHost {
public:
    // The window's state is the view; Create is called here. A view that cannot be made leaves
    // an empty window (valid() false).
    GtkViewWindow(std::unique_ptr<View> view, void* mainWindow);
    ~GtkViewWindow() override;

    bool valid() const { return view_ != nullptr; }
    const std::string& title() const { return title_; }

    // ViewWindow
    GtkWidget* Widget() override { return root_; }

    // ViewSite
    ButtonHost& Buttons() override { return *this; }
    DrawContext* FramePainter() override { return frameDc_.get(); }
    DrawContext* ListPainter() override { return listDc_.get(); }
    void MoveList(const Rect& rect) override;
    void InvalidateList(const Rect* rect) override;
    void InvalidateFrame(const Rect* rect) override;
    void ListDrawn() override;
    void FrameDrawn() override;
    void ShowListScrollBar(bool shown) override;
    void SetListScrollRange(int low, int high) override;
    void SetListScrollPos(int pos) override;
    void SetTitle(const std::string& text) override { title_ = text; }
    void FocusList() override;
    bool StartListTimer(int periodMs) override;
    void StopListTimer() override;
    void* MessageOwner() override { return mainWindow_; }

    // ButtonHost
    int CreateButton(const std::string& caption, int id) override;
    void MoveButton(int handle, const ButtonRect& rect) override;
    bool EnableButton(int handle, bool enable) override;
    void SetButtonText(int handle, const std::string& caption) override;
    void SetButtonFont(int handle, const std::string& font) override;

private:
    struct ButtonSlot {
        GtkViewWindow* owner;
        GtkWidget* widget;
        int id;
    };

    void OnScroll(int code, int pos);
    static int OnChangeValue(GtkWidget* range, int scroll, double value, void* self);
    static int OnScrollbarButton(GtkWidget* widget, void* event, void* self);
    static int OnKeyPress(GtkWidget* widget, void* event, void* self);
    static int OnButtonPress(GtkWidget* widget, void* event, void* self);
    static int OnWheel(GtkWidget* widget, void* event, void* self);
    static void OnClicked(GtkWidget* button, void* slot);
    static int OnTimer(void* self);

    std::unique_ptr<View> view_;
    void* mainWindow_;
    GtkWidget* root_ = nullptr;   // overlay: frame below, the fixed layer above
    GtkWidget* layer_ = nullptr;  // fixed: list box and buttons
    GtkWidget* listBox_ = nullptr;
    GtkWidget* scrollbar_ = nullptr;
    GtkAdjustment* adjustment_ = nullptr;
    draw::SurfaceWidget frameArea_;
    draw::SurfaceWidget listArea_;
    std::unique_ptr<draw::DrawContext> frameDc_;
    std::unique_ptr<draw::DrawContext> listDc_;
    std::vector<std::unique_ptr<ButtonSlot>> buttons_;
    unsigned timer_ = 0;
    bool dragging_ = false;  // a button is held on the scroll bar
    bool tracked_ = false;   // ... and the thumb moved
    int dragValue_ = 0;
    int pendingPos_ = 0;     // the position the view last asked for
    double wheelRest_ = 0;
    std::string title_;
};

}  // namespace ui
