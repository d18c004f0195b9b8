#pragma once
// Modbus ASCII framing shared by the ASCII drivers: ':' + bytes as upper-case hexadecimal pairs
// + LRC + CR LF, the reply collection (a line ending in CR LF, leading noise dropped), the reply
// checks and the value digits of each layout.
#include <cstdint>

#include "common/timers.h"
#include "drivers/framework/abi/port_records.h"
#include "drivers/modbus/common/word_layouts.h"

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

// Appends the digits of one written value by its layout (Bit16: FF00 or 0000; Byte: 2 digits;
// Word: 4; 32-bit layouts: 8; Double: 16).
void PutValueDigits(AsciiBuilder& b, Layout layout, double value);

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
