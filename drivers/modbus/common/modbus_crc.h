#pragma once
// The CRC-16 forms of the Modbus drivers. Requests carry the table form, replies are checked with
// the bitwise form; both compute CRC-16/MODBUS and differ only in how the result is handed back.
#include <cstdint>

namespace mb {

// CRC-16/MODBUS bit by bit: the register, whose low byte goes first on the wire ("123456789"
// gives 4B37h).
uint16_t Crc16ModbusBitwise(const void* data, int length);
// CRC-16/ARC (register starting at 0), bit by bit ("123456789" gives BB3Dh).
uint16_t Crc16ZeroBitwise(const void* data, int length);
// The same CRCs by the published byte tables, returned as first-sent byte x 256 + second byte,
// i.e. the register with its bytes exchanged ("123456789" gives 374Bh and 3DBBh).
uint16_t Crc16ModbusTable(const void* data, int length);
uint16_t Crc16ZeroTable(const void* data, int length);

// Appends the CRC-16/MODBUS of frame[0..length) in wire order (low byte of the register first);
// answers the new length.
int AppendCrc(uint8_t* frame, int length);
// The CRC a frame of `length` bytes carries in its last two bytes (low byte first), and whether
// it matches the CRC of the bytes before them.
uint16_t ReceivedCrc(const uint8_t* frame, int length);
bool CrcMatches(const uint8_t* frame, int length);

}  // namespace mb
