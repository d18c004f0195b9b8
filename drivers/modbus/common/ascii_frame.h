#pragma once
// Modbus ASCII framing shared by the ASCII drivers: ':' + bytes as upper-case hexadecimal pairs
// + LRC + CR LF, the reply collection (a line ending in CR LF, leading noise dropped), the reply
// checks and the value digits of each layout.
#include <cstdint>

#include "common/timers.h"
#include "drivers/framework/abi/port_records.h"
#include "drivers/modbus/common/register_shapes.h"

namespace mb {

// The LRC of the hexadecimal pairs at characters 1, 3, 5 ... below length: the two's complement
// of their sum. Pairs are read with HexToByte (only '0'-'9' and 'A'-'F' count).
uint8_t ModbusAsciiLrc(const char* text, int length);

// Builds a request line into a caller's buffer.
class AsciiBuilder {
public:
    AsciiBuilder(char* buffer, int capacity);
    void Byte(uint32_t value);  // "%02X" of the low 8 bits
    void Word(uint32_t value);  // "%04X" of the low 16 bits
    void Raw(const uint8_t* bytes, int count);
    // Appends the LRC over everything after ':' and CR LF; answers the line length.
    int Finish();
    int Length() const { return length_; }

private:
    void Put(const char* text, int n);
    char* buffer_;
    int capacity_;
    int length_ = 1;
};

// Appends the digits of one written value by its value code (kAsciiLetters): a coil value FF00
// or 0000, a byte 2 digits, a register 4, the 32-bit codes 8, a double 16.
void PutValueDigits(AsciiBuilder& b, uint32_t code, double value);

// The body of a single write after the station: function, register, for 10h the register
// quantity and byte count the code takes, then the value digits.
void PutSingleWrite(AsciiBuilder& b, uint8_t function, uint32_t code, uint32_t address, double value);

// Builds the read request (station, function, first register, quantity) into `frame`, sends it
// and arms the non-blocking wait for its reply on the port's response timer.
void SendAsciiRead(LOCAL_PORT_STRUCT* port, char* frame, int capacity, uint8_t station, uint8_t function,
                   uint32_t address, uint32_t quantity);

// Stores the values of a complete read reply line (data from character 7) by the value code: a
// coil read stores the words the method asks for, any other as many values as the line carries.
// bitsHighByteFirst: the device sends bits 8-15 of a coil word first.
void StoreAsciiValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint32_t code,
                      bool bitsHighByteFirst);

// Sends a write line and waits within the call, against the write time-out, for its 17-character
// answer. A line of 9 characters or more passes CheckAsciiReply (failing with `failure`); one of
// another length than 17 fails with 2006. Answers 1, 1001, 2003, `failure` or 2006.
int32_t AsciiWriteTransaction(LOCAL_PORT_STRUCT* port, const char* frame, int length, uint8_t station,
                              uint8_t function, int32_t failure);

// Collects a reply line in the port's receive area. A first byte other than ':' is dropped; the
// line ends at CR LF. Non-blocking: 2 when no byte waits. Blocking: polls against the timer
// (1 ms apart when nothing came). Answers 0 for a complete line, 2, 1001 or 2003.
int32_t CollectAsciiLine(LOCAL_PORT_STRUCT* port, SecondTimer* timer, int32_t timeoutSec, bool blocking);

// The checks of a complete reply line: station (characters 1-2), LRC, function (characters 3-4),
// each failing with its text and `failure`.
int32_t CheckAsciiReply(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t function, int32_t failure);

// The byte of the hexadecimal pair at text[0..1].
uint8_t PairAt(const char* text);

}  // namespace mb
