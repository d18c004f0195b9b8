#pragma once
// Check codes of device frames that common/checksum.h does not carry: XOR and LRC bytes and the
// CRC-16 and CRC-8 forms several driver families use. The CRC tables are built at compile time,
// so they are constant data shared by every port thread of the plug-in (no lazy initialisation
// racing between ports). CRC-16/MODBUS and CRC-16/ARC, and the plain byte sums, are in
// common/checksum.h.
#include <array>
#include <cstdint>

// XOR of bytes 1 to length - 1 (the start byte left out).
uint8_t BccXorSkipFirst(const void* data, int length);

namespace drv {

uint8_t XorBytes(const void* data, int length);                       // XOR of all bytes
uint8_t XorRange(const void* data, int first, int end);                // bytes [first, end)
uint8_t Checksum8Range(const void* data, int first, int end);          // sum of [first, end) mod 256
uint8_t Checksum8SkipFirst(const void* data, int length);              // sum of bytes 1..length-1
uint8_t Lrc8(const void* data, int first, int end);                    // two's complement of the sum

// T[i] for a CRC-16 shifted most significant bit first (polynomial as written, e.g. 1021h).
constexpr std::array<uint16_t, 256> MakeMsbFirstTable16(uint16_t poly) {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i << 8;
        for (int bit = 0; bit < 8; ++bit) v = (v & 0x8000u) ? ((v << 1) ^ poly) : (v << 1);
        t[i] = static_cast<uint16_t>(v);
    }
    return t;
}

// T[i] for a reflected CRC (polynomial reflected, e.g. 8408h for X.25, 8Ch for CRC-8/MAXIM).
template <typename T>
constexpr std::array<T, 256> MakeReflectedTable(T reflectedPoly) {
    std::array<T, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1u) ? ((v >> 1) ^ reflectedPoly) : (v >> 1);
        t[i] = static_cast<T>(v);
    }
    return t;
}

uint16_t Crc16MsbFirst(const std::array<uint16_t, 256>& table, uint16_t init, const void* data, int length);
uint16_t Crc16Reflected(const std::array<uint16_t, 256>& table, uint16_t init, const void* data, int length);

// The four table forms of a CRC-16 whose polynomial is given at run time; the table is built
// for the call from the polynomial, normal (shifted most significant bit first, polynomial as
// written, e.g. 1021h) or reflected (shifted least significant bit first, polynomial reflected,
// e.g. 8408h), and each data byte b goes in MSB first, crc = (crc << 8) ^ T[(crc >> 8) ^ b],
// or LSB first, crc = (crc >> 8) ^ T[(crc ^ b) & FFh]. Normal/MSB first with 1021h is
// CRC-16/CCITT-FALSE (start FFFFh) or XMODEM (start 0); reflected/LSB first with A001h and
// start 0 is CRC-16/ARC. The two mixed forms are what some devices compute, and the value is
// that device's whatever the standards call it.
uint16_t Crc16NormalTableMsbFirst(uint16_t start, uint16_t polynomial, const void* data, int length);
uint16_t Crc16NormalTableLsbFirst(uint16_t start, uint16_t polynomial, const void* data, int length);
uint16_t Crc16ReflectedTableMsbFirst(uint16_t start, uint16_t polynomial, const void* data, int length);
uint16_t Crc16ReflectedTableLsbFirst(uint16_t start, uint16_t polynomial, const void* data, int length);

// CRC-16/XMODEM: polynomial 1021h, start 0, MSB first, no final XOR ("123456789" -> 31C3h).
uint16_t Crc16Xmodem(const void* data, int length);
// CRC-16/IBM-3740 (CCITT-FALSE): 1021h, start FFFFh, MSB first ("123456789" -> 29B1h).
uint16_t Crc16CcittFalse(const void* data, int length);
// CRC-16/X.25: reflected 8408h, start FFFFh, final XOR FFFFh ("123456789" -> 906Eh); the low
// byte goes first on the wire.
uint16_t Crc16X25(const void* data, int length);
// CRC-8/MAXIM-DOW: reflected 8Ch, start 0 ("123456789" -> A1h).
uint8_t Crc8Maxim(const void* data, int length);

}  // namespace drv
