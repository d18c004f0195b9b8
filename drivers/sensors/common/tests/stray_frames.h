#pragma once
// Frames that are not the awaited reply (another station's, another request's) arriving while a
// reply is awaited, for the cases of sensor and air-conditioning drivers whose devices start the
// wait again on each of them.
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/testkit/bytes.h"
#include "drivers/framework/testkit/cases.h"

namespace vl::testkit {

// `frame` every `everyMs` after the request, up to and including `untilMs`.
inline std::vector<ReplyChunk> FramesEvery(uint32_t everyMs, uint32_t untilMs, const std::string& frame) {
    std::vector<ReplyChunk> chunks;
    for (uint32_t ms = everyMs; ms <= untilMs; ms += everyMs) chunks.push_back(After(ms, frame));
    return chunks;
}

// The bytes of `count` such frames (those still on the line when the wait has ended).
inline size_t BytesOfFrames(const std::string& frame, size_t count) { return Hex(frame).size() * count; }

}  // namespace vl::testkit
