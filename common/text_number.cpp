/*
 * Reads numbers from text without failing: null gives zero, and decimal integers past the int64_t
 * range stay at its ends. Narrow and UTF-16 input share one template, and doubles are parsed with
 * a "C" locale so that the process locale does not change the decimal point.
 */
#include "common/text_number.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace textnum {
namespace {

template <typename Ch>
bool IsCSpace(Ch c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Ch>
int64_t ReadDecimalT(const Ch* p) {
    if (!p) return 0;
    while (IsCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t magnitude = 0;
    // 2^63, the magnitude of the lowest int64_t, which is one more than the highest value can
    // have.
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, so the sum cannot wrap. Once at kLimit, further digits keep
        // it there.
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
    }
    if (negative) return magnitude >= kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return magnitude >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
}

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

int64_t ReadDecimal(const char* text) { return ReadDecimalT(text); }
int64_t ReadDecimal(const char16_t* text) { return ReadDecimalT(text); }

double ReadDouble(const char* text) {
    if (!text) return 0.0;
    const locale_t c = CLocale();
    // If the locale could not be created, the process locale decides the decimal point.
    return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

float NarrowToFloat(double value) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > static_cast<double>(FLT_MAX)) {
        // Values just above FLT_MAX still round to it; beyond half an ulp they are infinite.
        return value >= 0x1.ffffffp+127 ? std::numeric_limits<float>::infinity() : FLT_MAX;
    }
    if (value < -static_cast<double>(FLT_MAX)) {
        return value <= -0x1.ffffffp+127 ? -std::numeric_limits<float>::infinity() : -FLT_MAX;
    }
    // Only values within float range get here; converting others would be undefined.
    return static_cast<float>(value);
}

}  // namespace textnum
