#pragma once
// Meter frames of the 68h/69h family (the Tascon and AMSYS meters): a length byte at byte 9 of
// the reply gives the frame as L + 12 bytes, after which the frame is complete at the first end
// byte (16h or 96h) received as its last byte; every data byte travels with 33h added, and values
// are BCD pairs, least significant first.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace meters {

// A per-byte hook for FrameRule::onByte: complete once at least 10 bytes and byte 9 + 12 bytes are
// in and the last byte is *context (a const uint8_t* end byte). A frame whose byte at that length
// is not the end byte is read on until one comes, the receive area fills or the time runs out.
drv::ByteVerdict EndAfterLengthByte(const uint8_t* area, int32_t count, void* context);

// The expected length to give the collector with that hook: past every receive area, so the
// hook alone completes a frame.
inline constexpr int32_t kCompletedByHook = LOCAL_PORT_REPLY_BUFFER + 1;

// A data byte less 33h printed as two hexadecimal digits and read as a decimal number: 0..99 for
// a BCD pair; a letter ends the number there (A5h reads 0, 5Ah reads 5).
uint64_t OffsetBcdPair(uint8_t b);

// Pairs i = 0 .. min(n, 6) - 1 of bytes as pair(i) x 100^i.
uint64_t DecodeOffsetBcd(const uint8_t* bytes, int n);

}  // namespace meters
