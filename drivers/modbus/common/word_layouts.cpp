#include "drivers/modbus/common/word_layouts.h"

#include <cstring>

#include "drivers/framework/support/codec.h"
#include "drivers/framework/support/convert.h"

namespace mb {

namespace {
inline void PutReg(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline uint16_t Reg(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
}  // namespace

Layout ParseLayout(const char* text, bool withDoubleAndF2) {
    if (!text) return Layout::Word;
    for (size_t i = 0; text[i]; ++i) {
        char next = text[i + 1];
        switch (text[i]) {
            case 'X':
            case 'x': return Layout::Bit16;
            case 'B':
            case 'b': return Layout::Byte;
            case 'D': return Layout::Dword;
            case 'd': return Layout::DwordHighFirst;
            case 'M': return Layout::Mod10000;
            case 'm': return Layout::Mod10000HighFirst;
            case 'F':
                if (withDoubleAndF2 && next == 'D') return Layout::Double;
                if (withDoubleAndF2 && next == '2') return Layout::FloatLittleEndian;
                return Layout::Float;
            case 'f':
                if (withDoubleAndF2 && next == 'D') return Layout::Double;
                return Layout::FloatBigEndian;
            default: break;
        }
    }
    return Layout::Word;
}

int LayoutBytes(Layout layout) {
    switch (layout) {
        case Layout::Byte: return 1;
        case Layout::Bit16:
        case Layout::Word: return 2;
        case Layout::Double: return 8;
        default: return 4;
    }
}

bool IsLayout32(Layout layout) { return layout >= Layout::Dword && layout <= Layout::FloatBigEndian; }

LayoutValue DecodeLayout(Layout layout, const uint8_t* p) {
    auto integer = [](int64_t v) { return LayoutValue{false, v, static_cast<double>(v)}; };
    auto real = [](double v) { return LayoutValue{true, 0, v}; };
    switch (layout) {
        case Layout::Bit16: return integer(p[1] << 8 | p[0]);
        case Layout::Byte: return integer(p[0]);
        case Layout::Dword: return integer(static_cast<int32_t>(uint32_t{Reg(p + 2)} << 16 | Reg(p)));
        case Layout::DwordHighFirst: return integer(static_cast<int32_t>(uint32_t{Reg(p)} << 16 | Reg(p + 2)));
        case Layout::Mod10000: return integer(int64_t{Reg(p + 2)} * 10000 + Reg(p));
        case Layout::Mod10000HighFirst: return integer(int64_t{Reg(p)} * 10000 + Reg(p + 2));
        case Layout::Float: return real(drv::GetFloat(p, drv::ByteOrder::WordSwapped));
        case Layout::FloatLittleEndian: return real(drv::GetFloat(p, drv::ByteOrder::LittleEndian));
        case Layout::FloatBigEndian: return real(drv::GetFloat(p, drv::ByteOrder::BigEndian));
        case Layout::Double: return real(drv::GetDouble(p, drv::ByteOrder::BigEndian));
        default: return integer(Reg(p));
    }
}

int EncodeLayout32(Layout layout, double value, uint8_t* out) {
    uint32_t v = drv::WrapToU32(value);
    switch (layout) {
        case Layout::Dword:
            PutReg(out, v & 0xFFFF);
            PutReg(out + 2, v >> 16);
            return 4;
        case Layout::DwordHighFirst:
            PutReg(out, v >> 16);
            PutReg(out + 2, v & 0xFFFF);
            return 4;
        case Layout::Mod10000:
        case Layout::Mod10000HighFirst: {
            uint32_t low = static_cast<uint32_t>(drv::WrapToI32(value) % 10000);
            uint32_t high = drv::WrapToU32(value / 10000.0);
            PutReg(out, layout == Layout::Mod10000 ? low : high);
            PutReg(out + 2, layout == Layout::Mod10000 ? high : low);
            return 4;
        }
        case Layout::Float: drv::PutFloat(out, static_cast<float>(value), drv::ByteOrder::WordSwapped); return 4;
        case Layout::FloatLittleEndian:
            drv::PutFloat(out, static_cast<float>(value), drv::ByteOrder::LittleEndian);
            return 4;
        case Layout::FloatBigEndian: drv::PutFloat(out, static_cast<float>(value), drv::ByteOrder::BigEndian); return 4;
        case Layout::Double: drv::PutDouble(out, value, drv::ByteOrder::BigEndian); return 8;
        default: PutReg(out, v & 0xFFFF); return 2;
    }
}

}  // namespace mb
