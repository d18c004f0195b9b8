#pragma once
// The letters of a command text that name a value code (register_shapes.h), in the dialects of
// the family. A text is scanned from the left; digits and unknown characters are skipped and the
// first letter the dialect knows decides; a text without one names the plain register.
//
// Every dialect knows X (16 coils), B (byte), D and d (32-bit, low or high word first), M and m
// (four-digit groups), F (float C D A B) and f (A B C D). The rest differ:
//   the master engine   F2, f2, s, W, Xb (reads), lD ld lM lm and H_TIME (writes), U and u when
//                       the variant has doubles
//   Vision              F2, f2, s, lD ld lM lm (writes)
//   the ASCII drivers   F2 (D C B A), FD and fD (a double, most significant byte first); f2 is f
//   the small RTU master nothing more: F2 reads as F
#include <cstdint>

namespace mb {

enum class FloatSuffix : uint8_t {
    None,     // F and f alone
    Two,      // F2: D C B A, f2: B A D C
    TwoAndD,  // F2: D C B A; FD and fD: a double
};

struct Letters {
    bool doubles = true;       // U, u
    bool localTime = true;     // H or h followed by "_TIME" (writes)
    bool swapped = true;       // W
    bool text = true;          // s
    bool packedCoils = true;   // X or x followed by b or B (reads)
    bool wide64 = true;        // l or L right before D, d, M or m (writes)
    FloatSuffix suffix = FloatSuffix::Two;
};

// The Vision and ASCII dialects; the engine's variants set their own.
constexpr Letters kVisionLetters{false, false, false, true, false, true, FloatSuffix::Two};
constexpr Letters kAsciiLetters{false, false, false, false, false, false, FloatSuffix::TwoAndD};
constexpr Letters kPlainLetters{false, false, false, false, false, false, FloatSuffix::None};

enum class TextUse : uint8_t { Read, Write };

// The value code a command text names in a dialect.
uint32_t ParseValueLetters(const char* text, const Letters& letters, TextUse use);

// The leading decimal number of a text (atoi), low 8 bits: the function code of a command text.
uint8_t LeadingFunction(const char* text);

}  // namespace mb
