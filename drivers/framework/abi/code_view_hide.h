#pragma once
// The hidden span of a frame in the code view, shared by the host's code view and the driver test
// kit so both show a driver's secrets the same way. A span is (bytes still to show << 12 | bytes
// to hide after them); 0 is none. CodeMode with VL_CODE_MODE_HIDE (plugin_interface.h) sets it
// for the next frame; the frame's send-line end clears it.
#include <cstdint>

#include "drivers/framework/abi/plugin_interface.h"

namespace vl_code_view {

// The span a CodeMode call asks for, or `current` unchanged when the mode is no hide request.
inline uint32_t SpanOfMode(uint32_t current, int32_t mode) {
    const uint32_t m = static_cast<uint32_t>(mode);
    if ((m & VL_CODE_MODE_TAG_MASK) != VL_CODE_MODE_HIDE) return current;
    const uint32_t offset = (m >> 12) & 0xFFF, length = m & 0xFFF;
    return length == 0 ? 0 : (offset << 12 | length);
}

// The byte as shown ('*' inside the span); the span moves on by one byte.
inline uint8_t ShownByte(uint32_t& span, uint8_t byte) {
    if (span == 0) return byte;
    const uint32_t show = span >> 12, hide = span & 0xFFF;
    if (show > 0) {
        span = (show - 1) << 12 | hide;
        return byte;
    }
    span = hide > 1 ? hide - 1 : 0;
    return '*';
}

}  // namespace vl_code_view
