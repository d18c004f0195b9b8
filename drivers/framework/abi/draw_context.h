/*
 * The drawing context a plug-in draws its read-method columns into.
 *
 * Plug-ins link no GUI toolkit. The host hands ProtocolDrawMethodTitle and ProtocolDrawMethod an
 * opaque VlDrawContext whose first member is a table of C functions; the host implements them
 * over its own surface (cairo and pango in the operator interface, a recorder in tests). Texts are
 * UTF-8 and a length of -1 means "up to the terminating zero".
 *
 * Plain C so that the extern "C" plug-ins and the C++ host read the same definitions.
 */
#ifndef VL_DRIVERS_FRAMEWORK_ABI_DRAW_CONTEXT_H
#define VL_DRIVERS_FRAMEWORK_ABI_DRAW_CONTEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VL_TEXT_METRICS {
    int32_t height;            /* ascent + descent */
    int32_t ascent;
    int32_t descent;
    int32_t internalLeading;
    int32_t externalLeading;
    int32_t aveCharWidth;
    int32_t maxCharWidth;
} VL_TEXT_METRICS;

typedef struct VL_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} VL_RECT;

/* 00BBGGRRh, as the panel's colour references. */
typedef uint32_t VL_COLORREF;

/* Format flags of DrawTextInRect (the values the drivers pass). */
#define VL_DT_LEFT 0x0u
#define VL_DT_CENTER 0x1u

typedef struct VlDrawContext VlDrawContext;

typedef struct VlDrawOps {
    /* Fills *out with the metrics of the selected font; 1 on success, 0 when none is known. */
    int (*GetTextMetrics)(VlDrawContext* dc, VL_TEXT_METRICS* out);
    /* Draws the text with its top-left corner at (x, y) in the current colours; 1 / 0. */
    int (*TextOut)(VlDrawContext* dc, int32_t x, int32_t y, const char* text, int32_t length);
    /* Draws the text into the rectangle with the format flags; answers the height drawn. */
    int (*DrawText)(VlDrawContext* dc, const char* text, int32_t length, const VL_RECT* rect,
                    uint32_t format);
    /* Sets a colour and answers the previous one. */
    VL_COLORREF (*SetTextColor)(VlDrawContext* dc, VL_COLORREF color);
    VL_COLORREF (*SetBkColor)(VlDrawContext* dc, VL_COLORREF color);
} VlDrawOps;

/* The host's context begins with this; the rest of it is the host's own. */
struct VlDrawContext {
    const VlDrawOps* ops;
};

/* The host's main window as a plug-in sees it: passed through, never looked into. */
typedef struct VlHostWindow VlHostWindow;

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* VL_DRIVERS_FRAMEWORK_ABI_DRAW_CONTEXT_H */
