#pragma once
// A line that keeps sending frames which are not the awaited reply (another station's, another
// request's): one frame every `every` milliseconds from `first` to `last` after the request. With
// the kit's time-outs of 3 s the defaults come every half time-out and keep a restarted wait alive
// until its bound of four time-outs (12 s) ends it; the frames due after the bound are left
// unread, and their count of bytes pins where the wait ended. Header only:
//
//   const StrayFrames strays{Reply("02", "ROK...")};
//   {.exchanges = {{request, strays.Chunks()}}, .result = PROTOCOL_TIMEOUT,
//    .unread = strays.BytesAfter(kWaitBoundMs)}
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace proc::testing {

// Four of the kit's 3-second time-outs.
constexpr uint32_t kWaitBoundMs = 12000;

struct StrayFrames {
    std::string frame;  // Hex() text
    uint32_t first = 1400;
    uint32_t every = 1500;
    uint32_t last = 19400;

    std::vector<vl::testkit::ReplyChunk> Chunks() const {
        std::vector<vl::testkit::ReplyChunk> chunks;
        for (uint32_t ms = first; ms <= last; ms += every) chunks.push_back(vl::testkit::After(ms, frame));
        return chunks;
    }
    // The bytes of the frames due after ms.
    size_t BytesAfter(uint32_t ms) const {
        size_t n = 0;
        for (uint32_t at = first; at <= last; at += every) {
            if (at > ms) n += vl::testkit::Hex(frame).size();
        }
        return n;
    }
};

}  // namespace proc::testing
