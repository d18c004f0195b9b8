#pragma once
// Number conversions with the truncation rules the stores use, defined for every input.
//
// The panel converted a double to a 32-bit integer with the processor's instruction, whose result
// outside the integer's range the texts leave open; C++ leaves it undefined. Here a value is
// truncated toward zero to 64 bits (saturating at the ends, NaN giving 0) and the low bits are
// kept. That equals the signed conversion for every value in the int32 range and the unsigned
// conversion for every value in the uint32 range, so WORD cells get "the low 16 bits of the
// value with its fraction dropped" and DWORD cells "the value with its fraction dropped" for
// all values either rule defines, and something stable for the rest.
#include <cmath>
#include <cstdint>
#include <limits>

namespace drv {

inline int64_t TruncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);  // truncates toward zero
}

// The stores' conversions wrap: the fraction is dropped and the low bits kept, so 70000 becomes
// 4464 in 16 bits. The built-in protocols saturate instead (70000 becomes 65535); the names say
// which rule a conversion follows.

// Low 32 bits of the truncated value.
inline uint32_t WrapToU32(double v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(TruncToInt64(v)));
}

inline int32_t WrapToI32(double v) { return static_cast<int32_t>(WrapToU32(v)); }

// Low 16 bits of the truncated value.
inline uint16_t WrapToU16(double v) { return static_cast<uint16_t>(WrapToU32(v)); }

}  // namespace drv
