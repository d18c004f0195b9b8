#include "drivers/framework/support/check_codes.h"

namespace drv {
namespace {

const uint8_t* Bytes(const void* data) { return static_cast<const uint8_t*>(data); }

constexpr auto kTable1021 = MakeMsbFirstTable16(0x1021);
constexpr auto kTable8408 = MakeReflectedTable<uint16_t>(0x8408);
constexpr auto kTable8C = MakeReflectedTable<uint8_t>(0x8C);

}  // namespace

uint8_t XorBytes(const void* data, int length) { return XorRange(data, 0, length); }

uint8_t XorRange(const void* data, int first, int end) {
    uint8_t x = 0;
    if (!data) return 0;
    for (int i = first < 0 ? 0 : first; i < end; ++i) x ^= Bytes(data)[i];
    return x;
}

uint8_t Checksum8Range(const void* data, int first, int end) {
    unsigned sum = 0;
    if (!data) return 0;
    for (int i = first < 0 ? 0 : first; i < end; ++i) sum += Bytes(data)[i];
    return static_cast<uint8_t>(sum);
}

uint8_t Checksum8SkipFirst(const void* data, int length) { return Checksum8Range(data, 1, length); }

uint8_t Lrc8(const void* data, int first, int end) {
    return static_cast<uint8_t>(0x100 - Checksum8Range(data, first, end));
}

uint16_t Crc16MsbFirst(const std::array<uint16_t, 256>& table, uint16_t init, const void* data,
                       int length) {
    uint16_t crc = init;
    if (!data) return crc;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ Bytes(data)[i]) & 0xFF]);
    }
    return crc;
}

uint16_t Crc16Reflected(const std::array<uint16_t, 256>& table, uint16_t init, const void* data,
                        int length) {
    uint16_t crc = init;
    if (!data) return crc;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ Bytes(data)[i]) & 0xFF]);
    }
    return crc;
}

uint16_t Crc16NormalTableMsbFirst(uint16_t start, uint16_t polynomial, const void* data, int length) {
    return Crc16MsbFirst(MakeMsbFirstTable16(polynomial), start, data, length);
}

uint16_t Crc16NormalTableLsbFirst(uint16_t start, uint16_t polynomial, const void* data, int length) {
    return Crc16Reflected(MakeMsbFirstTable16(polynomial), start, data, length);
}

uint16_t Crc16ReflectedTableMsbFirst(uint16_t start, uint16_t polynomial, const void* data, int length) {
    return Crc16MsbFirst(MakeReflectedTable<uint16_t>(polynomial), start, data, length);
}

uint16_t Crc16ReflectedTableLsbFirst(uint16_t start, uint16_t polynomial, const void* data, int length) {
    return Crc16Reflected(MakeReflectedTable<uint16_t>(polynomial), start, data, length);
}

uint16_t Crc16Xmodem(const void* data, int length) { return Crc16MsbFirst(kTable1021, 0, data, length); }

uint16_t Crc16CcittFalse(const void* data, int length) {
    return Crc16MsbFirst(kTable1021, 0xFFFF, data, length);
}

uint16_t Crc16X25(const void* data, int length) {
    return static_cast<uint16_t>(Crc16Reflected(kTable8408, 0xFFFF, data, length) ^ 0xFFFF);
}

uint8_t Crc8Maxim(const void* data, int length) {
    uint8_t crc = 0;
    if (!data) return crc;
    for (int i = 0; i < length; ++i) crc = kTable8C[crc ^ Bytes(data)[i]];
    return crc;
}

}  // namespace drv

uint8_t BccXorSkipFirst(const void* data, int length) { return drv::XorRange(data, 1, length); }
