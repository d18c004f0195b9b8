#pragma once
// The device texts of the LS XGT drivers: a device letter (or the two letters "ZR") and an
// optional size suffix, the memory type and element size they name, and the byte addressing of
// the PLC's direct variables (%MB20 names byte 20 of M).
//
// Element sizes and their bytes on the wire:
//   "F2" float, most significant byte first (4 bytes)     "F" float, least significant first (4)
//   "D"  unsigned double word, least significant first (4) "W" word, least significant first (2)
//   "X"  ten bit positions per element (read as ten-point cells)
// Only the suffix's first character counts ("F2" two): MDX reads double words of M, DX reads
// bits of D. The device letter, "ZR" and the suffix are read in either case: "md" reads double
// words of M.
#include <cstdint>

namespace fenet {

// XgtMemoryType: P 0, M 1, K 2, F 3, T 4, C 5, U 6, Z 7, S 8, L 9, N 10, D 11, R 12, ZR 13.
constexpr int32_t kMemoryZR = 13;
constexpr int32_t kMemoryRefused = 128;  // a write's text without a known letter

// XgtDataSize.
constexpr int32_t kXgtBit = 1;
constexpr int32_t kXgtWord = 2;
constexpr int32_t kXgtDword = 3;
constexpr int32_t kXgtFloat = 4;
constexpr int32_t kXgtFloatHighFirst = 5;

// What a device text is read for: a read (an unknown letter reads M's memory type; the text's own
// letter still goes on the wire), a word write or a bit write (an unknown letter is refused; a
// bit write without a suffix writes a bit, a word write a word).
enum class XgtTextUse { Read, WordWrite, BitWrite };

int32_t XgtMemoryTypeFromText(const char* text, bool forRead);

struct XgtDevice {
    int32_t memoryType = 1;
    int32_t dataSize = kXgtWord;
    char letters[3] = {};  // the device on the wire: "ZR", or the text's first character upper-cased
};
XgtDevice ParseXgtDeviceText(const char* text, XgtTextUse use);

// Bytes of one element of a write: 4 for double words and floats, else 2.
int32_t XgtElementWidth(int32_t dataSize);

// The byte offset of element start in the device's byte memory, and the bytes that count
// elements from start cover. Bits take ten bit positions per element, so the count is the number
// of bytes touched by bit positions start * 10 to (start + count) * 10 - 1. Computed in 64 bits:
// the panel's 32-bit arithmetic overflowed on large starts.
int64_t XgtByteOffsetFor(int64_t start, int32_t dataSize);
int64_t XgtByteCountFor(int64_t start, int64_t count, int32_t dataSize);

}  // namespace fenet
