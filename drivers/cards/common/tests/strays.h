#pragma once
// Reply chunks of a line that keeps sending frames which are not the awaited reply, for the cases
// that pin what such frames do to a wait: a stray frame every `everyMs` after the request, up to
// `lastMs`, and how many of their bytes are still unread when the wait ends at `endMs` (a frame
// that comes at the very tick of the end is not taken: the deadline is tested first).
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace cards::test {

inline std::vector<vl::testkit::ReplyChunk> StraysEvery(const std::string& frame, uint32_t everyMs, uint32_t lastMs) {
    std::vector<vl::testkit::ReplyChunk> chunks;
    for (uint32_t ms = everyMs; ms <= lastMs; ms += everyMs) chunks.push_back(vl::testkit::After(ms, frame));
    return chunks;
}

// The bytes of the strays StraysEvery sends from `endMs` on.
inline size_t StrayBytesAfter(const std::string& frame, uint32_t everyMs, uint32_t lastMs, uint32_t endMs) {
    size_t n = 0;
    for (uint32_t ms = everyMs; ms <= lastMs; ms += everyMs) {
        if (ms >= endMs) n += vl::testkit::Hex(frame).size();
    }
    return n;
}

// How many of them come before `endMs`, read before the wait ended.
inline int StraysBefore(uint32_t everyMs, uint32_t lastMs, uint32_t endMs) {
    int n = 0;
    for (uint32_t ms = everyMs; ms <= lastMs && ms < endMs; ms += everyMs) ++n;
    return n;
}

}  // namespace cards::test
