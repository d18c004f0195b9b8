#pragma once
// A decimal number written as a fixed-width text field of a device frame: leading blanks, an
// optional sign, digits and a fraction, read up to the first character that does not fit; no
// digits give 0. Infinity, NaN and hexadecimal forms are not numbers of these devices and give 0.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace other {

// count characters of frame from position on (at most 49 are taken); the caller has checked that
// the frame holds them.
inline double DecimalField(const uint8_t* frame, int32_t position, int32_t count) {
    char text[50] = {};
    if (count > 0) std::memcpy(text, frame + position, static_cast<size_t>(count < 49 ? count : 49));
    const char* p = text;
    while (*p == ' ') ++p;
    const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
    if (!(*digits == '.' || (*digits >= '0' && *digits <= '9'))) return 0;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return 0;
    const double v = std::strtod(p, nullptr);
    return std::isfinite(v) ? v : 0;
}

}  // namespace other
