#pragma once
// Colours and rectangles as the views and the drivers write them: colour references 00BBGGRRh,
// rectangles whose right and bottom edges lie outside (the panel's RECT).
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"

namespace draw {

using COLORREF = VL_COLORREF;

constexpr COLORREF Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t RedOf(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// What a pixel read outside the surface answers.
inline constexpr COLORREF kInvalidColor = 0xFFFFFFFFu;

inline constexpr COLORREF kBlack = Rgb(0, 0, 0);
inline constexpr COLORREF kWhite = Rgb(255, 255, 255);
inline constexpr COLORREF kRed = Rgb(255, 0, 0);
inline constexpr COLORREF kSilver = Rgb(192, 192, 192);
inline constexpr COLORREF kGray = Rgb(128, 128, 128);

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;   // first column outside
    int32_t bottom = 0;  // first row outside
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

struct Size {
    int32_t cx = 0;
    int32_t cy = 0;
};

// Background modes of text output.
enum BkMode : int { kTransparent = 1, kOpaque = 2 };

// Format flags of DrawText (the panel's values; LEFT and CENTER are the ones plug-ins pass).
inline constexpr uint32_t kDtLeft = VL_DT_LEFT;
inline constexpr uint32_t kDtCenter = VL_DT_CENTER;
inline constexpr uint32_t kDtRight = 0x2u;
inline constexpr uint32_t kDtVCenter = 0x4u;
inline constexpr uint32_t kDtBottom = 0x8u;
inline constexpr uint32_t kDtWordBreak = 0x10u;
inline constexpr uint32_t kDtSingleLine = 0x20u;
inline constexpr uint32_t kDtNoClip = 0x100u;

// The metrics of the selected font, in pixels.
struct TextMetrics {
    int32_t height = 0;           // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;  // height - the font's em size
    int32_t externalLeading = 0;  // extra space the font asks for between lines
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
};

}  // namespace draw
