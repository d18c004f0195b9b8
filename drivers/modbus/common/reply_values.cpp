#include "drivers/modbus/common/value_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/core/multi_store.h"
#include "drivers/framework/core/stores.h"
#include "drivers/framework/support/codec.h"
#include "drivers/framework/support/convert.h"
#include "platform/clock.h"

namespace mb {

namespace {
inline char At(const char* t, size_t i) { return t[i]; }
inline uint16_t Reg(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void PutReg(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
}  // namespace

uint32_t ParseReadValueType(const char* text, const Letters& letters) {
    if (!text) return kRegister;
    for (size_t i = 0; At(text, i); ++i) {
        char c = At(text, i), next = At(text, i + 1);
        switch (c) {
            case 'X':
            case 'x': return (next == 'b' || next == 'B') ? kCoilsPacked : kCoils16;
            case 'B':
            case 'b': return kOneByte;
            case 'D': return kLongLowFirst;
            case 'd': return kLongHighFirst;
            case 'M': return kMod10000Low;
            case 'm': return kMod10000High;
            case 'F': return next == '2' ? kFloatDcba : kFloatCdab;
            case 'f': return next == '2' ? kFloatBadc : kFloatAbcd;
            case 's': return kText16;
            case 'W': return kSwappedRegister;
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

uint32_t ParseWriteType(const char* text, const Letters& letters) {
    if (!text) return kRegister;
    for (size_t i = 0; At(text, i); ++i) {
        char c = At(text, i), next = At(text, i + 1);
        bool wide = i > 0 && (At(text, i - 1) == 'l' || At(text, i - 1) == 'L');
        switch (c) {
            case 'X':
            case 'x': return kCoils16;
            case 'B':
            case 'b': return kOneByte;
            case 'D': return wide ? kInt64LowFirst : kLongLowFirst;
            case 'd': return wide ? kInt64HighFirst : kLongHighFirst;
            case 'M': return wide ? kMod10000x4Low : kMod10000Low;
            case 'm': return wide ? kMod10000x4High : kMod10000High;
            case 'F': return next == '2' ? kFloatDcba : kFloatCdab;
            case 'f': return next == '2' ? kFloatBadc : kFloatAbcd;
            case 's': return kText16;
            case 'W': return kSwappedRegister;
            case 'H':
            case 'h':
                if (letters.localTime && std::strncmp(text + i + 1, "_TIME", 5) == 0) return kLocalTime;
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

ReadShape ReadShapeFor(uint32_t code, uint32_t size, bool oneRegisterPerValue) {
    switch (code) {
        case kCoils16: return {size * 16, static_cast<int32_t>(size * 2)};
        case kOneByte: return {size, static_cast<int32_t>(size)};
        case kLongLowFirst:
        case kLongHighFirst:
        case kMod10000Low:
        case kMod10000High:
        case kFloatCdab:
        case kFloatAbcd:
        case kFloatDcba:
        case kFloatBadc: return {oneRegisterPerValue ? size : size * 2, static_cast<int32_t>(size * 4)};
        case kText16: return {size * 8, static_cast<int32_t>(size * 16)};
        case kCoilsPacked: return {size, static_cast<int32_t>((size + 7) / 8)};
        case kDoubleLowFirst:
        case kDoubleHighFirst: return {oneRegisterPerValue ? size : size * 4, static_cast<int32_t>(size * 8)};
        default: return {size, static_cast<int32_t>(size * 2)};
    }
}

int ReplyBytesPerValue(uint32_t code) {
    switch (code) {
        case kOneByte: return 1;
        case kLongLowFirst:
        case kLongHighFirst:
        case kMod10000Low:
        case kMod10000High:
        case kFloatCdab:
        case kFloatAbcd:
        case kFloatDcba:
        case kFloatBadc: return 4;
        case kText16: return 16;
        case kDoubleLowFirst:
        case kDoubleHighFirst: return 8;
        default: return 2;
    }
}

Decoded DecodeValue(uint32_t code, const uint8_t* p) {
    auto integer = [](int64_t v) { return Decoded{false, v, static_cast<double>(v)}; };
    auto real = [](double v) { return Decoded{true, 0, v}; };
    switch (code) {
        case kCoils16:
        case kCoilsPacked:
        case kSwappedRegister: return integer(p[1] << 8 | p[0]);
        case kOneByte: return integer(p[0]);
        case kLongLowFirst: return integer(static_cast<int32_t>(uint32_t{Reg(p + 2)} << 16 | Reg(p)));
        case kLongHighFirst: return integer(static_cast<int32_t>(uint32_t{Reg(p)} << 16 | Reg(p + 2)));
        case kMod10000Low: return integer(int64_t{Reg(p + 2)} * 10000 + Reg(p));
        case kMod10000High: return integer(int64_t{Reg(p)} * 10000 + Reg(p + 2));
        case kFloatCdab: return real(drv::GetFloat(p, drv::ByteOrder::WordSwapped));
        case kFloatAbcd: return real(drv::GetFloat(p, drv::ByteOrder::BigEndian));
        case kFloatDcba: return real(drv::GetFloat(p, drv::ByteOrder::LittleEndian));
        case kFloatBadc: return real(drv::GetFloat(p, drv::ByteOrder::ByteSwapped));
        case kText16: return integer(static_cast<int32_t>(drv::ParseLongField(reinterpret_cast<const char*>(p), 16)));
        case kDoubleLowFirst: return real(RegistersToDouble(p, true));
        case kDoubleHighFirst: return real(RegistersToDouble(p, false));
        default: return integer(Reg(p));
    }
}

void StoreReadValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint32_t code,
                     const uint8_t* data, int size, int32_t first) {
    auto store = [&](int32_t address, const Decoded& d) {
        if (d.isFloat) {
            PokeValueFromDouble(port, method, address, d.real);
        } else {
            PokeValueFromInt64(port, method, address, d.integer);
        }
    };
    if (code == kCoilsPacked) {
        int pairs = (size + 7) / 16;
        for (int i = 0; i < pairs; ++i) store(first + i, DecodeValue(code, data + 2 * i));
        int rest = size % 16;
        if (rest >= 1 && rest <= 8) store(first + pairs, Decoded{false, data[2 * pairs], 0});
        return;
    }
    int width = ReplyBytesPerValue(code);
    for (int i = 0; i < size; ++i) store(first + i, DecodeValue(code, data + i * width));
}

WriteShape WriteShapeFor(uint32_t code) {
    switch (code) {
        case kCoils16:
        case kRegister:
        case kSwappedRegister: return {1, 2};
        case kOneByte: return {1, 1};
        case kInt64LowFirst:
        case kInt64HighFirst:
        case kMod10000x4Low:
        case kMod10000x4High:
        case kDoubleLowFirst:
        case kDoubleHighFirst: return {4, 8};
        case kText16: return {8, 16};
        case kLocalTime: return {6, 12};
        case kLongLowFirst:
        case kLongHighFirst:
        case kMod10000Low:
        case kMod10000High:
        case kFloatCdab:
        case kFloatAbcd:
        case kFloatDcba:
        case kFloatBadc: return {2, 4};
        default: return {1, 2};
    }
}

int EncodeWriteValue(uint32_t code, double value, uint8_t* out) {
    int32_t v32 = drv::WrapToI32(value);
    int64_t v64 = drv::TruncToInt64(value);
    switch (code) {
        case kOneByte: out[0] = static_cast<uint8_t>(v32); return 1;
        case kLongLowFirst:
            PutReg(out, static_cast<uint32_t>(v32) & 0xFFFF);
            PutReg(out + 2, static_cast<uint32_t>(v32) >> 16);
            return 4;
        case kLongHighFirst:
            PutReg(out, static_cast<uint32_t>(v32) >> 16);
            PutReg(out + 2, static_cast<uint32_t>(v32) & 0xFFFF);
            return 4;
        case kMod10000Low:
        case kMod10000High: {
            uint32_t low = static_cast<uint32_t>(v32 % 10000), high = static_cast<uint32_t>((v32 / 10000) % 10000);
            PutReg(out, code == kMod10000Low ? low : high);
            PutReg(out + 2, code == kMod10000Low ? high : low);
            return 4;
        }
        case kFloatCdab: drv::PutFloat(out, static_cast<float>(value), drv::ByteOrder::WordSwapped); return 4;
        case kFloatAbcd: drv::PutFloat(out, static_cast<float>(value), drv::ByteOrder::BigEndian); return 4;
        case kFloatDcba: drv::PutFloat(out, static_cast<float>(value), drv::ByteOrder::LittleEndian); return 4;
        case kFloatBadc: drv::PutFloat(out, static_cast<float>(value), drv::ByteOrder::ByteSwapped); return 4;
        case kInt64LowFirst:
        case kInt64HighFirst: {
            uint32_t words[4] = {static_cast<uint32_t>(v64 % 65536), static_cast<uint32_t>(v64 / 65536),
                                 static_cast<uint32_t>(v64 / 4294967296LL),
                                 static_cast<uint32_t>(v64 / 281474976710656LL)};
            for (int w = 0; w < 4; ++w) PutReg(out + 2 * w, words[code == kInt64LowFirst ? w : 3 - w] & 0xFFFF);
            return 8;
        }
        case kMod10000x4Low:
        case kMod10000x4High: {
            int64_t scale = 1;
            uint32_t groups[4];
            for (int g = 0; g < 4; ++g, scale *= 10000) groups[g] = static_cast<uint32_t>((v64 / scale) % 10000);
            for (int g = 0; g < 4; ++g) PutReg(out + 2 * g, groups[code == kMod10000x4Low ? g : 3 - g] & 0xFFFF);
            return 8;
        }
        case kText16: {
            char text[64];
            int n = std::snprintf(text, sizeof text, "%016.0f", value);
            if (n != 16) return -1;
            std::memcpy(out, text, 16);
            return 16;
        }
        case kSwappedRegister:
            out[0] = static_cast<uint8_t>(v32);
            out[1] = static_cast<uint8_t>(v32 >> 8);
            return 2;
        case kLocalTime: {
            plat::LocalTime t = plat::GetLocalTime();
            int fields[6] = {t.year % 2000, t.month, t.day, t.hour, t.minute, t.second};
            for (int f = 0; f < 6; ++f) PutReg(out + 2 * f, static_cast<uint32_t>(fields[f]));
            return 12;
        }
        case kDoubleLowFirst: drv::PutDouble(out, value, drv::ByteOrder::WordSwapped); return 8;
        case kDoubleHighFirst: drv::PutDouble(out, value, drv::ByteOrder::BigEndian); return 8;
        default: PutReg(out, static_cast<uint32_t>(v32) & 0xFFFF); return 2;
    }
}

uint8_t BcdToDecimal(uint8_t byte) {
    int high = byte >> 4, low = byte & 0x0F;
    return static_cast<uint8_t>((high > 9 ? 0 : high) * 10 + (low > 9 ? 0 : low));
}

double RegistersToDouble(const uint8_t* p, bool lowestFirst) {
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        int w = lowestFirst ? 3 - i : i;
        bits = bits << 16 | Reg(p + 2 * w);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void StoreTransRecord(LOCAL_PORT_STRUCT* port, const uint8_t* r, int32_t first, RecordIntegers integers) {
    auto storeInt = [&](int k, int32_t v) {
        if (integers == RecordIntegers::Signed) {
            PokeWordDwordFloatFromInt(port, first + k, v);
        } else {
            PokeWordDwordFloatFromDword(port, first + k, static_cast<uint32_t>(v));
        }
    };
    int at = 0;
    int k = 0;
    for (; k < 2; ++k, at += 2) storeInt(k, Reg(r + at));
    storeInt(k++, BcdToDecimal(r[at]) * 100 + BcdToDecimal(r[at + 1]));
    at += 2;
    for (; k < 7; ++k, ++at) storeInt(k, BcdToDecimal(r[at]));
    for (; k < 14; ++k, at += 2) storeInt(k, Reg(r + at));
    storeInt(k++, static_cast<int32_t>(uint32_t{Reg(r + at)} << 16 | Reg(r + at + 2)));
    at += 4;
    for (; k < 17; ++k, at += 2) storeInt(k, Reg(r + at));
    for (; k < 64; ++k, at += 4) {
        PokeWordDwordFloatFromFloat(port, first + k, drv::GetFloat(r + at, drv::ByteOrder::BigEndian));
    }
    storeInt(k, Reg(r + at));
}

}  // namespace mb
