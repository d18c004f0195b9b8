/*
 * Decides when a meter frame is complete and turns its offset data bytes into numbers.
 */
#include "drivers/meters/common/offset_bcd_frames.h"

namespace meters {

namespace {
constexpr int32_t kLengthByte = 9;
constexpr int32_t kFrameOverhead = 12;
constexpr uint8_t kDataOffset = 0x33;
}  // namespace

drv::ByteVerdict EndAfterLengthByte(const uint8_t* area, int32_t count, void* context) {
    const uint8_t end = *static_cast<const uint8_t*>(context);
    // The first test keeps the length byte from being read before it has arrived.
    if (count <= kLengthByte || count < area[kLengthByte] + kFrameOverhead) return drv::ByteVerdict::Next();
    return area[count - 1] == end ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}

uint64_t OffsetBcdPair(uint8_t b) {
    // The subtraction wraps: 00h becomes CDh and reads as 0.
    const uint8_t v = static_cast<uint8_t>(b - kDataOffset);
    const uint8_t hi = v >> 4, lo = v & 0x0F;
    if (hi > 9) return 0;
    if (lo > 9) return hi;
    return hi * 10u + lo;
}

uint64_t DecodeOffsetBcd(const uint8_t* bytes, int n) {
    uint64_t value = 0, scale = 1;
    // Bytes 45h 34h give 12 + 1 x 100 = 112.
    for (int i = 0; i < n && i < 6; ++i, scale *= 100) value += OffsetBcdPair(bytes[i]) * scale;
    return value;
}

}  // namespace meters
