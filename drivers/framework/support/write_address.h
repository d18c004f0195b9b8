#pragma once
// The write-address turnaround. The host hands a driver the write tag's address as the number
// whose hexadecimal digits are the digits the operator typed; a driver that addresses its device
// in decimal prints the number in hexadecimal ("%X", "%03X", "%04X" or "%08X": the padding does
// not change the value) and reads the text back as a decimal number, so typed 4321 reaches the
// device as 4321.
//
// An address whose hexadecimal text holds a letter A-F cannot be carried: the panel's reading
// stopped at the letter (00ABh became 0) and wrote to another register than the operator named.
// The strict forms refuse it instead; the driver answers PROTOCOL_BAD_ADDRESS (2002).
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace drv {

// The decimal number the hexadecimal digits of value spell; false when a digit is A-F.
bool HexDigitsAsDecimal(uint32_t value, int32_t& out);

// Bit writes: the last hexadecimal digit is the bit number (0-15) and the digits before it,
// read as decimal, the element (0123h: element 12, bit 3). False when those digits hold A-F.
bool SplitBitAddress(uint32_t value, int32_t& element, int32_t& bit);

// The panel's lenient reading, for the drivers whose device texts depend on it: the leading
// run of decimal digits (00ABh gives 0, 1A2h gives 1).
int32_t HexDigitsAsDecimalLenient(uint32_t value);

// The number the operator typed for a write address that picks the write's target or goes into
// its frame: the whole address's hexadecimal digits read as a decimal number, at most `limit`.
// Answers 1 with it, or refuses with 2002 and its text an address holding a digit A-F (the panel
// cut it at the letter and wrote another target) or a number past the limit.
int32_t TypedWriteAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t limit, int32_t& typed);

}  // namespace drv
