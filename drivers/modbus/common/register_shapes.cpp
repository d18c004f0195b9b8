#include "drivers/modbus/common/register_shapes.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace mb {

namespace {

using drv::ByteOrder;
constexpr ByteOrder kHighFirst = ByteOrder::BigEndian;
constexpr ByteOrder kLowFirst = ByteOrder::WordSwapped;

// Indexed by the value code.
constexpr RegisterShape kShapes[] = {
    {"X", Lay::BitsLowFirst, kHighFirst, 16, 1, 2, false},      // 0
    {"B", Lay::OneByte, kHighFirst, 0, 1, 1, false},            // 1
    {"", Lay::Register, kHighFirst, 0, 1, 2, false},            // 2
    {"D", Lay::Int32, kLowFirst, 0, 2, 4, true},                // 3
    {"d", Lay::Int32, kHighFirst, 0, 2, 4, true},               // 4
    {"M", Lay::DigitGroups, kLowFirst, 0, 2, 4, true},          // 5
    {"m", Lay::DigitGroups, kHighFirst, 0, 2, 4, true},         // 6
    {"F", Lay::Float32, ByteOrder::WordSwapped, 0, 2, 4, true}, // 7
    {"f", Lay::Float32, ByteOrder::BigEndian, 0, 2, 4, true},   // 8
    {"F2", Lay::Float32, ByteOrder::LittleEndian, 0, 2, 4, true},  // 9
    {"f2", Lay::Float32, ByteOrder::ByteSwapped, 0, 2, 4, true},   // 10
    {"lD", Lay::Int64, kLowFirst, 0, 4, 8, true},               // 11
    {"ld", Lay::Int64, kHighFirst, 0, 4, 8, true},              // 12
    {"lM", Lay::DigitGroups4, kLowFirst, 0, 4, 8, true},        // 13
    {"lm", Lay::DigitGroups4, kHighFirst, 0, 4, 8, true},       // 14
    {"s", Lay::Text16, kHighFirst, 0, 8, 16, false},            // 15
    {"W", Lay::SwappedRegister, kHighFirst, 0, 1, 2, false},    // 16
    {"Xb", Lay::BitsLowFirst, kHighFirst, 1, 1, 2, false},      // 17: reads pack 8 coils a byte
    {"H_TIME", Lay::LocalTime, kHighFirst, 0, 6, 12, false},    // 18
    {"U", Lay::Double64, kLowFirst, 0, 4, 8, true},             // 19
    {"u", Lay::Double64, kHighFirst, 0, 4, 8, true},            // 20
};
static_assert(sizeof kShapes / sizeof kShapes[0] == kDoubleHighFirst + 1, "one row per value code");

inline uint16_t Reg(const uint8_t* p) { return drv::GetBigEndianWord(p); }
inline void PutReg(uint8_t* p, uint64_t v) { drv::PutBigEndianWord(p, static_cast<uint16_t>(v)); }

// Two or four registers in the row's order: words[0] is the least significant.
void PutWords(uint8_t* out, const uint32_t* words, int n, ByteOrder order) {
    for (int w = 0; w < n; ++w) PutReg(out + 2 * w, words[order == kLowFirst ? w : n - 1 - w]);
}

int EncodeGroups(int64_t v, int n, ByteOrder order, uint8_t* out) {
    uint32_t groups[4];
    int64_t scale = 1;
    for (int g = 0; g < n; ++g, scale *= 10000) groups[g] = static_cast<uint32_t>((v / scale) % 10000);
    PutWords(out, groups, n, order);
    return 2 * n;
}

}  // namespace

const RegisterShape& ShapeOf(uint32_t code) { return kShapes[code <= kDoubleHighFirst ? code : kRegister]; }

ReadShape ReadShapeOf(uint32_t code, uint32_t n, bool oneRegisterPerValue, ByteReads bytes) {
    const RegisterShape& s = ShapeOf(code);
    if (code == kCoilsPacked) return {n, static_cast<int32_t>((n + 7) / 8)};
    if (s.coils) return {n * s.coils, static_cast<int32_t>(n * s.bytes)};
    if (s.lay == Lay::OneByte && bytes == ByteReads::TwoPerRegister) {
        uint32_t registers = (n + 1) / 2;
        return {registers, static_cast<int32_t>(registers * 2)};
    }
    uint32_t quantity = (s.wide && oneRegisterPerValue) ? n : n * s.registers;
    return {quantity, static_cast<int32_t>(n * s.bytes)};
}

WriteShape WriteShapeOf(uint32_t code) {
    const RegisterShape& s = ShapeOf(code);
    return {s.registers, s.bytes};
}

uint32_t ElementCode(uint32_t code) { return code == kLocalTime ? kRegister : code; }

bool HoldsInteger(uint32_t code) {
    switch (ShapeOf(code).lay) {
        case Lay::Float32:
        case Lay::Double64:
        case Lay::LocalTime: return false;
        default: return true;
    }
}

int EncodeValue(uint32_t code, const WriteNumber& number, DigitGroups groups, uint8_t* out) {
    const RegisterShape& s = ShapeOf(code);
    const int64_t v = number.integer;
    const int32_t v32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    switch (s.lay) {
        case Lay::OneByte: out[0] = static_cast<uint8_t>(v); return 1;
        case Lay::SwappedRegister: drv::PutLittleEndianWord(out, static_cast<uint16_t>(v)); return 2;
        case Lay::Int32: drv::PutDword(out, static_cast<uint32_t>(v32), s.order); return 4;
        case Lay::DigitGroups: {
            if (groups == DigitGroups::Int64) return EncodeGroups(v, 2, s.order, out);
            uint32_t words[2] = {static_cast<uint32_t>(v32 % 10000),
                                 groups == DigitGroups::Int32 ? static_cast<uint32_t>((v32 / 10000) % 10000)
                                                              : drv::WrapToU32(number.real / 10000.0)};
            PutWords(out, words, 2, s.order);
            return 4;
        }
        case Lay::Float32: drv::PutFloat(out, static_cast<float>(number.real), s.order); return 4;
        case Lay::Int64: drv::PutQword(out, static_cast<uint64_t>(v), s.order); return 8;
        case Lay::DigitGroups4: return EncodeGroups(v, 4, s.order, out);
        case Lay::Text16: {
            char text[400];
            int n = std::snprintf(text, sizeof text, "%016.0f", number.real);
            if (n != 16) return n > 16 ? -n : -16;
            std::memcpy(out, text, 16);
            return 16;
        }
        case Lay::LocalTime: {
            plat::LocalTime t = plat::GetLocalTime();
            const int fields[6] = {t.year % 2000, t.month, t.day, t.hour, t.minute, t.second};
            for (int f = 0; f < 6; ++f) PutReg(out + 2 * f, static_cast<uint32_t>(fields[f]));
            return 12;
        }
        case Lay::Double64: drv::PutDouble(out, number.real, s.order); return 8;
        case Lay::BitsLowFirst:  // a written coil word goes as a register
        case Lay::Register: break;
    }
    PutReg(out, static_cast<uint64_t>(v));
    return 2;
}

Decoded DecodeValue(uint32_t code, const uint8_t* p) {
    auto integer = [](int64_t v) { return Decoded{false, v, static_cast<double>(v)}; };
    auto real = [](double v) { return Decoded{true, 0, v}; };
    const RegisterShape& s = ShapeOf(code);
    switch (s.lay) {
        case Lay::BitsLowFirst:
        case Lay::SwappedRegister: return integer(drv::GetLittleEndianWord(p));
        case Lay::OneByte: return integer(p[0]);
        case Lay::Int32: return integer(static_cast<int32_t>(drv::GetDword(p, s.order)));
        case Lay::DigitGroups: {
            bool lowFirst = s.order == kLowFirst;
            return integer(int64_t{Reg(p + (lowFirst ? 2 : 0))} * 10000 + Reg(p + (lowFirst ? 0 : 2)));
        }
        case Lay::Float32: return real(drv::GetFloat(p, s.order));
        case Lay::Int64: return integer(static_cast<int64_t>(drv::GetQword(p, s.order)));
        case Lay::Text16:
            return integer(static_cast<int32_t>(drv::ParseLongField(reinterpret_cast<const char*>(p), 16)));
        case Lay::Double64: return real(drv::GetDouble(p, s.order));
        case Lay::DigitGroups4:
        case Lay::LocalTime:
        case Lay::Register: break;
    }
    return integer(Reg(p));
}

}  // namespace mb
