#pragma once
// The lenient text-to-number readers behind the tokenizer and the ini wrappers. They read the
// way the C library's atoi/atol/atof do (leading white space, optional sign, digits up to the
// first other character, no digits give 0, nothing is reported), but never overflow and never
// depend on the process locale (the operator interface sets one with a decimal comma).
#include <cstdint>

namespace textnum {

// Decimal integer, saturating at the int64 range; callers keep the low bits they need.
int64_t ReadDecimal(const char* text);
int64_t ReadDecimal(const char16_t* text);
// Decimal floating point as strtod reads it in the C locale.
double ReadDouble(const char* text);
// Rounded to single precision; values beyond its range become infinities instead of undefined.
float NarrowToFloat(double value);

}  // namespace textnum
