#pragma once
// Bounded handling of the 16-bit texts that cross the library's boundary. Names and texts from
// callers are measured only up to the field they must fit; texts in shared memory only up to
// the end of their field, since another program may have left them without a terminating zero.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tagshare {

// Length of a zero-terminated text when it is shorter than limit units, else -1 (too long to
// fit a field of limit units with its zero). Reads at most limit units.
inline int FittingLength(const char16_t* text, int limit) {
    for (int i = 0; i < limit; ++i)
        if (text[i] == 0) return i;
    return -1;
}

// Length of a text in a field of fieldUnits units; a field without a zero counts whole.
inline size_t FieldLength(const char16_t* field, size_t fieldUnits) {
    size_t n = 0;
    while (n < fieldUnits && field[n] != 0) ++n;
    return n;
}

// Copies length units and a zero into a field (the caller has checked that they fit).
inline void PutText(char16_t* field, const char16_t* text, size_t length) {
    if (length) std::memcpy(field, text, length * sizeof(char16_t));
    field[length] = 0;
}

// The one-byte hand-shake fields of the mapped records.
inline uint8_t LoadByte(const uint8_t& b) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(b)).load(std::memory_order_acquire);
}
inline void StoreByte(uint8_t& b, uint8_t v) {
    std::atomic_ref<uint8_t>(b).store(v, std::memory_order_release);
}

}  // namespace tagshare
