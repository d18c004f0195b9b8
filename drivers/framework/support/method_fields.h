#pragma once
// Fields of a read method that a driver writes back into the host's record while it reads, on
// the port's thread: a read size of 0 made 1 or lowered to what the device answers, a start
// address of 0 made 1 or reset to 0, a type text upper-cased or replaced by the keyword that is
// read. The user-interface thread draws the same method meanwhile (the memory view through the
// driver's row), and the host's write queue looks at it from other ports' threads, with no lock
// between them. So every such store, and every load of these fields on a thread other than the
// one that writes them, is atomic (relaxed): a row shows the field from before or after the
// store, never a torn one, and no access is undefined. The host reads them the same way
// (scanner/host/shared_cells.h). Header only, for the plug-ins and the built-in protocols alike.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "drivers/framework/abi/port_records.h"

namespace drv {

// A number field of a read method (readSize, startAddress ...), stored for good.
template <typename T>
inline void StoreMethodField(T& field, std::type_identity_t<T> value) {
    static_assert(std::is_arithmetic_v<T>, "a number field of the read method");
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// Its value where another thread may store it meanwhile.
template <typename T>
inline T LoadMethodField(const T& field) {
    static_assert(std::is_arithmetic_v<T>, "a number field of the read method");
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// A text field of a read method (typeText): the text, cut to the field, then zero bytes to the
// field's end.
template <size_t N>
inline void StoreMethodText(char (&field)[N], std::string_view text) {
    for (size_t i = 0; i < N; ++i) {
        std::atomic_ref<char>(field[i]).store(i < text.size() ? text[i] : '\0', std::memory_order_relaxed);
    }
}

// The text of such a field up to its first zero byte (the whole field when it has none), byte by
// byte, into out (N + 1 bytes, ended by a zero byte). Answers its length.
template <size_t N>
inline size_t LoadMethodText(const char (&field)[N], char* out) {
    size_t n = 0;
    for (; n < N; ++n) {
        const char c = std::atomic_ref<char>(const_cast<char&>(field[n])).load(std::memory_order_relaxed);
        if (c == '\0') break;
        out[n] = c;
    }
    out[n] = '\0';
    return n;
}

// The method's type text with 'a' to 'z' made 'A' to 'Z', put back into the method so that the
// list shows the keyword as it is sent. Answers the text.
inline std::string UpperCaseTypeText(SCAN_METHOD_STRUCT* method) {
    char text[sizeof method->typeText + 1];
    const size_t n = LoadMethodText(method->typeText, text);
    for (size_t i = 0; i < n; ++i) {
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
    StoreMethodText(method->typeText, std::string_view(text, n));
    return std::string(text, n);
}

}  // namespace drv
