#pragma once
// Small checks the process and sensor drivers make before they send or store: the first field of
// the option text, a free command text that must stay one command, a value whose text does not
// fit its field, and a store cell past the 16-bit cell numbers.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace proc {

// The option text's first comma-separated field as a decimal 16-bit number (the tokenizer's
// GetShort: a sign and digits, reading stops at the first other character); 0 when the text is
// empty or the field holds no number.
int16_t FirstOptionField(const LOCAL_PORT_STRUCT* port);

// A command text that goes to the device as written must be one command: a control character
// (a CR or LF above all) would end it early and start a second command on the device's line.
bool IsOneCommand(const char* text);
// "Command Input Error. A command is one line of printable characters." and result.
int32_t RefuseCommandText(LOCAL_PORT_STRUCT* port, int32_t result);

// A write value whose text is longer than its field in the frame (the field would run into the
// next one and the device would read another value): "Setting Value Error. Value = %.10g does not
// fit its field of %d characters." and result; nothing is sent.
int32_t RefuseValueField(LOCAL_PORT_STRUCT* port, double value, int width, int32_t result);

// Stores take a 16-bit cell number: a cell computed past 65535 is left out instead of wrapping
// onto the first cells of memory.
constexpr bool CellInRange(int64_t address) { return address >= 0 && address <= 0xFFFF; }

}  // namespace proc
