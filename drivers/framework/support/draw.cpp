#include "drivers/framework/support/draw.h"

#include <cstdio>

#include "drivers/framework/support/method_fields.h"

int32_t DrawTextInRect(VlDrawContext* dc, const char* text, int32_t, const VL_RECT* rect,
                       uint32_t format) {
    return DrawTextInRect(dc, text, rect, format);
}

int32_t DrawTextInRect(VlDrawContext* dc, const char* text, const VL_RECT* rect, uint32_t format) {
    if (!dc || !dc->ops || !dc->ops->DrawText || !text || !rect) return 0;
    return dc->ops->DrawText(dc, text, -1, rect, format);
}

namespace drv {

int32_t TextOutString(VlDrawContext* dc, int32_t x, int32_t y, const char* text) {
    if (!dc || !dc->ops || !dc->ops->TextOut || !text) return 0;
    return dc->ops->TextOut(dc, x, y, text, -1);
}

namespace {

bool Metrics(VlDrawContext* dc, VL_TEXT_METRICS& tm) {
    tm = VL_TEXT_METRICS{};
    if (!dc || !dc->ops || !dc->ops->GetTextMetrics) return false;
    return dc->ops->GetTextMetrics(dc, &tm) != 0;
}

VL_RECT Cell(int32_t left, int32_t top, int32_t right, int32_t height) {
    return VL_RECT{left, top, right, top + height};
}

}  // namespace

int32_t CharacterUnit(VlDrawContext* dc, UnitRule rule) {
    VL_TEXT_METRICS tm;
    if (!Metrics(dc, tm)) return 0;
    if (rule == UnitRule::AveWidthPlusLeading) return tm.aveCharWidth + tm.externalLeading;
    return (tm.height + tm.externalLeading) / 2;
}

int32_t FontHeight(VlDrawContext* dc) {
    VL_TEXT_METRICS tm;
    return Metrics(dc, tm) ? tm.height : 0;
}

ColumnLayout ColumnLayout::Widths(int w0, int w1, int w2, int w3, int w4) {
    ColumnLayout l;
    l.widths[0] = w0;
    l.widths[1] = w1;
    l.widths[2] = w2;
    l.widths[3] = w3;
    l.widths[4] = w4;
    l.count = 5;
    l.lastCellEnd = l.lastCellStart + w4;
    return l;
}

void DrawCaptionRow(VlDrawContext* dc, int32_t x, int32_t y, const char* const* captions,
                    const ColumnLayout& layout) {
    if (!captions || layout.count <= 0 || layout.count > ColumnLayout::kMaxColumns) return;
    int32_t unit = CharacterUnit(dc, layout.unit);
    int32_t height = FontHeight(dc);
    int32_t left = x;
    for (int i = 0; i < layout.count; ++i) {
        bool last = i == layout.count - 1;
        if (last) left += unit * layout.titleLastShift;
        int32_t right = left + unit * layout.widths[i];
        VL_RECT r = Cell(left, y, right, height);
        if (captions[i]) DrawTextInRect(dc, captions[i], &r, last ? VL_DT_LEFT : VL_DT_CENTER);
        left = right;
    }
}

// A row is drawn on the user-interface thread, and a driver may write the start address, the read
// size or the type text back on the port's thread meanwhile: those are loaded atomically.
void FormatStartAddress(const SCAN_METHOD_STRUCT* method, char* out, int size, StartAddressForm form) {
    const int32_t start = LoadMethodField(method->startAddress);
    if (form == StartAddressForm::HexWhenWrittenInHex && method->hexFlags[1]) {
        std::snprintf(out, static_cast<size_t>(size), "%3Xh", static_cast<unsigned>(start));
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%3d", start);
    }
}

namespace {

// Station text, type text, start address, buffer address and read size of a row.
void FormatMethodCells(const SCAN_METHOD_STRUCT* method, StartAddressForm form, char (&cells)[5][64]) {
    // The record's texts are fixed arrays the host filled; print them bounded.
    std::snprintf(cells[0], sizeof cells[0], "%.*s", static_cast<int>(sizeof method->stationText),
                  method->stationText);
    LoadMethodText(method->typeText, cells[1]);
    FormatStartAddress(method, cells[2], sizeof cells[2], form);
    std::snprintf(cells[3], sizeof cells[3], "%3d", method->bufferAddress);
    std::snprintf(cells[4], sizeof cells[4], "%3d", LoadMethodField(method->readSize));
}

}  // namespace

void DrawMethodRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                   const ColumnLayout& layout) {
    if (!method || layout.count < 5) return;
    int32_t unit = CharacterUnit(dc, layout.unit);
    int32_t height = FontHeight(dc);
    char cells[5][64];
    FormatMethodCells(method, layout.startAddress, cells);

    int32_t left = x;
    if (method->dataType == DATA_TYPE_DWORD) left += unit * layout.dwordRowShift;
    for (int i = 0; i < 4; ++i) {
        int32_t right = left + unit * layout.widths[i];
        VL_RECT r = Cell(left, y, right, height);
        DrawTextInRect(dc, cells[i], &r, VL_DT_CENTER);
        left = right;
    }
    VL_RECT r = Cell(left + unit * layout.lastCellStart, y, left + unit * layout.lastCellEnd, height);
    DrawTextInRect(dc, cells[4], &r, VL_DT_LEFT);
}

void DrawMethodRowAndText(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                          const ColumnLayout& layout, const char* text) {
    if (!method) return;
    int32_t unit = CharacterUnit(dc, layout.unit);
    int32_t height = FontHeight(dc);
    char cells[5][64];
    FormatMethodCells(method, layout.startAddress, cells);

    int32_t left = x;
    for (int i = 0; i < 5; ++i) {
        int32_t right = left + unit * layout.widths[i];
        VL_RECT r = Cell(left, y, right, height);
        DrawTextInRect(dc, cells[i], &r, VL_DT_CENTER);
        left = right;
    }
    if (!text) return;
    VL_RECT r = Cell(left + unit * layout.lastCellStart, y, left + unit * layout.lastCellEnd, height);
    DrawTextInRect(dc, text, &r, VL_DT_LEFT);
}

void DrawOneLineTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* caption) {
    TextOutString(dc, x, y, caption);
}

void DrawOneLineRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                    const OneLineLayout& layout) {
    if (!method) return;
    int32_t unit = CharacterUnit(dc);
    char cells[5][64];
    std::snprintf(cells[0], sizeof cells[0], "%3d", method->station);
    LoadMethodText(method->typeText, cells[1]);
    FormatStartAddress(method, cells[2], sizeof cells[2], layout.startAddress);
    std::snprintf(cells[3], sizeof cells[3], "%3d", method->bufferAddress);
    std::snprintf(cells[4], sizeof cells[4], "%3d", LoadMethodField(method->readSize));
    for (int i = 0; i < 5; ++i) {
        if (layout.positions[i] < 0) continue;
        TextOutString(dc, x + unit * layout.positions[i], y, cells[i]);
    }
}

}  // namespace drv
