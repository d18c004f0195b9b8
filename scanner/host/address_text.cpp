#include "scanner/host/address_text.h"

#include <cstdio>

bool HexDigitsAsDecimal(uint32_t value, int minDigits, uint32_t& out) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", minDigits, value);
    uint64_t number = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        number = number * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (number > UINT32_MAX) return false;
    out = static_cast<uint32_t>(number);
    return true;
}
