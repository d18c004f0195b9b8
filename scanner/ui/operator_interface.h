#pragma once
// What the shell uses of the operator interface (scanner/ui), which defines these.
#include <cstdint>

namespace draw {
class DrawContext;
}

// Registers the view classes with ui::RegisterViewClass (scanner/ui/gtk/view_host.h): the memory,
// code and all-port status views with their inner windows, and the network memory server view.
void RegisterOperatorViewClasses();

// The views' drawing helpers, on the host's drawing context (the panel's device context):
// length characters of text at (x, y) in the context's colours; a raised panel filled with the
// colour inside (left + 1 .. right - 1, top + 1 .. bottom - 1) under a white/gray 3-D frame.
int TextOutAt(draw::DrawContext* dc, int32_t x, int32_t y, const char16_t* text, int32_t length);
void DrawRaisedPanel(draw::DrawContext* dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     uint32_t color);
