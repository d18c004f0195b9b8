#pragma once
// The views of the operator interface as the window system drives them. A view is a frame with
// one inner list window (the network memory server window is a list alone). The frame owns a
// button bar; the list has a vertical scroll bar. The window system (GTK windows, or a recording
// site in tests) calls the handlers below in the order the panel's window messages came, and the
// view asks the site for what it needs of the windows through ViewSite.
//
// Both windows draw into off-screen surfaces that the window system copies to the screen, so a
// view may draw outside its paint handler (the timed refreshes draw only the cells that changed).
#include <cstdint>
#include <string>

#include "scanner/ui/widgets/button_host.h"
#include "scanner/ui/widgets/view_drawing.h"

namespace ui {

// Keys the views act on.
enum ViewKey : int {
    kKeyEscape = 0x1B,
    kKeyPageUp = 0x21,
    kKeyPageDown = 0x22,
    kKeyUp = 0x26,
    kKeyDown = 0x28,
};

// Scroll requests of the vertical scroll bar.
enum ScrollCode : int {
    kSbLineUp = 0,
    kSbLineDown = 1,
    kSbPageUp = 2,
    kSbPageDown = 3,
    kSbThumbPosition = 4,
    kSbThumbTrack = 5,
};

// Command of the main window that starts the monitoring program.
inline constexpr int kStartMonitorCommand = 32777;

class ViewSite {
public:
    virtual ~ViewSite() = default;

    virtual ButtonHost& Buttons() = 0;
    // The surfaces of the two windows (null while a window has none).
    virtual DrawContext* FramePainter() = 0;
    virtual DrawContext* ListPainter() = 0;
    // Places the list inside the frame; the site then sizes it and calls View::OnListSize.
    virtual void MoveList(const Rect& rect) = 0;
    // Asks for a repaint of (a part of) a window: the site calls the view's paint handler.
    virtual void InvalidateList(const Rect* rect) = 0;
    virtual void InvalidateFrame(const Rect* rect) = 0;
    // The view drew into a window's surface outside its paint handler: show it.
    virtual void ListDrawn() = 0;
    virtual void FrameDrawn() = 0;
    // The list's vertical scroll bar.
    virtual void ShowListScrollBar(bool shown) = 0;
    virtual void SetListScrollRange(int low, int high) = 0;
    virtual void SetListScrollPos(int pos) = 0;
    // The frame's window text.
    virtual void SetTitle(const std::string& text) = 0;
    virtual void FocusList() = 0;
    // The list's timer 1: false when none can be had.
    virtual bool StartListTimer(int periodMs) = 0;
    virtual void StopListTimer() = 0;
    // Owner of the view's message boxes.
    virtual void* MessageOwner() = 0;
};

class View {
public:
    virtual ~View() = default;

    // Creation and destruction of the frame and its list. Create answers false when the view
    // could not be made (its state could not be had); the site then destroys the window.
    virtual bool Create(ViewSite& site) = 0;
    virtual void Destroy() = 0;

    virtual void OnFrameSize(int width, int height) = 0;
    virtual void PaintFrame(DrawContext& dc) = 0;
    // Buttons and commands posted to the frame; lparam carries the command's parameter.
    virtual void OnCommand(int id, intptr_t lparam) = 0;

    virtual void OnListSize(int width, int height) = 0;
    virtual void PaintList(DrawContext& dc) = 0;
    virtual void OnKey(int key) {}
    virtual void OnTimer() {}
    virtual void OnVScroll(int code, int pos) {}
    virtual void OnLButtonDown(int x, int y, bool doubleClick) {}
    virtual void OnWheel(int delta) {}
};

}  // namespace ui
