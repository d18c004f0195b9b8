/*
 * Computes byte sums and reflected CRC-16 values over a caller's buffer, keeping no state between
 * calls. The CRCs come in two forms, one bit by bit and one by table, and the public functions
 * choose just the form and the starting value. Both forms agree except for the byte order: the
 * single byte 01h gives C0C1h from Crc16Arc and C1C0h from Crc16ArcSwapped.
 */
#include "common/checksum.h"

namespace {

// Unsigned bytes make 80h..FFh count as 128..255 whatever the signedness of char.
const uint8_t* Bytes(const void* data) { return static_cast<const uint8_t*>(data); }

uint16_t ReflectedCrc16Bitwise(const void* data, int length, uint16_t crc) {
    const uint8_t* p = Bytes(data);
    for (int i = 0; i < length; ++i) {
        unsigned byte = p[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Taken before the shift, which drops the bit that decides on the XOR.
            const unsigned carry = (crc ^ byte) & 1u;
            crc = static_cast<uint16_t>(crc >> 1);
            if (carry) crc = static_cast<uint16_t>(crc ^ 0xA001);
            byte >>= 1;
        }
    }
    return crc;
}

// Two running bytes; the first one out is the high byte of the result, so the value comes back
// with its bytes exchanged against the bitwise form. TableA[i] is the low byte of T[i], TableB[i]
// its high byte.
uint16_t ModbusTableSwapped(const void* data, int length, uint8_t first, uint8_t second) {
    const uint8_t* p = Bytes(data);
    for (int i = 0; i < length; ++i) {
        const uint16_t t = crc::kModbusTable[static_cast<uint8_t>(first ^ p[i])];
        // Uses the old second byte, so it must run before the next line replaces it.
        first = static_cast<uint8_t>(second ^ (t & 0xFF));
        second = static_cast<uint8_t>(t >> 8);
    }
    return static_cast<uint16_t>((first << 8) | second);
}

}  // namespace

uint8_t ByteSum8(const void* data, int length) {
    unsigned sum = 0;
    const uint8_t* p = Bytes(data);
    for (int i = 0; i < length; ++i) sum += p[i];
    // The unsigned sum wraps modulo 2^32, a multiple of 256, so the low byte stays right for long
    // buffers.
    return static_cast<uint8_t>(sum);
}

int Checksum8(const void* data, int length) { return ByteSum8(data, length); }

uint16_t ByteSum16(const void* data, int length) {
    unsigned sum = 0;
    const uint8_t* p = Bytes(data);
    for (int i = 0; i < length; ++i) sum = (sum + p[i]) & 0xFFFFu;
    return static_cast<uint16_t>(sum);
}

uint16_t Checksum16(const void* data, int length) { return ByteSum16(data, length); }

uint16_t Crc16Modbus(const void* data, int length) { return ReflectedCrc16Bitwise(data, length, 0xFFFF); }

uint16_t Crc16Arc(const void* data, int length) { return ReflectedCrc16Bitwise(data, length, 0x0000); }

uint16_t Crc16ModbusSwapped(const void* data, int length) { return ModbusTableSwapped(data, length, 0xFF, 0xFF); }

uint16_t Crc16ArcSwapped(const void* data, int length) { return ModbusTableSwapped(data, length, 0x00, 0x00); }
