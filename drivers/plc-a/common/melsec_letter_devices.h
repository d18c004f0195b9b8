#pragma once
// MELSEC device keywords as the drivers of the A-compatible frames read them: the 1E frame and
// the computer link. These frames name a device by its letters rather than by a code (the 1E
// frame carries the keyword's two characters, the computer link writes the letters in its device
// field), and they compare keywords with letter case: "d" names no device.
#include <cstdint>

namespace melsec {

// The 1E frame's devices: a keyword that begins with X, Y, M, L, S, B or F (one character), TS,
// TC, CS, CC, TN or CN (two characters), or D, W or R (one character). What follows the device's
// letters is not looked at here.
bool IsMelsec1eDevice(const char* keyword);
// Devices numbered in hexadecimal: the first character is X, Y, B or W.
bool IsMelsecHexLetter(const char* keyword);
// The 1E frame's word devices: the keyword begins with CN, TN, D, R or W.
bool IsMelsec1eWordDevice(const char* keyword);
// The computer link's devices: the keyword is exactly one of X, Y, M, L, S, B, F, TS, TC, CS, CC,
// TN, CN, D, W and R.
bool IsMelsecLinkDevice(const char* keyword);

}  // namespace melsec
