#pragma once
// Frames that are not the awaited reply (another station's, another request's) coming again and
// again after a request, for the cases that pin what such frames do to a wait: a device that
// starts its wait afresh on each must still end it within four time-outs of the request. Header
// only:
//
//   const StrayFrames strays{Hex-text of the frame, 1000, 1500, 20500};   // from 1 s, every 1.5 s
//   {.exchanges = {{request, strays.Chunks()}}, .result = PROTOCOL_TIMEOUT,
//    .unread = strays.BytesAfter(kWholeWaitBoundMs)}
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/testkit/bytes.h"
#include "drivers/framework/testkit/cases.h"

namespace vl::testkit {

// Four of the kit's 3-second time-outs: where a restarted wait ends at the latest.
inline constexpr uint32_t kWholeWaitBoundMs = 12000;

// `frame` every `everyMs` from `firstMs` to `lastMs` (both included) after the request.
struct StrayFrames {
    std::string frame;
    uint32_t firstMs = 0;
    uint32_t everyMs = 1500;
    uint32_t lastMs = 0;

    std::vector<ReplyChunk> Chunks() const {
        std::vector<ReplyChunk> chunks;
        for (uint32_t ms = firstMs; everyMs > 0 && ms <= lastMs; ms += everyMs) chunks.push_back(After(ms, frame));
        return chunks;
    }
    // How many come before `ms`, and the bytes of those due after it (a wait that ended at `ms`
    // leaves them unread; one due at the very tick of the end is not taken either, the deadline
    // being tested first, so BytesFrom counts it).
    int CountBefore(uint32_t ms) const {
        int n = 0;
        for (uint32_t at = firstMs; everyMs > 0 && at <= lastMs && at < ms; at += everyMs) ++n;
        return n;
    }
    size_t BytesAfter(uint32_t ms) const { return Bytes(ms, false); }
    size_t BytesFrom(uint32_t ms) const { return Bytes(ms, true); }

private:
    size_t Bytes(uint32_t ms, bool atToo) const {
        size_t n = 0;
        const size_t frameBytes = Hex(frame).size();
        for (uint32_t at = firstMs; everyMs > 0 && at <= lastMs; at += everyMs) {
            if (at > ms || (atToo && at == ms)) n += frameBytes;
        }
        return n;
    }
};

// `frame` every `everyMs` after the request, up to and including `untilMs`.
inline std::vector<ReplyChunk> FramesEvery(uint32_t everyMs, uint32_t untilMs, const std::string& frame) {
    return StrayFrames{frame, everyMs, everyMs, untilMs}.Chunks();
}

// The same from the first period on, up to `lastMs`; the bytes of those due from `endMs` on; and
// how many come before `endMs`.
inline std::vector<ReplyChunk> StraysEvery(const std::string& frame, uint32_t everyMs, uint32_t lastMs) {
    return StrayFrames{frame, everyMs, everyMs, lastMs}.Chunks();
}
inline size_t StrayBytesAfter(const std::string& frame, uint32_t everyMs, uint32_t lastMs, uint32_t endMs) {
    return StrayFrames{frame, everyMs, everyMs, lastMs}.BytesFrom(endMs);
}
inline int StraysBefore(uint32_t everyMs, uint32_t lastMs, uint32_t endMs) {
    return StrayFrames{"", everyMs, everyMs, lastMs}.CountBefore(endMs);
}

// The bytes of `count` such frames (those still on the line when the wait has ended).
inline size_t BytesOfFrames(const std::string& frame, size_t count) { return Hex(frame).size() * count; }

}  // namespace vl::testkit
