#pragma once
// Small checks the process and sensor drivers make before they send or store: the first field of
// the option text, a free command text that must stay one line, a value whose text does not fit
// its field, and a store cell past the 16-bit cell numbers.
#include <cstdint>
#include <string_view>

#include "drivers/framework/abi/port_records.h"

namespace proc {

// The option text's first comma-separated field as a decimal 16-bit number (the tokenizer's
// GetShort: a sign and digits, reading stops at the first other character); 0 when the text is
// empty or the field holds no number.
int16_t FirstOptionField(const LOCAL_PORT_STRUCT* port);

// Where a byte of `text` ends or splits the device's frame: the index of its first byte that is
// one of `ends` (a line's CR and LF, a frame's end code), or -1 when it holds none.
int FirstFrameEnd(std::string_view text, std::string_view ends);

// A command text that goes to the device as typed and ends with CR must stay one line: a CR or LF
// in it would end the line early and start a second command on the device's side. Any other byte
// (a tab, ESC) fits the line and is sent as it stands.
constexpr std::string_view kLineEnds{"\r\n"};
bool IsOneLine(const char* text);
// "Command Input Error. A command is one line: CR and LF cannot be sent in it." and result.
int32_t RefuseSplitLine(LOCAL_PORT_STRUCT* port, int32_t result);

// A write value whose text is longer than its field in the frame (the field would run into the
// next one and the device would read another value): "Setting Value Error. Value = %.10g does not
// fit its field of %d characters." and result; nothing is sent.
int32_t RefuseValueField(LOCAL_PORT_STRUCT* port, double value, int width, int32_t result);

// Stores take a 16-bit cell number: a cell computed past 65535 is left out instead of wrapping
// onto the first cells of memory.
constexpr bool CellInRange(int64_t address) { return address >= 0 && address <= 0xFFFF; }

}  // namespace proc
