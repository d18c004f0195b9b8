#pragma once
// The side files of the Sunny Net inverter driver under the project's scan folder:
//   "CH_INFO%03d.ini" (table number 1..255), read at start: one line of comma-separated format
//                     tokens, the order in which a read's values lie in the reply data;
//   "CH_SAVE%03d.ini" (station), written by the "READ_CH" command: the formats of the
//                     inverter's channels as such tokens, each followed by ", ", no line end.
#include <cstdint>
#include <vector>

namespace sunny_inverter {

// Format codes of a channel table, one per value.
constexpr uint16_t kByte = 0, kWord = 1, kDword = 2, kFloat = 4;
// A text of n bytes is n x 256 + 10h (n = 0 reads as one byte).
constexpr uint16_t kTextFlag = 0x10;
constexpr bool IsText(uint16_t code) { return (code & 0xFF) == kTextFlag; }
constexpr int32_t TextLength(uint16_t code) { return (code >> 8) == 0 ? 1 : code >> 8; }

constexpr int kMaxTokens = 256;

// A token's code, compared by its first letter with letter case: B, W, D, F, or S followed by at
// most two decimal digits (S alone: one byte); anything else (an empty token too) is a byte.
uint16_t ParseChannelFormat(const char* token);

// The codes of table file t, empty when the file is missing or holds no token.
std::vector<uint16_t> LoadChannelInfoFile(int t);

// Writes the tokens of the format words an inverter reported for station; station 0 writes
// nothing, and a file that cannot be created is left alone.
void WriteChannelSaveFile(int32_t station, const std::vector<uint16_t>& formats);

}  // namespace sunny_inverter
