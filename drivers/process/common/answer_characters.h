#pragma once
// The answer check of devices that answer in plain measurement text (OVAL flow meters, BS-7220):
// digits, letters, '+', '-', blank, '.', '/', ':', CR and LF only. Anything else (a control
// character, a '*', a byte of line noise) means the answer was garbled.
#include <cstdint>

namespace proc {

// True when every one of the n bytes is one of the characters above (n 0: true).
bool CheckAnswerCharacters(const uint8_t* bytes, int32_t n);

}  // namespace proc
