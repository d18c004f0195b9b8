#pragma once
// Small text helpers of the reply fields several process and sensor drivers read.
#include <cstddef>
#include <string>

#include "drivers/framework/abi/port_records.h"

namespace proc {

// Removes every blank (20h) from the terminated text in place, moving the rest up; tabs and other
// characters stay. Answers the length the text had before.
size_t RemoveSpaces(char* text);

// The read method's type text in capitals, written back into the method (devices whose commands
// are sent in capitals show them so in the read-method list); answers the text.
std::string CapitaliseTypeText(SCAN_METHOD_STRUCT* method);

}  // namespace proc
