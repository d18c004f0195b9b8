#pragma once
// Frames that are not the awaited reply, coming again and again after a request: a device whose
// wait starts afresh on each must still end it within four time-outs of the request.
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace lighting::test {

// The frame every `everyMs` from `firstMs` to `lastMs` after the request.
struct StrayStream {
    std::string frame;
    uint32_t firstMs;
    uint32_t everyMs;
    uint32_t lastMs;

    std::vector<vl::testkit::ReplyChunk> Chunks() const {
        std::vector<vl::testkit::ReplyChunk> out;
        for (uint32_t ms = firstMs; ms <= lastMs; ms += everyMs) out.push_back(vl::testkit::After(ms, frame));
        return out;
    }
    // The bytes of the frames that come after a wait ended at `endMs` (never read).
    size_t BytesAfter(uint32_t endMs) const {
        size_t n = 0;
        const size_t frameBytes = vl::testkit::Hex(frame).size();
        for (uint32_t ms = firstMs; ms <= lastMs; ms += everyMs) {
            if (ms > endMs) n += frameBytes;
        }
        return n;
    }
};

// A stream every half of a 3 s time-out, set off from the 12 s bound of the whole wait by half a
// second: the frames up to 11.5 s are taken, those from 13 s to 20.5 s come after the wait ended.
inline StrayStream HalfTimeoutStrays(const std::string& frame) { return StrayStream{frame, 1000, 1500, 20500}; }
constexpr uint32_t kWholeWaitBoundMs = 12000;  // four time-outs of 3 s

}  // namespace lighting::test
