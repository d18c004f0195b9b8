#pragma once
// Byte sums and CRCs that protect device frames and network messages. Pure functions over caller
// buffers; a length of 0 or less gives the starting value of each sum or CRC.
//
// Driver families add their own checksum forms here, beside these, with known-answer tests.
#include <array>
#include <cstdint>

uint8_t ByteSum8(const void* data, int length);    // sum of the bytes modulo 256
int Checksum8(const void* data, int length);       // ByteSum8 as 0..255
uint16_t ByteSum16(const void* data, int length);  // sum of the bytes (0..255 each) modulo 65536
uint16_t Checksum16(const void* data, int length);

// CRC-16/MODBUS (polynomial 8005h reflected = A001h, start FFFFh) and CRC-16/ARC (start 0), no
// final XOR, computed bit by bit. On a Modbus RTU wire the low byte goes first.
uint16_t Crc16Modbus(const void* data, int length);
uint16_t Crc16Arc(const void* data, int length);
// The same CRCs by table, returned with their two bytes exchanged: the high byte of the result
// is the byte sent first. Crc16ModbusSwapped("123456789") = 374Bh.
uint16_t Crc16ModbusSwapped(const void* data, int length);
uint16_t Crc16ArcSwapped(const void* data, int length);

namespace crc {

// T[i]: eight right-shift steps of a reflected CRC-16 over the value i (XOR poly when the dropped
// bit is 1). Built at compile time, so every table is constant data shared by all threads.
constexpr std::array<uint16_t, 256> MakeReflectedTable16(uint16_t reflectedPoly) {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1u) ? (v >> 1) ^ reflectedPoly : (v >> 1);
        t[i] = static_cast<uint16_t>(v);
    }
    return t;
}

inline constexpr std::array<uint16_t, 256> kModbusTable = MakeReflectedTable16(0xA001);

}  // namespace crc
