#pragma once
// HDLC octet stuffing as the Sunny Net inverters use it: a frame goes between two 7Eh flags, and
// inside it 7Eh, 7Dh and the flow-control bytes 11h, 12h, 13h go as 7Dh followed by the byte
// XOR 20h.
#include <cstdint>

namespace energy {

constexpr uint8_t kHdlcFlag = 0x7E;
constexpr uint8_t kHdlcEscape = 0x7D;

// Writes 7Eh, the stuffed bytes of in[0..length) and a closing 7Eh into out (room bytes; out must
// not overlap in). Answers the stuffed length, or -1 when it does not fit the room: a frame is
// refused whole rather than cut, since a cut frame fails its check code on the wire anyway.
int32_t StuffHdlcFrame(const uint8_t* in, int32_t length, uint8_t* out, int32_t room);

// Undoes the stuffing in place: the first and the last byte (the flags) are dropped, 7D 5E gives
// 7Eh, 7D 5D gives 7Dh, 7Dh followed by a byte from 20h to 3Fh gives that byte minus 20h and 7Dh
// followed by any other byte gives that byte. An escape with nothing after it before the closing
// flag is dropped. At most the first 1023 bytes are taken. Answers the new length, never more
// than it was given.
int32_t UnstuffHdlcFrame(uint8_t* buffer, int32_t length);

}  // namespace energy
