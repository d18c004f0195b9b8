#include "drivers/plc-a/common/xgt_devices.h"

#include <strings.h>

#include <cstring>

namespace fenet {

namespace {

constexpr const char kLetters[] = "PMKFTCUZSLNDR";  // memory types 0 to 12 in table order

char CharToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Starts(const char* text, const char* with) { return strncasecmp(text, with, std::strlen(with)) == 0; }

}  // namespace

int32_t XgtMemoryTypeFromText(const char* text, bool forRead) {
    const char* t = text ? text : "";
    if (Starts(t, "ZR")) return kMemoryZR;
    const char upper = CharToUpper(t[0]);
    for (int32_t i = 0; upper != '\0' && kLetters[i] != '\0'; ++i) {
        if (kLetters[i] == upper) return i;
    }
    return forRead ? 1 : kMemoryRefused;
}

XgtDevice ParseXgtDeviceText(const char* text, XgtTextUse use) {
    const char* t = text ? text : "";
    XgtDevice d;
    d.memoryType = XgtMemoryTypeFromText(t, use == XgtTextUse::Read);
    int32_t devicePart = 1;
    if (d.memoryType == kMemoryZR) {
        d.letters[0] = 'Z';
        d.letters[1] = 'R';
        devicePart = 2;
    } else {
        d.letters[0] = CharToUpper(t[0]);
    }
    d.dataSize = use == XgtTextUse::BitWrite ? kXgtBit : kXgtWord;
    if (std::strlen(t) > static_cast<size_t>(devicePart)) {
        const char* suffix = t + devicePart;
        if (Starts(suffix, "F2")) {
            d.dataSize = kXgtFloatHighFirst;
        } else {
            switch (CharToUpper(suffix[0])) {
                case 'X': d.dataSize = kXgtBit; break;
                case 'D': d.dataSize = kXgtDword; break;
                case 'F': d.dataSize = kXgtFloat; break;
                case 'W': d.dataSize = kXgtWord; break;
                default: break;
            }
        }
    }
    return d;
}

int32_t XgtElementWidth(int32_t dataSize) {
    return (dataSize == kXgtDword || dataSize == kXgtFloat || dataSize == kXgtFloatHighFirst) ? 4 : 2;
}

int64_t XgtByteOffsetFor(int64_t start, int32_t dataSize) {
    if (dataSize == kXgtWord) return start * 2;
    if (dataSize == kXgtDword || dataSize == kXgtFloat || dataSize == kXgtFloatHighFirst) return start * 4;
    return (start * 10) / 8;
}

int64_t XgtByteCountFor(int64_t start, int64_t count, int32_t dataSize) {
    if (dataSize == kXgtWord) return count * 2;
    if (dataSize == kXgtDword || dataSize == kXgtFloat || dataSize == kXgtFloatHighFirst) return count * 4;
    int64_t n = (count * 10) / 8;
    const int64_t r = (8 - (start * 10) % 8) % 8;  // bit positions left in the first byte
    if (r + 8 * n < count * 10) ++n;
    if (r != 0) ++n;
    return n;
}

}  // namespace fenet
