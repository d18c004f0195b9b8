#pragma once
// Small text helpers of the reply fields several process and sensor drivers read.
#include <cstddef>

namespace proc {

// Removes every blank (20h) from the terminated text in place, moving the rest up; tabs and other
// characters stay. Answers the length the text had before.
size_t RemoveSpaces(char* text);

}  // namespace proc
