#pragma once
// Drawing of the read-method list through the host's drawing context: the two text primitives
// the drivers use and the two layouts of their caption line and rows.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

// Draws the text into the rectangle (format VL_DT_CENTER or VL_DT_LEFT); the whole text is
// drawn, the length argument is not used. Answers the host's result, 0 without a context.
int32_t DrawTextInRect(VlDrawContext* dc, const char* text, int32_t length, const VL_RECT* rect,
                       uint32_t format);
int32_t DrawTextInRect(VlDrawContext* dc, const char* text, const VL_RECT* rect, uint32_t format);
namespace drv {

// Draws the text with its top-left corner at (x, y). (The scanner's built-in protocols have a
// drawing routine of the same name over the program's own view layer: this one is the drivers'.)
int32_t TextOutString(VlDrawContext* dc, int32_t x, int32_t y, const char* text);

enum class UnitRule {
    HalfHeightPlusLeading,  // (height + external leading) / 2, the usual character unit
    AveWidthPlusLeading,    // average character width + external leading (older row drawers)
};

// The character unit and the line height of the context's font (0 without metrics).
int32_t CharacterUnit(VlDrawContext* dc, UnitRule rule = UnitRule::HalfHeightPlusLeading);
int32_t FontHeight(VlDrawContext* dc);

// How a row prints the start address: "%3Xh" when the method's address was written in
// hexadecimal (else "%3d"), or "%3d" always, as each driver's row is drawn.
enum class StartAddressForm : uint8_t { HexWhenWrittenInHex, Decimal };

// Columns side by side from x, widths in character units, one text line high. The captions of
// the first columns are centred and the last one is left-aligned; in a row the last cell starts
// lastCellStart units right of the previous column's right edge and ends lastCellEnd units right
// of it.
struct ColumnLayout {
    static constexpr int kMaxColumns = 6;
    int widths[kMaxColumns] = {12, 15, 12, 12, 50, 0};
    int count = 5;
    int titleLastShift = 0;   // the last caption's cell starts this many units further right
    int lastCellStart = 4;
    int lastCellEnd = 54;     // usually lastCellStart + the last width
    int dwordRowShift = 0;    // a row of a DWORD method starts this many units right of x
    UnitRule unit = UnitRule::HalfHeightPlusLeading;
    StartAddressForm startAddress = StartAddressForm::HexWhenWrittenInHex;

    static ColumnLayout Standard() { return ColumnLayout{}; }
    // The standard cells counted in average character width plus external leading: the row the
    // old-framework plug-ins draw.
    static ColumnLayout OldFrameworkRow() {
        ColumnLayout l;
        l.unit = UnitRule::AveWidthPlusLeading;
        return l;
    }
    // Five columns of these widths, the last row cell from 4 to w4 + 4 units.
    static ColumnLayout Widths(int w0, int w1, int w2, int w3, int w4);
    // The same layout whose caption line starts the last caption 4 units into its column (the
    // standard caption line as the lighting and display drivers draw it).
    ColumnLayout LastCaptionIndented() const {
        ColumnLayout l = *this;
        l.titleLastShift = 4;
        return l;
    }
    // The same layout with the row's read size in its caption's column, not indented: the row of
    // the drivers that draw it "in the same cells" as the captions.
    ColumnLayout LastCellInColumn() const {
        ColumnLayout l = *this;
        l.lastCellStart = 0;
        l.lastCellEnd = l.widths[4];
        return l;
    }
    // The same layout with the start address always in decimal.
    ColumnLayout DecimalStart() const {
        ColumnLayout l = *this;
        l.startAddress = StartAddressForm::Decimal;
        return l;
    }
};

// The caption line: captions[0..count-1].
void DrawCaptionRow(VlDrawContext* dc, int32_t x, int32_t y, const char* const* captions,
                    const ColumnLayout& layout);
// One read method in five columns: station text ("%s"), type text ("%s"), start address ("%3Xh"
// when it was written in hexadecimal, else "%3d"; always "%3d" with StartAddressForm::Decimal),
// buffer address ("%3d"), read size ("%3d").
void DrawMethodRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                   const ColumnLayout& layout);
// The same five texts all centred in columns widths[0..4], then (when text is not null) a sixth
// cell of the driver's own, left-aligned from lastCellStart to lastCellEnd units right of the
// fifth column.
void DrawMethodRowAndText(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                          const ColumnLayout& layout, const char* text);

// The older one-line form: the caption text at (x, y), and rows of five texts drawn at the
// given positions in character units right of x (a negative position leaves the cell out):
// station number ("%3d"), type text, start address ("%3Xh" or "%3d", as startAddress says),
// buffer address, read size.
struct OneLineLayout {
    int positions[5] = {0, 10, 20, 30, 40};
    StartAddressForm startAddress = StartAddressForm::HexWhenWrittenInHex;
};
void DrawOneLineTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* caption);
void DrawOneLineRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method,
                    const OneLineLayout& layout = OneLineLayout{});

// The texts of a row's cells, as both layouts print them.
void FormatStartAddress(const SCAN_METHOD_STRUCT* method, char* out, int size,
                        StartAddressForm form = StartAddressForm::HexWhenWrittenInHex);

}  // namespace drv
