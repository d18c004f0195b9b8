#pragma once
// S-Bus as both PCD drivers speak it (the serial line and the Ethernet packets): the memory
// letters of reads and writes, the read and write commands, the telegram bodies, the
// controller's floating-point register format, the acknowledge codes and the stores of a read.
//
// A telegram body is what follows the link's own framing: station, command, count, address and,
// for writes, the value. The serial driver frames it with B5h and escapes (or parity and break
// modes), the Ethernet driver wraps it in a packet with length and transaction number; both end
// it with a CRC-16/XMODEM, high byte first.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/frame_writer.h"

namespace sbus {

// What a memory letter names.
enum MemoryType : uint32_t {
    kBits = 0,            // I, O, F: 16-bit groups of bits
    kRegisters = 1,       // R, T, C: signed 32-bit values
    kFloatRegisters = 2,  // RF: registers holding the controller's floating-point format
    kRefused = 3,         // a write to anything else
};

// "RF" in either case; the single letters only in upper case. A read of any other text reads
// registers, a write of it is refused (inputs cannot be written).
uint32_t SbusMemoryType(const char* text, bool forWrite);
// Read commands by first letter: I 03h, O 05h, F 02h, R 06h, T 07h, C 00h, anything else 06h.
uint8_t SbusReadCommand(const char* text);
// Write commands by first letter: O 0Dh, F 0Bh, R 0Eh, T 0Fh, C 0Ah, anything else 0Eh.
uint8_t SbusWriteCommand(const char* text);

// The floating-point register format: a 24-bit binary fraction (bytes 0-2, highest bit 1/2),
// then a byte with the sign in bit 7 and the exponent plus 64 in bits 0-6. The encoded word holds
// the mantissa in bits 0-23, the exponent in bits 24-30 and the sign in bit 31; it goes out as
// mantissa high, middle, low, then the exponent byte. The mantissa is cut, not rounded.
uint32_t EncodeSbusFloat(double value);
// False for a value the format cannot carry (an exponent past 63, infinity, NaN): its exponent
// would run into the sign bit. Values too small for the format encode as 0.
bool SbusFloatFits(double value);
// The four bytes as received.
float DecodeSbusFloat(const uint8_t* bytes);
// The encoded word in wire order.
void PutSbusFloat(uint8_t* out, uint32_t encoded);

// The acknowledge code of an acknowledge telegram: 0 answers 1, any other code sets its NAK text
// and answers 2006.
int32_t SbusNakCheck(LOCAL_PORT_STRUCT* port, uint16_t code);

// ---- Reads -----------------------------------------------------------------------------------
struct ReadPlan {
    uint32_t memoryType = kRegisters;
    int32_t values = 1;       // read size
    int32_t dataBytes = 4;    // reply data bytes: 2 per bit group, 4 per register
};

// Checks the read method against what the telegram's fields carry and writes the read telegram
// body (station, command, count, address high, address low). A station past one byte, a read
// size of 0 or past maxValues (bits: past 16 groups, whose count byte 16n - 1 cannot exceed FFh) or a
// start address past the 16-bit address field is refused with its text (2001 or 2003) and
// nothing is written; answers 0 when the body is in.
int32_t PutReadTelegram(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t maxRegisters,
                        drv::FrameWriter& out, ReadPlan& plan);

// Stores plan.values values of the reply data (plan.dataBytes bytes, already checked to be there)
// from the method's buffer address: bit groups as 16 bits with the first byte low, registers as
// signed 32-bit values high byte first, floating-point registers decoded.
void StoreSbusValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const ReadPlan& plan,
                     const uint8_t* data);

// ---- Writes ----------------------------------------------------------------------------------
struct WriteRequest {
    uint32_t memoryType = kRefused;
    uint8_t station = 0;
    uint8_t command = 0;
    uint16_t address = 0;
    double value = 0;
};

// The write as the host hands it: the memory letter of extra1 ("PCD SBUS Memory Type Error ..."
// and 2006 when it is not writable), the station (one byte), the address whose hexadecimal digits
// are the decimal register or bit number (2002 for a digit A-F, 2003 past the 16-bit field) and,
// for "RF", a value the floating-point format can carry. Answers 0 when the write can be sent.
int32_t PrepareWrite(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                     WriteRequest& out);
// Writes the write telegram body: station, command, 03h, address, 00h and the value's low byte
// for bits; station, command, 05h, address and four value bytes for registers.
void PutWriteTelegram(drv::FrameWriter& out, const WriteRequest& w);

}  // namespace sbus
