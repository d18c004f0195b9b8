#include "drivers/modbus/common/value_letters.h"

#include <cstdlib>
#include <cstring>

#include "drivers/modbus/common/register_shapes.h"

namespace mb {

namespace {

uint32_t FloatCode(bool capital, char next, FloatSuffix suffix) {
    if (suffix == FloatSuffix::TwoAndD && next == 'D') return kDoubleHighFirst;
    if (suffix != FloatSuffix::None && next == '2') {
        if (capital) return kFloatDcba;
        if (suffix == FloatSuffix::Two) return kFloatBadc;
    }
    return capital ? kFloatCdab : kFloatAbcd;
}

}  // namespace

uint32_t ParseValueLetters(const char* text, const Letters& letters, TextUse use) {
    if (!text) return kRegister;
    const bool write = use == TextUse::Write;
    for (size_t i = 0; text[i]; ++i) {
        const char c = text[i], next = text[i + 1];
        const bool wide = write && letters.wide64 && i > 0 && (text[i - 1] == 'l' || text[i - 1] == 'L');
        switch (c) {
            case 'X':
            case 'x': return (!write && letters.packedCoils && (next == 'b' || next == 'B')) ? kCoilsPacked : kCoils16;
            case 'B':
            case 'b': return kOneByte;
            case 'D': return wide ? kInt64LowFirst : kLongLowFirst;
            case 'd': return wide ? kInt64HighFirst : kLongHighFirst;
            case 'M': return wide ? kMod10000x4Low : kMod10000Low;
            case 'm': return wide ? kMod10000x4High : kMod10000High;
            case 'F': return FloatCode(true, next, letters.suffix);
            case 'f': return FloatCode(false, next, letters.suffix);
            case 's':
                if (letters.text) return kText16;
                break;
            case 'W':
                if (letters.swapped) return kSwappedRegister;
                break;
            case 'H':
            case 'h':
                if (write && letters.localTime && std::strncmp(text + i + 1, "_TIME", 5) == 0) return kLocalTime;
                break;
            case 'U':
                if (letters.doubles) return kDoubleLowFirst;
                break;
            case 'u':
                if (letters.doubles) return kDoubleHighFirst;
                break;
            default: break;
        }
    }
    return kRegister;
}

uint8_t LeadingFunction(const char* text) { return static_cast<uint8_t>(text ? std::atoi(text) : 0); }

}  // namespace mb
