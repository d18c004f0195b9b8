#pragma once
// Reply chunks for the cases of a wait that meets frames which are not its reply: a stray frame
// repeated at a steady pace, and the byte count of the ones a wait leaves unread. Header only.
//
//   // A stray frame every half time-out from 1 s on, ten times: the read ends at its bound
//   // (four time-outs, 12 s) with the frames at 13 s and 14.5 s still unread.
//   .exchanges = {{request, StrayEvery(1000, 1500, 10, stray)}},
//   .result = PROTOCOL_TIMEOUT,
//   .unread = FrameBytes(stray) * 2,
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace plcb::test {

// `count` copies of `frame`, the first `firstMs` after the request and then every `periodMs`.
inline std::vector<vl::testkit::ReplyChunk> StrayEvery(uint32_t firstMs, uint32_t periodMs, int count,
                                                       const std::string& frame) {
    if (count <= 0) return {};
    return vl::testkit::StrayFrames{frame, firstMs, periodMs, firstMs + periodMs * static_cast<uint32_t>(count - 1)}
        .Chunks();
}
// The bytes of a frame text.
inline size_t FrameBytes(const std::string& frame) { return vl::testkit::Hex(frame).size(); }

}  // namespace plcb::test
