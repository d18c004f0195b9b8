#pragma once
// The tag tree another program on the panel keeps in the product's settings: the value of tag
// <name> is the text value "Value" of the key "Software\Halvoren\TagShare\<bucket>\<name>", the
// bucket being a one-byte sum over the name's UTF-16 units. The drivers that send or answer with
// those values read them here; nothing in the system writes them.
#include <cstdint>

namespace other {

// The sum, modulo 256, over the name's 16-bit units of each unit's high byte plus its low byte.
uint8_t TagShareBucket(const char16_t* name);

// The tag's value text into out (size units, terminator included; cut to fit). A missing key or
// value, a null or empty name, gives an empty text. Answers 1 in every case.
int32_t ReadTagShareValue(const char* tagName, char16_t* out, int32_t size);

// The value text's leading decimal integer (blanks and a sign allowed, 0 when there is none or
// the tag has no value), saturated to the 64-bit range; callers keep the low bits they need.
int64_t ReadTagShareInteger(const char* tagName);

}  // namespace other
