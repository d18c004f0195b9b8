#include "drivers/framework/support/port_texts.h"

#include <cerrno>
#include <cstdlib>

namespace drv {

namespace {

// The field as an integer: blanks around it allowed, decimal, or hexadecimal with a 0x prefix.
bool ParseField(const char* begin, const char* end, int32_t& out) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
    if (begin == end) return false;
    char buffer[32];
    const size_t n = static_cast<size_t>(end - begin);
    if (n >= sizeof buffer) return false;
    std::memcpy(buffer, begin, n);
    buffer[n] = '\0';
    errno = 0;
    char* stop = nullptr;
    const long long v = std::strtoll(buffer, &stop, 0);
    if (errno != 0 || stop != buffer + n || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int ReadOptionFields(const char* text, const OptionField* table, int count, int32_t* values, char separator) {
    int valid = 0;
    const char* p = text ? text : "";
    for (int i = 0; i < count; ++i) {
        values[i] = table[i].defaultValue;
        if (!p) continue;
        const char* end = std::strchr(p, separator);
        const char* fieldEnd = end ? end : p + std::strlen(p);
        int32_t v = 0;
        if (ParseField(p, fieldEnd, v) && v >= table[i].minimum && v <= table[i].maximum) {
            values[i] = v;
            ++valid;
        }
        p = end ? end + 1 : nullptr;
    }
    return valid;
}

}  // namespace drv
